/* The receiver of the relay benchmark: counts what arrives on 127.0.0.1,
   with a receive buffer large enough that no datagram is dropped.
     counter udp|tcp
   Prints the port it listens on, then serves: over TCP one connection, to
   its end; over UDP until standard input ends and no datagram has come for
   a quarter of a second. Then prints "messages bytes line-feeds" (over TCP
   the messages are the one connection) and exits.  */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kBatch = 256, kDatagram = 65536, kBlock = 1 << 20 };

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static unsigned long long line_feeds(const char *bytes, size_t length) {
  unsigned long long count = 0;
  for (const char *end = bytes + length; (bytes = memchr(bytes, '\n', (size_t)(end - bytes)));
       ++bytes)
    ++count;
  return count;
}

static int bound_socket(int type, int *port) {
  int s = socket(AF_INET, type, 0);
  if (s < 0) fail("socket");
  int size = 512 << 20;
  /* Beyond the system's limit where the user may (root); else up to it. */
  if (setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  struct sockaddr_in at = {.sin_family = AF_INET};
  inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
  socklen_t length = sizeof at;
  if (bind(s, (struct sockaddr *)&at, sizeof at) < 0) fail("bind");
  if (getsockname(s, (struct sockaddr *)&at, &length) < 0) fail("getsockname");
  *port = ntohs(at.sin_port);
  return s;
}

static void count_stream(int listener) {
  if (listen(listener, 1) < 0) fail("listen");
  int s = accept(listener, NULL, NULL);
  if (s < 0) fail("accept");
  char *block = malloc(kBlock);
  unsigned long long bytes = 0, feeds = 0;
  ssize_t got;
  while ((got = recv(s, block, kBlock, 0)) > 0) {
    bytes += (unsigned long long)got;
    feeds += line_feeds(block, (size_t)got);
  }
  if (got < 0) fail("recv");
  printf("1 %llu %llu\n", bytes, feeds);
}

static void count_datagrams(int s) {
  static char buffers[kBatch][kDatagram];
  struct mmsghdr headers[kBatch];
  struct iovec vectors[kBatch];
  for (int i = 0; i < kBatch; ++i) {
    vectors[i] = (struct iovec){buffers[i], kDatagram};
    headers[i] = (struct mmsghdr){.msg_hdr = {.msg_iov = &vectors[i], .msg_iovlen = 1}};
  }
  unsigned long long messages = 0, bytes = 0, feeds = 0;
  int input_open = 1;
  for (;;) {
    struct pollfd wanted[2] = {{s, POLLIN, 0}, {0, POLLIN, 0}};
    int ready = poll(wanted, input_open ? 2 : 1, input_open ? -1 : 250);
    if (ready < 0) fail("poll");
    if (ready == 0) break;
    if (input_open && wanted[1].revents) {
      char ignored[64];
      if (read(0, ignored, sizeof ignored) <= 0) input_open = 0;
    }
    if (!(wanted[0].revents & POLLIN)) continue;
    int got = recvmmsg(s, headers, kBatch, MSG_DONTWAIT, NULL);
    if (got < 0) continue;
    for (int i = 0; i < got; ++i) {
      bytes += headers[i].msg_len;
      feeds += line_feeds(buffers[i], headers[i].msg_len);
    }
    messages += (unsigned long long)got;
  }
  printf("%llu %llu %llu\n", messages, bytes, feeds);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fputs("usage: counter udp|tcp\n", stderr);
    return 2;
  }
  int stream = strcmp(argv[1], "tcp") == 0;
  int port = 0;
  int s = bound_socket(stream ? SOCK_STREAM : SOCK_DGRAM, &port);
  printf("%d\n", port);
  fflush(stdout);
  if (stream)
    count_stream(s);
  else
    count_datagrams(s);
  return 0;
}

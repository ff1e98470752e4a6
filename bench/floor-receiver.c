/* The floor of the receiver benchmark: the least a receiver that shows
   every message must do, on 127.0.0.1.
     floor-receiver udp PORT COUNT      takes datagrams 64 at a time
                                        (recvmmsg) into a buffer as large as
                                        quipcatch asks for, and writes each
                                        batch's payloads as lines with one
                                        write; ends after COUNT (0: never)
     floor-receiver tcp PORT COUNT      takes connections (backlog
                                        SOMAXCONN), reads each to its end and
                                        writes one line for it; ends after
                                        COUNT
     floor-receiver connect PORT COUNT  a client: COUNT short connections
                                        one after another, one byte each
   PORT 0 takes one the system picks; the port is printed on standard
   error, a line of its own, once it listens.  */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kBatch = 64, kSlot = 65536 };

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static struct sockaddr_in loopback(int port) {
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(port)};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

static int listening(int type, int port) {
  int s = socket(AF_INET, type, 0);
  if (s < 0) fail("socket");
  int size = 8 << 20;
  if (type == SOCK_DGRAM) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  struct sockaddr_in address = loopback(port);
  if (bind(s, (struct sockaddr *)&address, sizeof address) < 0) fail("bind");
  if (type == SOCK_STREAM && listen(s, SOMAXCONN) < 0) fail("listen");
  socklen_t length = sizeof address;
  getsockname(s, (struct sockaddr *)&address, &length);
  fprintf(stderr, "%d\n", ntohs(address.sin_port));
  return s;
}

static void write_all(const char *data, size_t size) {
  while (size > 0) {
    ssize_t written = write(1, data, size);
    if (written < 0) fail("write");
    data += written;
    size -= (size_t)written;
  }
}

static void receive_datagrams(int port, long count) {
  int s = listening(SOCK_DGRAM, port);
  static char slots[kBatch][kSlot];
  static char lines[kBatch * (kSlot + 1)];
  struct mmsghdr messages[kBatch];
  struct iovec vectors[kBatch];
  memset(messages, 0, sizeof messages);
  for (int i = 0; i < kBatch; ++i) {
    vectors[i] = (struct iovec){slots[i], kSlot};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  for (long taken = 0; count == 0 || taken < count;) {
    int got = recvmmsg(s, messages, kBatch, MSG_WAITFORONE, NULL);
    if (got < 0) fail("recvmmsg");
    size_t used = 0;
    for (int i = 0; i < got; ++i) {
      memcpy(lines + used, slots[i], messages[i].msg_len);
      used += messages[i].msg_len;
      lines[used++] = '\n';
    }
    write_all(lines, used);
    taken += got;
  }
}

static void take_connections(int port, long count) {
  int s = listening(SOCK_STREAM, port);
  char buffer[kSlot];
  for (long taken = 0; taken < count; ++taken) {
    int connection = accept(s, NULL, NULL);
    if (connection < 0) fail("accept");
    long bytes = 0;
    ssize_t got;
    while ((got = read(connection, buffer, sizeof buffer)) > 0) bytes += got;
    close(connection);
    int length = snprintf(buffer, sizeof buffer, "tcp %ld bytes\n", bytes);
    write_all(buffer, (size_t)length);
  }
}

static void connect_often(int port, long count) {
  struct sockaddr_in address = loopback(port);
  for (long i = 0; i < count; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) fail("socket");
    if (connect(s, (struct sockaddr *)&address, sizeof address) < 0) fail("connect");
    if (write(s, "x", 1) != 1) fail("write");
    close(s);
  }
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  int port = atoi(argv[2]);
  long count = atol(argv[3]);
  if (strcmp(argv[1], "udp") == 0)
    receive_datagrams(port, count);
  else if (strcmp(argv[1], "tcp") == 0)
    take_connections(port, count);
  else if (strcmp(argv[1], "connect") == 0)
    connect_often(port, count);
  else
    return 2;
  return 0;
}

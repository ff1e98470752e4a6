/* The floor of the relay benchmark: the least any sender must do. It holds
   every message in memory before it starts and sends each with one send()
   on a connected socket.
     floor udp|tcp PORT < INPUT   relays the lines of INPUT to 127.0.0.1:PORT;
                                  prints the seconds of its send loop alone
     floor udp|tcp PORT TEXT      sends TEXT once, for the start-up floor  */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static int connected_socket(int stream, int port) {
  struct sockaddr_in to = {.sin_family = AF_INET, .sin_port = htons(port)};
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  int s = socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (s < 0) fail("socket");
  if (connect(s, (struct sockaddr *)&to, sizeof to) < 0) fail("connect");
  return s;
}

static void send_whole(int s, const char *bytes, size_t length) {
  do {
    ssize_t sent = send(s, bytes, length, 0);
    if (sent < 0) fail("send");
    bytes += sent;
    length -= (size_t)sent;
  } while (length > 0);
}

static char *read_all(size_t *size) {
  size_t capacity = 1 << 20;
  char *data = malloc(capacity);
  *size = 0;
  for (;;) {
    if (*size == capacity && !(data = realloc(data, capacity *= 2))) fail("realloc");
    ssize_t got = read(0, data + *size, capacity - *size);
    if (got < 0) fail("read");
    if (got == 0) return data;
    *size += (size_t)got;
  }
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fputs("usage: floor udp|tcp PORT [TEXT]\n", stderr);
    return 2;
  }
  int stream = strcmp(argv[1], "tcp") == 0;
  int port = atoi(argv[2]);
  if (argc > 3) {
    int s = connected_socket(stream, port);
    send_whole(s, argv[3], strlen(argv[3]));
    close(s);
    return 0;
  }

  size_t size = 0;
  char *data = read_all(&size);
  size_t lines = 0;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  struct {
    char *bytes;
    size_t length;
  } *messages = malloc((lines + 1) * sizeof *messages);
  size_t count = 0;
  for (char *at = data, *end = data + size; at < end; ++count) {
    char *feed = memchr(at, '\n', (size_t)(end - at));
    if (!feed) feed = end;
    messages[count].bytes = at;
    messages[count].length = (size_t)(feed - at);
    at = feed + 1;
  }

  int s = connected_socket(stream, port);
  struct timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (size_t i = 0; i < count; ++i) {
    if (stream)
      send_whole(s, messages[i].bytes, messages[i].length);
    else if (send(s, messages[i].bytes, messages[i].length, 0) < 0)
      fail("send");
  }
  clock_gettime(CLOCK_MONOTONIC, &stop);
  shutdown(s, SHUT_RDWR);
  close(s);
  printf("%.6f\n", (double)(stop.tv_sec - start.tv_sec) + (stop.tv_nsec - start.tv_nsec) / 1e9);
  return 0;
}

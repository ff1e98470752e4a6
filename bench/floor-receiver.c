/* The floors of the receiver benchmark: the least a receiver must do, on
   127.0.0.1.
     floor-receiver take PORT BUFFER     takes datagrams 64 at a time
                                         (recvmmsg) and throws them away:
                                         one socket's limit; at SIGTERM
                                         prints how many it took
     floor-receiver udp PORT COUNT BUFFER  takes them the same way and
                                         writes each batch's payloads as
                                         lines, with one write; ends after
                                         COUNT (0: never)
     floor-receiver line PORT COUNT BUFFER  the same, but each line is the
                                         one quipcatch writes: local time
                                         to the millisecond with its offset,
                                         "udp", the sender, the byte count
                                         and the bytes escaped as quipcatch
                                         escapes them (ASCII)
     floor-receiver tcp PORT COUNT       takes connections (backlog
                                         SOMAXCONN), reads each to its end
                                         and writes one line for it; ends
                                         after COUNT
     floor-receiver connect PORT COUNT   a client: COUNT short connections
                                         one after another, one byte each
   BUFFER is the receive buffer asked for, in bytes. PORT 0 takes one the
   system picks; the port is printed on standard error, a line of its own,
   once it listens.  */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kBatch = 64, kSlot = 65536 };

static volatile sig_atomic_t stopping = 0;

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static struct sockaddr_in loopback(int port) {
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(port)};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

static int listening(int type, int port, int buffer) {
  int s = socket(AF_INET, type, 0);
  if (s < 0) fail("socket");
  if (type == SOCK_DGRAM) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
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

static char slots[kBatch][kSlot];
static struct sockaddr_in senders[kBatch];
static struct mmsghdr messages[kBatch];
static struct iovec vectors[kBatch];
/* The longest line: its head, and every byte escaped as \xHH. */
static char lines[kBatch * (96 + 4 * kSlot)];

static void ready_batch(void) {
  memset(messages, 0, sizeof messages);
  for (int i = 0; i < kBatch; ++i) {
    vectors[i] = (struct iovec){slots[i], kSlot};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &senders[i];
  }
}

/* Waits for one datagram, then takes those that wait, up to kBatch. */
static int take_batch(int s) {
  for (int i = 0; i < kBatch; ++i) messages[i].msg_hdr.msg_namelen = sizeof senders[i];
  return recvmmsg(s, messages, kBatch, MSG_WAITFORONE, NULL);
}

static void on_stop(int signal_number) {
  (void)signal_number;
  stopping = 1;
}

static void take_only(int port, int buffer) {
  int s = listening(SOCK_DGRAM, port, buffer);
  struct sigaction stop = {.sa_handler = on_stop};
  sigaction(SIGTERM, &stop, NULL); /* no SA_RESTART: the wait ends */
  ready_batch();
  long taken = 0;
  while (!stopping) {
    int got = take_batch(s);
    if (got < 0 && errno != EINTR) fail("recvmmsg");
    if (got > 0) taken += got;
  }
  printf("%ld\n", taken);
}

/* The time as quipcatch shows it, "2026-12-22T11:23:31.963+01:00": the
   second's text made once in that second. */
static size_t append_time(char *out) {
  static time_t second = -1;
  static char text[40];
  static size_t length;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != second) {
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    long offset = local.tm_gmtoff / 60;
    length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000", &local);
    length += (size_t)snprintf(text + length, sizeof text - length, "%c%02ld:%02ld",
                               offset < 0 ? '-' : '+', labs(offset) / 60, labs(offset) % 60);
    second = now.tv_sec;
  }
  memcpy(out, text, length);
  long milliseconds = now.tv_nsec / 1000000;
  out[20] = (char)('0' + milliseconds / 100);
  out[21] = (char)('0' + milliseconds / 10 % 10);
  out[22] = (char)('0' + milliseconds % 10);
  return length;
}

static size_t append_escaped(char *out, const unsigned char *bytes, size_t size) {
  static const char hex[] = "0123456789abcdef";
  char *at = out;
  for (size_t i = 0; i < size;) {
    size_t run = i;
    while (run < size && bytes[run] >= 0x20 && bytes[run] < 0x7f && bytes[run] != '\\') ++run;
    memcpy(at, bytes + i, run - i);
    at += run - i;
    if (run == size) break;
    unsigned char byte = bytes[run];
    *at++ = '\\';
    if (byte == '\\' || byte == '\t' || byte == '\r' || byte == '\n') {
      *at++ = byte == '\\' ? '\\' : byte == '\t' ? 't' : byte == '\r' ? 'r' : 'n';
    } else {
      *at++ = 'x';
      *at++ = hex[byte >> 4];
      *at++ = hex[byte & 15];
    }
    i = run + 1;
  }
  return (size_t)(at - out);
}

static size_t append_number(char *out, unsigned number) {
  char digits[10];
  size_t count = 0;
  do {
    digits[count++] = (char)('0' + number % 10);
    number /= 10;
  } while (number > 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

/* " udp ADDRESS:PORT ", made again only when the sender is another. */
static size_t append_sender(char *out, const struct sockaddr_in *sender) {
  static struct sockaddr_in last;
  static char text[48];
  static size_t length;
  if (length == 0 || memcmp(sender, &last, sizeof last) != 0) {
    last = *sender;
    memcpy(text, " udp ", 5);
    inet_ntop(AF_INET, &sender->sin_addr, text + 5, INET_ADDRSTRLEN);
    length = strlen(text);
    text[length++] = ':';
    length += append_number(text + length, ntohs(sender->sin_port));
    text[length++] = ' ';
  }
  memcpy(out, text, length);
  return length;
}

static size_t append_line(char *out, int i) {
  char *at = out;
  at += append_time(at);
  at += append_sender(at, &senders[i]);
  at += append_number(at, messages[i].msg_len);
  memcpy(at, " bytes: ", 8);
  at += 8;
  at += append_escaped(at, (const unsigned char *)slots[i], messages[i].msg_len);
  *at++ = '\n';
  return (size_t)(at - out);
}

static void receive_datagrams(int port, long count, int buffer, int as_quipcatch) {
  int s = listening(SOCK_DGRAM, port, buffer);
  ready_batch();
  for (long taken = 0; count == 0 || taken < count;) {
    int got = take_batch(s);
    if (got < 0) fail("recvmmsg");
    size_t used = 0;
    for (int i = 0; i < got; ++i) {
      if (as_quipcatch) {
        used += append_line(lines + used, i);
        continue;
      }
      memcpy(lines + used, slots[i], messages[i].msg_len);
      used += messages[i].msg_len;
      lines[used++] = '\n';
    }
    write_all(lines, used);
    taken += got;
  }
}

static void take_connections(int port, long count) {
  int s = listening(SOCK_STREAM, port, 0);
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
  if (argc < 4) return 2;
  const char *mode = argv[1];
  int port = atoi(argv[2]);
  long count = atol(argv[3]);
  if (strcmp(mode, "take") == 0 && argc == 4)
    take_only(port, (int)count);
  else if ((strcmp(mode, "udp") == 0 || strcmp(mode, "line") == 0) && argc == 5)
    receive_datagrams(port, count, atoi(argv[4]), strcmp(mode, "line") == 0);
  else if (strcmp(mode, "tcp") == 0 && argc == 4)
    take_connections(port, count);
  else if (strcmp(mode, "connect") == 0 && argc == 4)
    connect_often(port, count);
  else
    return 2;
  return 0;
}

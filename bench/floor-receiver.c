/* The floors of the receiver benchmark: the least a receiver must do, on
   127.0.0.1.
     floor-receiver take PORT BUFFER [SOCKETS]  takes datagrams 64 at a time
                                         (recvmmsg) and throws them away:
                                         what the sockets can take at all
                                         (the bare floor); at SIGTERM prints
                                         how many it took
     floor-receiver udp PORT COUNT BUFFER [SOCKETS]  takes them the same way
                                         and writes each batch's payloads
                                         as lines, with one write; ends
                                         after COUNT (0: at SIGTERM)
     floor-receiver line PORT COUNT BUFFER [SOCKETS]  the same, but each
                                         line is the one quipcatch writes:
                                         local time to the millisecond with
                                         its offset, "udp", the sender, the
                                         byte count and the bytes escaped as
                                         quipcatch escapes them (ASCII): the
                                         line floor, with more sockets the
                                         fair floor
     floor-receiver json PORT COUNT BUFFER [SOCKETS]  the same with
                                         quipcatch's --json line (the text
                                         and its base64)
     floor-receiver tcp PORT COUNT       takes connections (backlog
                                         SOMAXCONN), reads each to its end
                                         and writes one line for it; ends
                                         after COUNT
     floor-receiver connect PORT COUNT   a client: COUNT short connections
                                         one after another, one byte each
   BUFFER is the receive buffer asked for, in bytes, by each socket.
   SOCKETS (1 unless given) share the port by SO_REUSEPORT as quipcatch's
   lanes do, each taken by a thread of its own that writes its own lines
   whole, a batch (or 256 KiB of lines) a write, as quipcatch does. PORT 0
   takes one the system picks; the port is printed on standard error, a
   line of its own, once every socket listens. Each thread's buffers are
   touched before it listens.  */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum {
  kBatch = 64,
  kSlot = 65536,
  kMostSockets = 64,
  kMostHeld = 256 * 1024, /* written once a batch's lines reach it, as quipcatch does */
  /* The longest line after that: its head, and every byte as JSON's \u00HH
     and its base64 (the text's \xHH is shorter). */
  kLongestLine = 256 + 6 * kSlot + 4 * kSlot / 3 + 4,
};

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static struct sockaddr_in loopback(int port) {
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(port)};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

/* A socket bound to the loopback port (0: one the system picks), sharing
   it where asked; the port it took in `bound`. */
static int listening(int type, int port, int buffer, int share, int *bound) {
  int s = socket(AF_INET, type, 0);
  if (s < 0) fail("socket");
  int on = 1;
  if (share && setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) < 0) fail("SO_REUSEPORT");
  if (type == SOCK_DGRAM) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  struct sockaddr_in address = loopback(port);
  if (bind(s, (struct sockaddr *)&address, sizeof address) < 0) fail("bind");
  if (type == SOCK_STREAM && listen(s, SOMAXCONN) < 0) fail("listen");
  socklen_t length = sizeof address;
  getsockname(s, (struct sockaddr *)&address, &length);
  *bound = ntohs(address.sin_port);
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

enum mode { kTake, kPayloads, kLines, kJson };

/* What one socket's thread holds: its batch, its lines, and the texts it
   keeps of the second and of the last sender. */
struct taker {
  int socket;
  enum mode mode;
  char slots[kBatch][kSlot];
  struct sockaddr_in senders[kBatch];
  struct mmsghdr messages[kBatch];
  struct iovec vectors[kBatch];
  char lines[kMostHeld + kLongestLine];
  time_t second;
  char second_text[40];
  size_t second_length;
  struct sockaddr_in last_sender;
  char sender_text[48];
  size_t sender_length;
};

static long most = 0;  /* datagrams to take in all; 0: never ends */
static long taken = 0; /* by every thread, atomically */

static void ready_batch(struct taker *t) {
  memset(t->messages, 0, sizeof t->messages);
  for (int i = 0; i < kBatch; ++i) {
    t->vectors[i] = (struct iovec){t->slots[i], kSlot};
    t->messages[i].msg_hdr.msg_iov = &t->vectors[i];
    t->messages[i].msg_hdr.msg_iovlen = 1;
    t->messages[i].msg_hdr.msg_name = &t->senders[i];
  }
}

/* Every page touched before the socket listens, so that no first touch is
   paid inside a measured drain. */
static struct taker *new_taker(enum mode mode) {
  struct taker *t = aligned_alloc(4096, (sizeof(struct taker) + 4095) / 4096 * 4096);
  if (t == NULL) fail("aligned_alloc");
  memset(t, 0, sizeof *t);
  t->mode = mode;
  t->second = -1;
  ready_batch(t);
  return t;
}

/* Waits for one datagram, then takes those that wait, up to kBatch. */
static int take_batch(struct taker *t) {
  for (int i = 0; i < kBatch; ++i) t->messages[i].msg_hdr.msg_namelen = sizeof t->senders[i];
  return recvmmsg(t->socket, t->messages, kBatch, MSG_WAITFORONE, NULL);
}

/* The time as quipcatch shows it, "2026-12-22T11:23:31.963+01:00": the
   second's text made once in that second. */
static size_t append_time(struct taker *t, char *out) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != t->second) {
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    long offset = local.tm_gmtoff / 60;
    char *text = t->second_text;
    size_t length = strftime(text, sizeof t->second_text, "%Y-%m-%dT%H:%M:%S.000", &local);
    length += (size_t)snprintf(text + length, sizeof t->second_text - length, "%c%02ld:%02ld",
                               offset < 0 ? '-' : '+', labs(offset) / 60, labs(offset) % 60);
    t->second_length = length;
    t->second = now.tv_sec;
  }
  memcpy(out, t->second_text, t->second_length);
  long milliseconds = now.tv_nsec / 1000000;
  out[20] = (char)('0' + milliseconds / 100);
  out[21] = (char)('0' + milliseconds / 10 % 10);
  out[22] = (char)('0' + milliseconds % 10);
  return t->second_length;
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

/* A JSON string's inside, ASCII: printable ASCII as itself (a quote and a
   backslash escaped), every other byte as \u00HH (quipcatch reads UTF-8
   beyond ASCII; the bench sends none). */
static size_t append_json_text(char *out, const unsigned char *bytes, size_t size) {
  static const char hex[] = "0123456789abcdef";
  char *at = out;
  for (size_t i = 0; i < size;) {
    size_t run = i;
    while (run < size && bytes[run] >= 0x20 && bytes[run] < 0x7f && bytes[run] != '\\' &&
           bytes[run] != '"')
      ++run;
    memcpy(at, bytes + i, run - i);
    at += run - i;
    if (run == size) break;
    unsigned char byte = bytes[run];
    *at++ = '\\';
    if (byte == '\\' || byte == '"') {
      *at++ = (char)byte;
    } else {
      memcpy(at, "u00", 3);
      at += 3;
      *at++ = hex[byte >> 4];
      *at++ = hex[byte & 15];
    }
    i = run + 1;
  }
  return (size_t)(at - out);
}

static size_t append_base64(char *out, const unsigned char *bytes, size_t size) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char *at = out;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    unsigned group = (unsigned)bytes[i] << 16 | (unsigned)bytes[i + 1] << 8 | bytes[i + 2];
    *at++ = alphabet[group >> 18];
    *at++ = alphabet[(group >> 12) & 63];
    *at++ = alphabet[(group >> 6) & 63];
    *at++ = alphabet[group & 63];
  }
  if (i < size) {
    unsigned group = (unsigned)bytes[i] << 16 | (i + 1 < size ? (unsigned)bytes[i + 1] << 8 : 0);
    *at++ = alphabet[group >> 18];
    *at++ = alphabet[(group >> 12) & 63];
    *at++ = i + 1 < size ? alphabet[(group >> 6) & 63] : '=';
    *at++ = '=';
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

/* "ADDRESS:PORT", made again only when the sender is another. */
static size_t append_sender(struct taker *t, char *out, const struct sockaddr_in *sender) {
  if (t->sender_length == 0 || memcmp(sender, &t->last_sender, sizeof *sender) != 0) {
    t->last_sender = *sender;
    inet_ntop(AF_INET, &sender->sin_addr, t->sender_text, INET_ADDRSTRLEN);
    size_t length = strlen(t->sender_text);
    t->sender_text[length++] = ':';
    length += append_number(t->sender_text + length, ntohs(sender->sin_port));
    t->sender_length = length;
  }
  memcpy(out, t->sender_text, t->sender_length);
  return t->sender_length;
}

static size_t append_text(char *out, const char *text) {
  size_t length = strlen(text);
  memcpy(out, text, length);
  return length;
}

static size_t append_line(struct taker *t, char *out, int i) {
  const unsigned char *bytes = (const unsigned char *)t->slots[i];
  unsigned size = t->messages[i].msg_len;
  char *at = out;
  if (t->mode == kPayloads) {
    memcpy(at, bytes, size);
    at += size;
  } else if (t->mode == kLines) {
    at += append_time(t, at);
    at += append_text(at, " udp ");
    at += append_sender(t, at, &t->senders[i]);
    *at++ = ' ';
    at += append_number(at, size);
    at += append_text(at, " bytes: ");
    at += append_escaped(at, bytes, size);
  } else {
    at += append_text(at, "{\"time\":\"");
    at += append_time(t, at);
    at += append_text(at, "\",\"transport\":\"udp\",\"sender\":\"");
    at += append_sender(t, at, &t->senders[i]);
    at += append_text(at, "\",\"bytes\":");
    at += append_number(at, size);
    at += append_text(at, ",\"cut\":false,\"ended\":null,\"text\":\"");
    at += append_json_text(at, bytes, size);
    at += append_text(at, "\",\"base64\":\"");
    at += append_base64(at, bytes, size);
    at += append_text(at, "\"}");
  }
  *at++ = '\n';
  return (size_t)(at - out);
}

/* One socket's loop: each batch taken, its lines made and written, with
   one write of this thread's own, unless they pass kMostHeld first; the
   last thread to take ends the program once `most` are taken. */
static void *take_datagrams(void *argument) {
  struct taker *t = argument;
  for (;;) {
    int got = take_batch(t);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("recvmmsg");
    }
    if (t->mode != kTake) {
      size_t used = 0;
      for (int i = 0; i < got; ++i) {
        used += append_line(t, t->lines + used, i);
        if (used >= kMostHeld) {
          write_all(t->lines, used);
          used = 0;
        }
      }
      write_all(t->lines, used);
    }
    long so_far = __atomic_add_fetch(&taken, got, __ATOMIC_RELAXED);
    if (most > 0 && so_far >= most) exit(0);
  }
  return NULL;
}

/* `sockets` sockets on one port (SO_REUSEPORT, as quipcatch's lanes), a
   thread each; the port printed once all are bound. Ends after `count`
   datagrams (0: at SIGTERM, printing how many were taken in all). */
static void receive_datagrams(enum mode mode, int port, long count, int buffer, int sockets) {
  if (sockets < 1 || sockets > kMostSockets) exit(2);
  most = count;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, NULL); /* every thread's; main waits for it */
  struct taker *takers[kMostSockets];
  for (int i = 0; i < sockets; ++i) {
    takers[i] = new_taker(mode);
    takers[i]->socket = listening(SOCK_DGRAM, port, buffer, sockets > 1, &port);
  }
  fprintf(stderr, "%d\n", port);
  for (int i = 0; i < sockets; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, take_datagrams, takers[i]) != 0) fail("pthread_create");
  }
  int signal_number;
  sigwait(&stop, &signal_number);
  if (mode == kTake) printf("%ld\n", __atomic_load_n(&taken, __ATOMIC_RELAXED));
  fflush(stdout);
  _exit(0);
}

static void take_connections(int port, long count) {
  int s = listening(SOCK_STREAM, port, 0, 0, &port);
  fprintf(stderr, "%d\n", port);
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
  int sockets = argc == 6 ? atoi(argv[5]) : 1;
  if (strcmp(mode, "take") == 0 && (argc == 4 || argc == 5))
    receive_datagrams(kTake, port, 0, (int)count, argc == 5 ? atoi(argv[4]) : 1);
  else if (strcmp(mode, "udp") == 0 && (argc == 5 || argc == 6))
    receive_datagrams(kPayloads, port, count, atoi(argv[4]), sockets);
  else if (strcmp(mode, "line") == 0 && (argc == 5 || argc == 6))
    receive_datagrams(kLines, port, count, atoi(argv[4]), sockets);
  else if (strcmp(mode, "json") == 0 && (argc == 5 || argc == 6))
    receive_datagrams(kJson, port, count, atoi(argv[4]), sockets);
  else if (strcmp(mode, "tcp") == 0 && argc == 4)
    take_connections(port, count);
  else if (strcmp(mode, "connect") == 0 && argc == 4)
    connect_often(port, count);
  else
    return 2;
  return 0;
}

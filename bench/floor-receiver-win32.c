/* The floor of the receiver benchmark under Wine: the least a Windows
   receiver that shows every message must do, built with the same MinGW as
   quipcatch.exe.
     floor-receiver.exe udp PORT COUNT  waits with select(), then takes every
                                        datagram that waits (non-blocking
                                        recv until WSAEWOULDBLOCK, as
                                        quipcatch.exe does) and writes them as
                                        lines with one write a wake-up
     floor-receiver.exe tcp PORT COUNT  takes connections, reads each to its
                                        end and writes one line for it
   Both end after COUNT messages; the port is printed on standard error.  */
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kBatch = 64, kSlot = 65536 };

static SOCKET listening(int stream, int port) {
  SOCKET s = socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, stream ? IPPROTO_TCP : IPPROTO_UDP);
  if (s == INVALID_SOCKET) exit(1);
  int size = 8 << 20;
  if (!stream) setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char *)&size, sizeof size);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, (struct sockaddr *)&address, sizeof address) != 0) exit(1);
  if (stream && listen(s, SOMAXCONN) != 0) exit(1);
  int length = sizeof address;
  getsockname(s, (struct sockaddr *)&address, &length);
  fprintf(stderr, "%d\n", ntohs(address.sin_port));
  fflush(stderr);
  return s;
}

/* A wake-up's lines; written before they could outgrow it. */
static char lines[kBatch * (kSlot + 1)];

static void receive_datagrams(int port, long count) {
  SOCKET s = listening(0, port);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  for (long taken = 0; taken < count;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    if (select(0, &readable, NULL, NULL, NULL) == SOCKET_ERROR) exit(1);
    size_t used = 0;
    for (;;) {
      if (sizeof lines - used < kSlot + 1) {
        _write(1, lines, (unsigned)used);
        used = 0;
      }
      int got = recv(s, lines + used, kSlot, 0);
      if (got == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK) break;
        exit(1);
      }
      used += (size_t)got;
      lines[used++] = '\n';
      ++taken;
    }
    _write(1, lines, (unsigned)used);
  }
}

static void take_connections(int port, long count) {
  SOCKET s = listening(1, port);
  char buffer[kSlot];
  for (long taken = 0; taken < count; ++taken) {
    SOCKET connection = accept(s, NULL, NULL);
    if (connection == INVALID_SOCKET) exit(1);
    long bytes = 0;
    int got;
    while ((got = recv(connection, buffer, sizeof buffer, 0)) > 0) bytes += got;
    closesocket(connection);
    int length = snprintf(buffer, sizeof buffer, "tcp %ld bytes\n", bytes);
    _write(1, buffer, (unsigned)length);
  }
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  int port = atoi(argv[2]);
  long count = atol(argv[3]);
  if (strcmp(argv[1], "udp") == 0)
    receive_datagrams(port, count);
  else if (strcmp(argv[1], "tcp") == 0)
    take_connections(port, count);
  else
    return 2;
  WSACleanup();
  return 0;
}

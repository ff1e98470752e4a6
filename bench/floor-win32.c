/* The start-up floor under Wine: the least a Windows sender of one message
   must do. It starts Winsock, connects one socket to 127.0.0.1:PORT, sends
   TEXT once and closes it, as the same MinGW builds it, and nothing else.
     floor.exe udp|tcp PORT TEXT  */
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  int stream = strcmp(argv[1], "tcp") == 0;
  SOCKET s = socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, stream ? IPPROTO_TCP : IPPROTO_UDP);
  if (s == INVALID_SOCKET) return 1;
  struct sockaddr_in to = {0};
  to.sin_family = AF_INET;
  to.sin_port = htons((unsigned short)atoi(argv[2]));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, (struct sockaddr *)&to, sizeof to) != 0) return 1;
  send(s, argv[3], (int)strlen(argv[3]), 0);
  shutdown(s, SD_BOTH);
  closesocket(s);
  WSACleanup();
  return 0;
}

// Asks Windows what the tests need to compare against, independently of the
// programs under test:
//   platform_probe text NUMBER        the system's text for NUMBER, raw
//   platform_probe resolve HOST PORT  what getaddrinfo returns for them
#include <winsock2.h>
#include <ws2tcpip.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 3 && std::strcmp(argv[1], "text") == 0) {
    char* text = nullptr;
    DWORD number = std::strtoul(argv[2], nullptr, 10);
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                           FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, number, LANG_USER_DEFAULT, reinterpret_cast<char*>(&text), 0,
                       nullptr) != 0) {
      std::fputs(text, stdout);
      LocalFree(text);
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "resolve") == 0) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    int result = getaddrinfo(argv[2], argv[3], &hints, &results);
    if (results != nullptr) freeaddrinfo(results);
    std::printf("%d", result);
    return 0;
  }
  std::fputs("usage: platform_probe text NUMBER | resolve HOST PORT\n", stderr);
  return 2;
}

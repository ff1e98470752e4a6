// Asks Windows what the tests need to compare against, independently of the
// programs under test:
//   platform_probe text NUMBER        the system's text for NUMBER, raw
//   platform_probe wide-text NUMBER   its Unicode text (FormatMessageW), in
//                                     UTF-8
//   platform_probe resolve HOST PORT  what getaddrinfo returns for them
//   platform_probe buffer BYTES       the receive buffer a UDP socket has,
//                                     read back, after asking for BYTES
//   platform_probe code-page          the ANSI code page's number (GetACP)
//   platform_probe hold FILE SECONDS  holds FILE as Windows holds a running
//                                     program's (others may read it, not
//                                     write, delete or rename it), says
//                                     "held", and lets it go after SECONDS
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
  if (argc == 3 && std::strcmp(argv[1], "wide-text") == 0) {
    wchar_t* text = nullptr;
    DWORD number = std::strtoul(argv[2], nullptr, 10);
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, number, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length != 0) {
      char utf8[4096];
      int made = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8, sizeof utf8,
                                     nullptr, nullptr);
      std::fwrite(utf8, 1, static_cast<std::size_t>(made), stdout);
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
  if (argc == 3 && std::strcmp(argv[1], "buffer") == 0) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    int size = std::atoi(argv[2]), granted = 0, length = sizeof granted;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    if (getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &length) != 0)
      return 1;
    std::printf("%d", granted);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "code-page") == 0) {
    std::printf("%u", GetACP());
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
    HANDLE held =
        CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    std::puts("held");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atoi(argv[3])) * 1000);
    CloseHandle(held);
    return 0;
  }
  std::fputs(
      "usage: platform_probe text NUMBER | wide-text NUMBER | resolve HOST PORT | buffer BYTES "
      "| code-page | hold FILE SECONDS\n",
      stderr);
  return 2;
}

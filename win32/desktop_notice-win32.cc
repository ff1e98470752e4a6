// Notifications of quipcatch's own: a small window, always on top, near the
// bottom right corner of the screen, for each message, gone after a few
// seconds; several stack upwards. They need no desktop environment and no
// console. The windows belong to quipcatch's one thread, which looks at
// them each time it asks which have finished (at least every 200 ms).
#include "desktop_notice.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "failure_text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kWindowClass[] = L"QuipcatchNotice";
constexpr std::chrono::seconds kShownFor(6);
constexpr int kWidth = 360;
constexpr int kHeight = 150;  // room for the longest text
constexpr int kGap = 8;       // between two notices, and from the screen's edge
constexpr int kPadding = 8;   // inside a notice
constexpr int kTitleHeight = 18;

struct Notice {
  HWND window;
  int slot;  // 0 at the bottom, counting upwards
  Clock::time_point gone_at;
};

std::vector<Notice> shown;

std::wstring wide(const std::string& utf8) {
  int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
  return text;
}

// A click takes a notice away, as toasts and tray balloons go: it is hidden
// at once and destroyed, its slot freed, at the next look at the notices.
void dismiss(HWND window) {
  ShowWindow(window, SW_HIDE);
  for (Notice& notice : shown) {
    if (notice.window == window) notice.gone_at = Clock::now();
  }
}

LRESULT CALLBACK notice_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // A notice never takes the focus, clicked or not.
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  if (message == WM_LBUTTONUP) {
    dismiss(window);
    return 0;
  }
  if (message == WM_CTLCOLORSTATIC) {  // the labels in the notice's own colours
    HDC label = reinterpret_cast<HDC>(w_param);
    SetTextColor(label, GetSysColor(COLOR_INFOTEXT));
    SetBkColor(label, GetSysColor(COLOR_INFOBK));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
  }
  return DefWindowProcW(window, message, w_param, l_param);
}

bool register_window_class() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = notice_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
  window_class.lpszClassName = kWindowClass;
  return RegisterClassW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

int free_slot() {
  for (int slot = 0;; ++slot) {
    bool taken = false;
    for (const Notice& notice : shown) taken = taken || notice.slot == slot;
    if (!taken) return slot;
  }
}

// A label whose lines break where a word does not fit, inside a long one too.
// The title's font: the normal one, bold, so that the sender and the message
// read apart; made once, the normal one where it cannot be.
HFONT title_font() {
  static HFONT font = [] {
    HFONT normal = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW description{};
    if (GetObjectW(normal, sizeof description, &description) == 0) return normal;
    description.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&description);
    return bold != nullptr ? bold : normal;
  }();
  return font;
}

HWND add_label(HWND parent, const std::wstring& text, int top, int height, HFONT font) {
  HWND label = CreateWindowExW(0, L"STATIC", text.c_str(),
                               WS_CHILD | WS_VISIBLE | SS_LEFT | SS_EDITCONTROL | SS_NOPREFIX,
                               kPadding, top, kWidth - 2 * kPadding, height, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (label != nullptr) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return label;
}

// Handles what the window system has for the notices, without waiting.
void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

bool DesktopNotices::start(const std::string& title, const std::string& text) {
  RECT work_area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work_area, 0);
  int slot = free_slot();
  int left = work_area.right - kGap - kWidth;
  int top = work_area.bottom - (slot + 1) * (kHeight + kGap);
  HWND window = nullptr;
  if (register_window_class())
    window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kWindowClass,
                             wide(title).c_str(), WS_POPUP | WS_BORDER, left, top, kWidth, kHeight,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "quipcatch: cannot show desktop notifications: %s\n",
                 failure_text_line(static_cast<FailureCode>(GetLastError())).c_str());
    return false;
  }
  add_label(window, wide(title), kPadding, kTitleHeight, title_font());
  add_label(window, wide(text), kPadding + kTitleHeight, kHeight - 2 * kPadding - kTitleHeight,
            static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  ShowWindow(window, SW_SHOWNOACTIVATE);
  shown.push_back({window, slot, Clock::now() + kShownFor});
  pump_messages();
  return true;
}

int DesktopNotices::collect_finished() {
  pump_messages();
  int finished = 0;
  Clock::time_point now = Clock::now();
  for (auto notice = shown.begin(); notice != shown.end();) {
    if (now < notice->gone_at) {
      ++notice;
      continue;
    }
    DestroyWindow(notice->window);
    notice = shown.erase(notice);
    ++finished;
  }
  return finished;
}

// Notifications of quipcatch's own: a small window, always on top, near the
// bottom right corner of the work area, for each message, gone after a few
// seconds or at a click; several stack upwards, as many as fit. Their sizes
// follow the DPI of the monitor they are on (notice_layout.h), and each is
// as high as its text, up to a bound past which the text is cut and
// marked. They need no desktop environment and no console. The windows
// belong to quipcatch's one thread, which looks at them each time it asks
// which have finished (at least every 200 ms).
#include "desktop_notice.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "failure_text.h"
#include "find_function.h"
#include "notice_layout.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kWindowClass[] = L"QuipcatchNotice";
constexpr std::chrono::seconds kShownFor(kNoticeSeconds);
// WM_DPICHANGED, which the headers for a build for older Windows lack.
constexpr UINT kDpiChanged = 0x02E0;
constexpr DWORD kStyle = WS_POPUP | WS_BORDER;
constexpr DWORD kExtendedStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
// How a label draws its text (SS_LEFT, SS_EDITCONTROL, SS_NOPREFIX), so
// that it is measured as it will be drawn.
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_EDITCONTROL | DT_NOPREFIX;

struct Notice {
  HWND window;
  HWND title_label;
  HWND text_label;
  std::wstring title;
  std::string text;  // shown text, in UTF-8, as fitted_text() cuts it
  int dpi;
  int height;
  Clock::time_point gone_at;
};

std::vector<Notice> shown;  // the oldest first, at the bottom of the stack

std::wstring wide(const std::string& utf8) {
  int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
  return text;
}

ScreenRect work_area() {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return {area.left, area.top, area.right, area.bottom};
}

// The DPI the system's fonts were made for.
int system_dpi() {
  HDC screen = GetDC(nullptr);
  int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The DPI of the monitor a window is on: GetDpiForWindow where Windows has
// it (10, 1607 on), the system's otherwise.
int dpi_of(HWND window) {
  using DpiFunction = UINT(WINAPI*)(HWND);
  static const DpiFunction dpi_for_window =
      find_function<DpiFunction>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  UINT dpi = dpi_for_window != nullptr ? dpi_for_window(window) : 0;
  return dpi != 0 ? static_cast<int>(dpi) : system_dpi();
}

struct Fonts {
  HFONT text;
  HFONT title;  // bold, so that the sender and the message read apart
};

// The dialog font at `dpi`, and its bold twin; made once for each DPI, the
// stock font where they cannot be.
Fonts fonts_at(int dpi) {
  static std::vector<std::pair<int, Fonts>> made;
  for (const auto& [made_for, fonts] : made) {
    if (made_for == dpi) return fonts;
  }
  HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  Fonts fonts{stock, stock};
  LOGFONTW description{};
  if (GetObjectW(stock, sizeof description, &description) != 0) {
    description.lfHeight = MulDiv(description.lfHeight, dpi, system_dpi());
    if (HFONT text = CreateFontIndirectW(&description)) fonts.text = text;
    description.lfWeight = FW_BOLD;
    if (HFONT title = CreateFontIndirectW(&description)) fonts.title = title;
  }
  made.push_back({dpi, fonts});
  return fonts;
}

// How high `text` is in `font`, its lines broken within `width`.
int text_height(HFONT font, const std::wstring& text, int width) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 0;
  HGDIOBJ earlier = SelectObject(screen, font);
  RECT bounds{0, 0, width, 0};
  DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &bounds,
            kTextFormat | DT_CALCRECT);
  SelectObject(screen, earlier);
  ReleaseDC(nullptr, screen);
  return bounds.bottom - bounds.top;
}

// `text` where it fits `most_height`; else its beginning cut to fit with
// the cut mark after it (fitted_text).
std::wstring fitted(HFONT font, const std::string& text, int width, int most_height) {
  return wide(fitted_text(text, [&](const std::string& candidate) {
    return text_height(font, wide(candidate), width) <= most_height;
  }));
}

// The window's frame around a client area: its width and height.
SIZE frame_size() {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExtendedStyle);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// Sizes `notice` and its labels for its DPI in `area`: its text fitted, its
// height that of its title and text.
void lay_out(Notice& notice, const ScreenRect& area) {
  Fonts fonts = fonts_at(notice.dpi);
  SIZE frame = frame_size();
  NoticeSizes sizes = notice_sizes(notice.dpi, area, 0);
  int label_width = sizes.width - frame.cx - 2 * sizes.padding;
  int title_height = text_height(fonts.title, notice.title, label_width);
  sizes = notice_sizes(notice.dpi, area, frame.cy + title_height);
  std::wstring text = fitted(fonts.text, notice.text, label_width, sizes.most_text_height);
  int text_height_shown =
      std::min(text_height(fonts.text, text, label_width), sizes.most_text_height);
  SendMessageW(notice.title_label, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.title), FALSE);
  SendMessageW(notice.text_label, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.text), FALSE);
  SetWindowTextW(notice.text_label, text.c_str());
  MoveWindow(notice.title_label, sizes.padding, sizes.padding, label_width, title_height, FALSE);
  MoveWindow(notice.text_label, sizes.padding, sizes.padding + title_height, label_width,
             text_height_shown, FALSE);
  notice.height = frame.cy + 2 * sizes.padding + title_height + text_height_shown;
}

// Where the notices shown go, by the newest one's DPI: as many as fit
// (notice_layout.h).
std::vector<ScreenRect> places_of(const std::vector<Notice>& notices, const ScreenRect& area) {
  std::vector<int> heights;
  for (const Notice& notice : notices) heights.push_back(notice.height);
  return stack_notices(area, notice_sizes(notices.back().dpi, area, 0), heights);
}

// A click takes a notice away, as toasts and tray balloons go: it is hidden
// at once, and destroyed at the next look at the notices, when the others
// close up.
void dismiss(Notice& notice) {
  ShowWindow(notice.window, SW_HIDE);
  notice.gone_at = Clock::now();
}

// Moves every notice to its place; one that no longer fits (the DPI
// grew) is taken away.
void restack() {
  if (shown.empty()) return;
  std::vector<ScreenRect> places = places_of(shown, work_area());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i >= places.size()) {
      dismiss(shown[i]);
      continue;
    }
    const ScreenRect& place = places[i];
    SetWindowPos(shown[i].window, nullptr, place.left, place.top, place.width(), place.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

Notice* notice_of(HWND window) {
  for (Notice& notice : shown) {
    if (notice.window == window) return &notice;
  }
  return nullptr;
}

LRESULT CALLBACK notice_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // A notice never takes the focus, clicked or not.
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  if (message == WM_LBUTTONUP) {
    if (Notice* notice = notice_of(window)) dismiss(*notice);
    return 0;
  }
  if (message == kDpiChanged) {  // moved to another monitor, or its scale changed
    if (Notice* notice = notice_of(window)) {
      notice->dpi = HIWORD(w_param);
      lay_out(*notice, work_area());
      restack();
    }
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

HWND add_label(HWND parent, const std::wstring& text) {
  return CreateWindowExW(0, L"STATIC", text.c_str(),
                         WS_CHILD | WS_VISIBLE | SS_LEFT | SS_EDITCONTROL | SS_NOPREFIX, 0, 0, 0, 0,
                         parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// A notice's window, hidden, in the corner of `area`, so that it has that
// monitor's DPI; nullptr (GetLastError says why) where it cannot be made.
Notice* make_notice(const std::wstring& title, const std::string& text, const ScreenRect& area) {
  if (!register_window_class()) return nullptr;
  HWND window =
      CreateWindowExW(kExtendedStyle, kWindowClass, title.c_str(), kStyle, area.right - 1,
                      area.bottom - 1, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  HWND title_label = add_label(window, title);
  HWND text_label = add_label(window, L"");  // its text fitted by lay_out()
  if (title_label == nullptr || text_label == nullptr) {
    DWORD error = GetLastError();
    DestroyWindow(window);
    SetLastError(error);
    return nullptr;
  }
  shown.push_back(
      {window, title_label, text_label, title, text, dpi_of(window), 0, Clock::now() + kShownFor});
  return &shown.back();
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

DesktopNotices::Start DesktopNotices::start(const std::string& title, const std::string& text) {
  ScreenRect area = work_area();
  Notice* notice = make_notice(wide(title), text, area);
  if (notice == nullptr) {
    std::fprintf(stderr, "quipcatch: cannot show desktop notifications: %s\n",
                 failure_text_line(static_cast<FailureCode>(GetLastError())).c_str());
    return Start::failed;
  }
  lay_out(*notice, area);
  if (places_of(shown, area).size() < shown.size()) {
    DestroyWindow(notice->window);
    shown.pop_back();
    return Start::no_room;
  }
  restack();
  ShowWindow(shown.back().window, SW_SHOWNOACTIVATE);
  pump_messages();
  return Start::shown;
}

// A window of quipcatch's own never fails once shown.
DesktopNotices::Finished DesktopNotices::collect_finished() {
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
  if (finished > 0) restack();
  return {finished, 0, ""};
}

bool DesktopNotices::wait_while_shown() {
  if (shown.empty()) return false;
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  return true;
}

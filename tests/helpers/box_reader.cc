// Reads a message box back from the window system, for the tests:
//   box_reader CAPTION SECONDS [--leave-open]
// Waits up to SECONDS for a top-level dialog with exactly this caption,
// prints what it shows and presses its OK button (unless --leave-open):
//   owner=0|1            whether the box has an owner window
//   buttons=LABEL,...    its buttons, in order
//   text=BYTES           its text, raw, to the end of the output
// Exits with 1 when no such box appeared in time.
//
// Or quipcatch's notifications:
//   box_reader --notices COUNT SECONDS [TITLE]   (line breaks shown as U+2424)
// Prints "watching" once it looks, then waits up to SECONDS until exactly
// COUNT notices show (0: until none does), of those titled TITLE where one
// is given, and prints each, from the bottom of the screen up, as
//   notice right=GAP bottom=GAP topmost=0|1 noprefix=0|1
//                                             its distances from the screen's
//                                             edges, whether its labels show
//                                             an & as it is
//   title=UTF-8                               its window text
//   labels=UTF-8|UTF-8                        what its labels show
// Exits with 1 when that many did not show in time.
//
//   box_reader --click-notice SECONDS
// Brings a small window of its own to the foreground, prints "watching",
// waits up to SECONDS for a notice, presses the mouse button on it, and once
// quipcatch has taken the press, releases it; exits with 0 once the notice
// has gone and none of quipcatch's windows was the foreground window, after
// the press or after the release (1: it did not show, 3: it did not go, 4:
// it took the foreground, 5: the reader's window did not come to the
// foreground). Another program's window may come to the foreground
// meanwhile, the tests running side by side. The reader's own window stays
// up to the end, so that where another test's window goes, the system has
// a window below it to give the foreground to (without one, Wine gives it
// to the topmost window, the notice, which never asks for it).
//
// A notice shows for seconds only, and a loaded machine may take longer
// than that to start a program: a test starts the reader, waits for its
// "watching", and only then makes the notices.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utf8_text.h"

namespace {

struct BoxContents {
  std::string text;
  std::vector<std::string> buttons;
  HWND ok_button = nullptr;
};

std::string utf8_window_text(HWND window) {
  std::wstring wide(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  int length = GetWindowTextW(window, &wide[0], static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length));
  return utf8_text(wide);
}

std::string window_text(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  int length = GetWindowTextA(window, &text[0], static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

BOOL CALLBACK collect_child(HWND child, LPARAM contents_address) {
  auto& contents = *reinterpret_cast<BoxContents*>(contents_address);
  char class_name[64] = {};
  GetClassNameA(child, class_name, sizeof class_name);
  if (lstrcmpiA(class_name, "Button") == 0) {
    contents.buttons.push_back(window_text(child));
    if (GetDlgCtrlID(child) == IDOK) contents.ok_button = child;
  } else if (lstrcmpiA(class_name, "Static") == 0 && GetWindowTextLengthA(child) > 0) {
    contents.text = window_text(child);
  }
  return TRUE;
}

// The box is read once it shows: until then its buttons and text are still
// being made (Wine creates every button first and removes the unused ones).
HWND wait_for_box(const char* caption, double seconds) {
  for (DWORD waited = 0; waited <= seconds * 1000; waited += 50) {
    HWND box = FindWindowA("#32770", caption);
    if (box != nullptr && IsWindowVisible(box)) return box;
    Sleep(50);
  }
  return nullptr;
}

struct NoticeSearch {
  const char* title;  // nullptr: any
  std::vector<HWND> found;
};

BOOL CALLBACK collect_notice(HWND window, LPARAM search_address) {
  auto& search = *reinterpret_cast<NoticeSearch*>(search_address);
  char class_name[64] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  if (std::strcmp(class_name, "QuipcatchNotice") == 0 && IsWindowVisible(window) &&
      (search.title == nullptr || utf8_window_text(window) == search.title))
    search.found.push_back(window);
  return TRUE;
}

// A label's text on one line of the output: each line break in it as U+2424
// (the symbol for a newline), which quipcatch never shows itself.
std::string one_line(const std::string& text) {
  std::string line;
  for (char c : text) line += c == '\n' ? "\xe2\x90\xa4" : std::string(1, c);
  return line;
}

BOOL CALLBACK collect_label(HWND child, LPARAM labels_address) {
  auto& labels = *reinterpret_cast<std::string*>(labels_address);
  labels += (labels.empty() ? "" : "|") + one_line(utf8_window_text(child));
  return TRUE;
}

// Whether every label shows an & as it is, not as the mark of an
// accelerator: the text read back is the same either way.
BOOL CALLBACK check_no_prefix(HWND child, LPARAM all_address) {
  if ((GetWindowLongW(child, GWL_STYLE) & SS_NOPREFIX) == 0)
    *reinterpret_cast<bool*>(all_address) = false;
  return TRUE;
}

std::vector<HWND> shown_notices(const char* title = nullptr) {
  NoticeSearch search{title, {}};
  EnumWindows(collect_notice, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void say_watching() {
  std::puts("watching");
  std::fflush(stdout);
}

int read_notices(std::size_t count, double seconds, const char* title) {
  say_watching();
  std::vector<HWND> notices = shown_notices(title);
  for (DWORD waited = 0; notices.size() != count && waited <= seconds * 1000; waited += 50) {
    Sleep(50);
    notices = shown_notices(title);
  }
  if (notices.size() != count) return 1;
  std::vector<std::pair<RECT, HWND>> placed;
  for (HWND notice : notices) {
    RECT place;
    GetWindowRect(notice, &place);
    placed.push_back({place, notice});
  }
  std::sort(placed.begin(), placed.end(),
            [](const auto& a, const auto& b) { return a.first.bottom > b.first.bottom; });
  for (const auto& [place, notice] : placed) {
    std::string labels;
    EnumChildWindows(notice, collect_label, reinterpret_cast<LPARAM>(&labels));
    bool topmost = (GetWindowLongW(notice, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    bool no_prefix = true;
    EnumChildWindows(notice, check_no_prefix, reinterpret_cast<LPARAM>(&no_prefix));
    std::printf("notice right=%ld bottom=%ld top=%ld topmost=%d noprefix=%d\ntitle=%s\nlabels=%s\n",
                GetSystemMetrics(SM_CXSCREEN) - place.right,
                GetSystemMetrics(SM_CYSCREEN) - place.bottom, place.top, topmost ? 1 : 0,
                no_prefix ? 1 : 0, utf8_window_text(notice).c_str(), labels.c_str());
  }
  std::fflush(stdout);
  return 0;
}

// Handles what the window system has for the reader's window, waiting up
// to `milliseconds` for it.
void pump_messages(DWORD milliseconds) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A small window of the reader's own in the top left corner, brought to
// the foreground; nullptr where it did not come there within `seconds`.
HWND bring_front_window(double seconds) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"BoxReaderFront";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"box_reader", WS_POPUP | WS_BORDER,
                                0, 0, 120, 40, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return nullptr;
  ShowWindow(window, SW_SHOW);
  for (DWORD waited = 0; waited <= seconds * 1000; waited += 50) {
    if (GetForegroundWindow() == window) return window;
    SetForegroundWindow(window);
    pump_messages(50);
  }
  return nullptr;
}

// Returns once the thread of `window` has taken from its queue the input
// that was there: a message sent to a window is handled when its thread
// next looks at its queue, before what waits there, so the second of two
// is handled only at the look after that.
bool input_taken(HWND window) {
  DWORD_PTR answer = 0;
  for (int look = 0; look < 2; ++look) {
    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer) == 0) return false;
  }
  return true;
}

// Presses or releases (`flag`) the left mouse button at `at`, a point on the
// screen given with the press itself: the cursor is shared with the other
// tests, and Wine moves it to where the X pointer is (never moved, the
// middle of the screen) whenever a window of theirs appears under it.
void press_mouse_button(DWORD flag, POINT at) {
  INPUT press = {};
  press.type = INPUT_MOUSE;
  press.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  press.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  press.mi.dwFlags = flag | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &press, sizeof press);
}

int click_notice(double seconds) {
  if (bring_front_window(seconds) == nullptr) return 5;
  say_watching();
  std::vector<HWND> notices = shown_notices();
  for (DWORD waited = 0; notices.empty() && waited <= seconds * 1000; waited += 50) {
    pump_messages(50);
    notices = shown_notices();
  }
  if (notices.empty()) return 1;
  HWND notice = notices[0];
  DWORD quipcatch = 0;
  GetWindowThreadProcessId(notice, &quipcatch);
  auto quipcatch_has_the_foreground = [quipcatch] {
    DWORD owner = 0;
    HWND window = GetForegroundWindow();
    return window != nullptr && GetWindowThreadProcessId(window, &owner) != 0 && owner == quipcatch;
  };
  RECT place;
  GetWindowRect(notice, &place);
  POINT middle{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
  // Where a press made the notice the foreground window, it is that until
  // the release takes it away: it is looked at in between.
  press_mouse_button(MOUSEEVENTF_LEFTDOWN, middle);
  bool pressed = input_taken(notice);
  if (pressed && quipcatch_has_the_foreground()) return 4;
  press_mouse_button(MOUSEEVENTF_LEFTUP, middle);
  for (DWORD waited = 0; IsWindow(notice) && IsWindowVisible(notice); waited += 50) {
    if (quipcatch_has_the_foreground()) return 4;
    if (waited > 5000) return 3;
    pump_messages(50);
  }
  return quipcatch_has_the_foreground() ? 4 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "--notices") == 0 && argc < 4)) {
    std::fputs(
        "usage: box_reader CAPTION SECONDS [--leave-open]\n"
        "       box_reader --notices COUNT SECONDS [TITLE]\n"
        "       box_reader --click-notice SECONDS\n",
        stderr);
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  if (std::strcmp(argv[1], "--notices") == 0)
    return read_notices(static_cast<std::size_t>(std::atoi(argv[2])), std::atof(argv[3]),
                        argc > 4 ? argv[4] : nullptr);
  if (std::strcmp(argv[1], "--click-notice") == 0) return click_notice(std::atof(argv[2]));
  HWND box = wait_for_box(argv[1], std::atof(argv[2]));
  if (box == nullptr) return 1;

  BoxContents contents;
  EnumChildWindows(box, collect_child, reinterpret_cast<LPARAM>(&contents));
  std::printf("owner=%d\nbuttons=", GetWindow(box, GW_OWNER) != nullptr ? 1 : 0);
  for (std::size_t i = 0; i < contents.buttons.size(); ++i)
    std::printf("%s%s", i > 0 ? "," : "", contents.buttons[i].c_str());
  std::printf("\ntext=");
  std::fwrite(contents.text.data(), 1, contents.text.size(), stdout);
  std::fflush(stdout);

  bool leave_open = argc > 3 && std::strcmp(argv[3], "--leave-open") == 0;
  // OK as its button tells the box it was clicked: BM_CLICK would press the
  // button with the mouse captured, and the mouse input of the tests beside
  // this one (a click on a notice) would go to the button meanwhile.
  if (!leave_open && contents.ok_button != nullptr)
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(contents.ok_button));
  return 0;
}

// Reads a message box back from the window system, for the tests:
//   box_reader CAPTION SECONDS [--leave-open]
// Waits up to SECONDS for a top-level dialog with exactly this caption,
// prints what it shows and presses its OK button (unless --leave-open):
//   owner=0|1            whether the box has an owner window
//   buttons=LABEL,...    its buttons, in order
//   text=BYTES           its text, raw, to the end of the output
// Exits with 1 when no such box appeared in time.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct BoxContents {
  std::string text;
  std::vector<std::string> buttons;
  HWND ok_button = nullptr;
};

std::string window_text(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(window, &text[0], static_cast<int>(text.size()))));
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: box_reader CAPTION SECONDS [--leave-open]\n", stderr);
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);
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
  if (!leave_open && contents.ok_button != nullptr)
    SendMessageA(contents.ok_button, BM_CLICK, 0, 0);
  return 0;
}

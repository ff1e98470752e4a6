// A window manager of the tests' own, for Pidgin under Xvfb: the least that
// does with the focus what users' window managers (Openbox, Metacity, xfwm4)
// do: each new top-level window is mapped where it asks to be and given the
// focus, unless it asks for none (WM_HINTS' input false, or a
// _NET_WM_USER_TIME of 0, as GTK sets for a window that is not to take the
// focus when it appears). No frames, no stacking of its own. Says "ready" on
// standard output once it manages the screen; ends with the display.
//
// usage: focus_wm   (the display from DISPLAY)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window gone meanwhile

bool asks_for_no_focus(Display* display, Window window) {
  bool none = false;
  if (XWMHints* hints = XGetWMHints(display, window)) {
    none = (hints->flags & InputHint) && !hints->input;
    XFree(hints);
  }
  Atom user_time = XInternAtom(display, "_NET_WM_USER_TIME", False);
  Atom type;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, user_time, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32 && count == 1 && *reinterpret_cast<long*>(data) == 0) none = true;
    XFree(data);
  }
  return none;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "focus_wm: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display, False);
  XSetErrorHandler(ignore_errors);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapRequest) {
      Window window = event.xmaprequest.window;
      XMapWindow(display, window);
      if (!asks_for_no_focus(display, window))
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    } else if (event.type == ConfigureRequest) {
      const XConfigureRequestEvent& asked = event.xconfigurerequest;
      XWindowChanges changes{
          asked.x,     asked.y,     asked.width, asked.height, asked.border_width,
          asked.above, asked.detail};
      XConfigureWindow(display, asked.window, static_cast<unsigned>(asked.value_mask), &changes);
    }
  }
}

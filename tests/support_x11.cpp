// closeWindow of the test support, apart from the rest because Xlib's macros
// (None, Bool, Status...) would leak into it. libX11 is loaded at run time,
// so the suite links without it.
#include "tests/support.h"  // first: Xlib's macros would break GoogleTest's headers

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <string>

namespace test {
namespace {

// Xlib's default error handler ends the process; a window that is already
// gone (the launcher quit a moment ago) must only make the close fail.
bool xFailed = false;
int noteXError(Display*, XErrorEvent*) {
  xFailed = true;
  return 0;
}

}  // namespace

bool closeWindow(const std::string& display, const std::string& windowId) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
  auto sendEvent = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(x11, "XSync"));
  auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
  using ErrorHandler = int (*)(Display*, XErrorEvent*);
  auto setErrorHandler = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
  Display* connection = openDisplay && internAtom && sendEvent && sync && closeDisplay && setErrorHandler
                            ? openDisplay(display.c_str()) : nullptr;
  if (!connection) return false;
  const Window window = std::stoul(windowId);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = internAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(internAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  xFailed = false;
  ErrorHandler previous = setErrorHandler(noteXError);
  const bool sent = sendEvent(connection, window, False, NoEventMask, &event) != 0;
  sync(connection, False);
  setErrorHandler(previous);
  closeDisplay(connection);
  return sent && !xFailed;  // libX11 stays loaded: unloading it is not safe
}

}  // namespace test

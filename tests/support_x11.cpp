// The test support's X11 calls (closing a window, reading its pixels, a
// window laid over it, waiting for a connection's requests), apart from the
// rest because Xlib's macros (None, Bool, Status...) would leak into it.
// libX11 is loaded at run time, so the suite links without it.
#include "tests/support.h"  // first: Xlib's macros would break GoogleTest's headers

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

namespace test {
namespace {

// Xlib's default error handler ends the process; a window that is already
// gone (the launcher quit a moment ago) must only make the close fail.
bool xFailed = false;
// Errors reach this handler only as replies are read, so a caller syncs before it reads xFailed.
// Xlib ignores the returned value.
int noteXError(Display*, XErrorEvent*) {
  xFailed = true;
  return 0;
}

// libX11 and the calls both functions need; null members when it is missing.
struct Xlib {
  Display* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  using ErrorHandler = int (*)(Display*, XErrorEvent*);
  ErrorHandler (*setErrorHandler)(ErrorHandler) = nullptr;
  XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  // Kept so that callers can look up functions needed in one place only, such as
  // XGetWindowAttributes or XMapRaised.
  void* handle = nullptr;
};

// The lookup runs once, on the first call, and every later call gets the same table. A symbol that
// is not found leaves its member null, so members are tested before use.
const Xlib& xlib() {
  static const Xlib lib = [] {
    Xlib l;
    l.handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);  // stays loaded: unloading it is not safe
    if (!l.handle) return l;
    l.openDisplay = reinterpret_cast<decltype(l.openDisplay)>(dlsym(l.handle, "XOpenDisplay"));
    l.closeDisplay = reinterpret_cast<decltype(l.closeDisplay)>(dlsym(l.handle, "XCloseDisplay"));
    l.sync = reinterpret_cast<decltype(l.sync)>(dlsym(l.handle, "XSync"));
    l.setErrorHandler = reinterpret_cast<decltype(l.setErrorHandler)>(dlsym(l.handle, "XSetErrorHandler"));
    l.getImage = reinterpret_cast<decltype(l.getImage)>(dlsym(l.handle, "XGetImage"));
    return l;
  }();
  return lib;
}

}  // namespace

namespace {

// The window's picture, 0x00RRGGBB a pixel, row after row (a 24-bit
// TrueColor visual, as Xvfb gives); false when it cannot be read.
bool grabWindow(const std::string& display, const std::string& windowId, int& w, int& h,
                std::vector<uint32_t>& out) {
  const Xlib& x = xlib();
  if (!x.openDisplay || !x.closeDisplay || !x.sync || !x.setErrorHandler || !x.getImage) return false;
  Display* connection = x.openDisplay(display.c_str());
  if (!connection) return false;
  // Cleared for each grab, or an error from an earlier call would make this one fail.
  xFailed = false;
  // The handler belongs to the whole process, not to this connection, so the previous one is put
  // back before returning.
  Xlib::ErrorHandler previous = x.setErrorHandler(noteXError);
  // Read as base 10: the id must be decimal digits, since a 0x form would stop at the x and give
  // 0.
  const Window window = std::stoul(windowId);
  XWindowAttributes attributes{};
  auto getAttributes = reinterpret_cast<Status (*)(Display*, Window, XWindowAttributes*)>(
      dlsym(x.handle, "XGetWindowAttributes"));
  bool grabbed = false;
  if (getAttributes && getAttributes(connection, window, &attributes) != 0 && attributes.width > 0) {
    // The server refuses this for a window that is not viewable or reaches past the screen's edge.
    // The result is then null and noteXError has run.
    XImage* image = x.getImage(connection, window, 0, 0, static_cast<unsigned>(attributes.width),
                               static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    x.sync(connection, False);
    if (image) {
      w = image->width;
      h = image->height;
      // Row y starts at y * w, with no padding between rows. The mask below drops whatever the
      // image holds above the 24 colour bits.
      out.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
      for (int y = 0; y < h; ++y)
        for (int px = 0; px < w; ++px)
          out[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(px)] =
              static_cast<uint32_t>(image->f.get_pixel(image, px, y) & 0xFFFFFFul);
      // Frees the pixel data along with the structure; out already has its own copy.
      image->f.destroy_image(image);
      grabbed = true;
    }
  }
  // Brings in any outstanding error while noteXError is still installed. After the next line it
  // would go to the previous handler, which may end the process.
  x.sync(connection, False);
  x.setErrorHandler(previous);
  x.closeDisplay(connection);
  // An error anywhere in the grab makes it fail, even when w, h and out have been filled in.
  return grabbed && !xFailed;
}

}  // namespace

Screenshot windowPixels(const std::string& display, const std::string& windowId) {
  Screenshot shot;
  // A failed grab may have written part of the shot, so it is emptied as a whole.
  if (!grabWindow(display, windowId, shot.w, shot.h, shot.rgb)) shot = {};
  return shot;
}

// Returns once the server has handled every request sent on the connection so far. False keeps
// events already queued for their reader. A null connection is ignored.
void syncX(void* connection) {
  const Xlib& x = xlib();
  if (connection && x.sync) x.sync(static_cast<Display*>(connection), False);
}

// Creates the window but does not map it, so nothing is seen until show(). If the library or
// display is missing, connection is not set, and show() and hide() return false.
XCover::XCover(const std::string& display, int x, int y, int w, int h, const std::array<int, 3>& colour) {
  const Xlib& lib = xlib();
  if (!lib.openDisplay) return;
  Display* d = lib.openDisplay(display.c_str());
  if (!d) return;
  connection = d;
  auto createWindow = reinterpret_cast<Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned,
                                                   unsigned long, unsigned long)>(
      dlsym(lib.handle, "XCreateSimpleWindow"));
  auto changeAttributes = reinterpret_cast<int (*)(Display*, Window, unsigned long, XSetWindowAttributes*)>(
      dlsym(lib.handle, "XChangeWindowAttributes"));
  // Packed as 0xRRGGBB: {255, 128, 0} becomes 0xFF8000.
  const unsigned long pixel = static_cast<unsigned long>(colour[0]) << 16 |
                              static_cast<unsigned long>(colour[1]) << 8 | static_cast<unsigned long>(colour[2]);
  const Window root = static_cast<Window>(
      reinterpret_cast<Window (*)(Display*, int)>(dlsym(lib.handle, "XRootWindow"))(d, 0));
  // No border, and the colour as background: the server paints the window itself when it is
  // mapped, so there is no drawing or event loop here.
  window = createWindow(d, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, pixel, pixel);
  // Laid over the launcher with no window manager's say, as a menu or a
  // notification is.
  XSetWindowAttributes attributes{};
  // Must be set before the window is mapped, because that is when a window manager would step in.
  attributes.override_redirect = True;
  changeAttributes(d, window, CWOverrideRedirect, &attributes);
  lib.sync(d, False);
}

XCover::~XCover() {
  const Xlib& lib = xlib();
  if (!connection) return;
  auto destroy = reinterpret_cast<int (*)(Display*, Window)>(dlsym(lib.handle, "XDestroyWindow"));
  destroy(static_cast<Display*>(connection), window);
  lib.closeDisplay(static_cast<Display*>(connection));
}

// Raises the window as it maps it. After the sync the server has handled the request, so a grab
// made next comes after it.
bool XCover::show() const {
  const Xlib& lib = xlib();
  if (!connection) return false;
  auto mapRaised = reinterpret_cast<int (*)(Display*, Window)>(dlsym(lib.handle, "XMapRaised"));
  mapRaised(static_cast<Display*>(connection), window);
  lib.sync(static_cast<Display*>(connection), False);
  return true;
}

// Only unmaps: the window still exists, and show() can bring it back.
bool XCover::hide() const {
  const Xlib& lib = xlib();
  if (!connection) return false;
  auto unmap = reinterpret_cast<int (*)(Display*, Window)>(dlsym(lib.handle, "XUnmapWindow"));
  unmap(static_cast<Display*>(connection), window);
  lib.sync(static_cast<Display*>(connection), False);
  return true;
}

// True when at least one pixel matches exactly; a blended or nearly equal shade does not count. An
// unreadable window gives false too.
bool windowHasColour(const std::string& display, const std::string& windowId, const std::array<int, 3>& colour) {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  if (!grabWindow(display, windowId, w, h, pixels)) return false;
  const uint32_t wanted = static_cast<uint32_t>(colour[0]) << 16 | static_cast<uint32_t>(colour[1]) << 8 |
                          static_cast<uint32_t>(colour[2]);
  return std::find(pixels.begin(), pixels.end(), wanted) != pixels.end();
}

Pixels windowLogicalPixels(const std::string& display, const std::string& windowId) {
  Pixels logical;
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  // Below 640 x 400 the scale would come out as 0, so the result stays empty, as it does when the
  // grab fails.
  if (!grabWindow(display, windowId, w, h, pixels) || w < 640 || h < 400) return logical;
  // The largest whole scale that fits both ways, with the picture centred. A 1300 x 820 window
  // gives min(2, 2) = 2 and offsets of 10 and 10.
  const int scale = std::min(w / 640, h / 400);
  const int offsetX = (w - 640 * scale) / 2, offsetY = (h - 400 * scale) / 2;
  logical.w = 640;
  logical.h = 400;
  logical.rgba.resize(640 * 400);
  // Takes the top left pixel of each scale x scale block: at scale 2 with offsets of 10, logical
  // (1, 1) is read from (12, 12). The shift makes room for an opaque alpha, so 0x112233 becomes
  // 0x112233FF.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x)
      logical.rgba[static_cast<size_t>(y * 640 + x)] =
          pixels[static_cast<size_t>((offsetY + y * scale) * w + offsetX + x * scale)] << 8 | 0xFFu;
  return logical;
}

// Asks the window to close with the message a window manager sends for its close button. True
// means the request was delivered, not that the window has closed: the program may refuse it.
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
  // Format 32 means the data is read as longs, hence data.l.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(internAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  xFailed = false;
  ErrorHandler previous = setErrorHandler(noteXError);
  // With an empty event mask the event goes to the client that created the window. A non-zero
  // result does not yet show that the window exists; a bad id is reported as an error, which the
  // sync below brings in.
  const bool sent = sendEvent(connection, window, False, NoEventMask, &event) != 0;
  sync(connection, False);
  setErrorHandler(previous);
  closeDisplay(connection);
  return sent && !xFailed;  // libX11 stays loaded: unloading it is not safe
}

}  // namespace test

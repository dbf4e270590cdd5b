// The frame loop. Each pass reads the window's focus, drains the event queue
// through the input handlers, acts on held gamepad directions, lets the
// update and build tasks, the disc search and check, the build log view and
// its report make progress, and draws, in that order: whatever they bring is
// in the frame drawn right after. A frame that would show what the screen
// shows is neither drawn nor presented, and the loop then sleeps until the
// next event or the next deadline the state holds (app/deadlines.h).
// Vertical sync paces the frames that are drawn; only where presents do not
// wait for the display does the loop wait itself after one, until the next
// frame's deadline (app/pacing.h decides when).
#include "app/frame_loop.h"

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/deadlines.h"
#include "app/play.h"
#include "app/add_to_steam.h"
#include "app/report.h"
#include "app/signals.h"
#include "tasks/build.h"
#include "tasks/disc_check.h"
#include "tasks/nearby_search.h"
#include "tasks/update.h"
#include "ui/draw.h"
#include "ui/log_view.h"

namespace {

// The descriptor of the window's connection to its display server (X11 or
// Wayland), readable when the server has sent something; -1 where there is
// none (the offscreen driver). SDL's own wait is not used: while it waits,
// each event it reads makes it send the window a wake-up message on a second
// X connection, and one still on its way when the window is destroyed ends
// in an X error, which Xlib answers by ending the process with status 1:
// a Play turned into a failure. The display libraries are SDL's, loaded at
// run time: they are looked up here, never loaded.
int displayConnection(SDL_Window* window) {
  using Fd = int (*)(void*);
  static const Fd x11 = [] {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<Fd>(dlsym(library, "XConnectionNumber")) : nullptr;
  }();
  static const Fd wayland = [] {
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<Fd>(dlsym(library, "wl_display_get_fd")) : nullptr;
  }();
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  if (void* display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr); display && x11)
    return x11(display);
  if (void* display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr);
      display && wayland)
    return wayland(display);
  return -1;
}

// The refresh period of the display the window is on.
uint64_t refreshPeriodNs(SDL_Window* window) {
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
  if (!mode) return kFallbackRefreshNs;
  if (mode->refresh_rate_numerator > 0 && mode->refresh_rate_denominator > 0)
    return SDL_NS_PER_SECOND * static_cast<uint64_t>(mode->refresh_rate_denominator) /
           static_cast<uint64_t>(mode->refresh_rate_numerator);
  if (mode->refresh_rate > 0) return static_cast<uint64_t>(static_cast<double>(SDL_NS_PER_SECOND) / mode->refresh_rate);
  return kFallbackRefreshNs;
}

// After the present: waits where presents do not, and only for a loop that
// asked for vsync (tests and the bench turn it off to run unpaced).
void pace(LauncherState& state, FramePacing& pacing) {
  const uint64_t refresh = pacing.vsync ? refreshPeriodNs(state.window) : kFallbackRefreshNs;
  const uint64_t deadline = paceAfterPresent(pacing, refresh, SDL_GetTicksNS());
  if (!pacing.selfPaced) return;
  // A present that does not wait need not draw either: on the offscreen
  // driver it swaps an EGL pbuffer, which does not even flush, and the
  // frames would pile up in the driver (Mesa's memory grows by some 75 MiB
  // over a thousand frames) until the renderer is destroyed. Reading a pixel
  // back makes the renderer finish the frame now. Only there: a window's
  // present flushes, and reading back would only make the loop wait for the
  // renderer to finish (on X11 with Mesa's OpenGL a burst of drawn frames
  // costs more with it, and keeps no less memory). Its time is the driver's,
  // spent inside the wait, not measured.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && SDL_strcmp(driver, "offscreen") == 0) {
    const SDL_Rect pixel{0, 0, 1, 1};
    if (SDL_Surface* finished = SDL_RenderReadPixels(state.renderer, &pixel)) SDL_DestroySurface(finished);
  }
  const uint64_t now = SDL_GetTicksNS();
  if (deadline > now) SDL_DelayPrecise(deadline - now);
}

}  // namespace

void setVSync(LauncherState& state, LoopState& loop, bool on) {
  // Whether SDL takes it or not: a renderer that refuses vsync presents
  // unpaced, and the loop then paces itself.
  SDL_SetRenderVSync(state.renderer, on ? 1 : 0);
  loop.pacing.vsync = on;
}

bool runFrame(LauncherState& state, LoopState& loop) {
  startPass(loop.pacing, SDL_GetTicksNS());
  uint64_t now = SDL_GetTicks();
  loop.passTick = now;
  loop.windowFocused = (SDL_GetWindowFlags(state.window) & SDL_WINDOW_INPUT_FOCUS) != 0;

  // A quit signal since the last pass ends the launcher, a build or not.
  if (takeQuitSignal()) loop.exitStatus = signalledQuit(state, loop);
  else if (loop.quitSignalled && !installRunning(state)) loop.exitStatus = 1;
  // Once an exit status is decided, the rest of the queue is left unread.
  // Events pushed while draining (a dialog that fails at once) come after
  // SDL's poll sentinel and are read in the next pass.
  SDL_Event event;
  while (loop.exitStatus == kKeepRunning && SDL_PollEvent(&event)) {
    SDL_ConvertEventToRenderCoordinates(state.renderer, &event);
    handleEvent(state, loop, event, now);
  }
  updateGamepadDirections(state, loop, now);
  pollUpdate(state);
  // The build also lets a refused quit lapse at its deadline.
  if (const std::optional<BuildOutcome> ended = pollBuild(state, now)) selectAfterBuild(state, ended->end);
  pollDiscDialog(state, now);
  pollDiscSearch(state, now);
  pollDiscCheckStatus(state, now);
  pollSteam(state, now);
  pollLogView(state, now);
  pollReport(state, now);
  if (loop.exitStatus == kKeepRunning && quitForLostDisplay(state, loop)) loop.exitStatus = 1;

  if (loop.exitStatus != kKeepRunning) return false;
  // A search for disc images answers within a few milliseconds of the
  // request as a rule: the request's frame waits for its answer (the loop
  // sleeps meanwhile), so that the press and the image found are one frame
  // rather than two refreshes apart.
  if (nearbySearchFresh(state, now)) {
    loop.presented = false;
    return true;
  }
  loop.presented = drawFrame(state, now);
  if (loop.presented) pace(state, loop.pacing);
  // Start-up never waits for the check of the saved disc, not even to start it.
  if (loop.discCheckWaits && loop.presented) {
    loop.discCheckWaits = false;
    startDiscCheck(state, SDL_GetTicks());
  }
  return true;
}

void waitForChange(LauncherState& state, LoopState& loop, uint64_t until) {
  const uint64_t deadline = std::min(nextDeadline(state, loop, loop.passTick), until);
  const int display = displayConnection(state.window);
  PadDevices& devices = loop.padDevices;
  std::vector<pollfd>& watched = loop.watched;
  for (;;) {
    // What arrived meanwhile (the display's events, a gamepad's, a push from
    // the dialog's thread, SDL's quit event for SIGTERM) is an event queued.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST)) return;
    const uint64_t now = SDL_GetTicks();
    if (now >= deadline || quitSignalNoted()) return;
    // A signal ends the sleep at once (EINTR); one that only sets a flag is
    // looked at this often in any case, and so is a push from another
    // thread, which wakes nothing. The display's connection and the pads'
    // nodes wake the sleep themselves; a pad without a node is looked at
    // every kPadLookMs, and so is everything where there is no display
    // (the offscreen driver).
    uint64_t slice = std::min(deadline - now, padsNeedLooking(devices) || display < 0 ? kPadLookMs : kSignalLookMs);
    watched.clear();
    if (display >= 0) watched.push_back({display, POLLIN, 0});
    const bool padsHeard = now >= devices.deafUntil;
    if (!padsHeard) slice = std::min(slice, devices.deafUntil - now);
    for (const PadDevice& pad : devices.pads)
      if (padsHeard && pad.fd >= 0) watched.push_back({pad.fd, POLLIN, 0});
    ++loop.looks;
    if (poll(watched.data(), watched.size(), static_cast<int>(slice)) <= 0) continue;
    // A pad's input is SDL's to read at the next pump; this copy of it is
    // read away. A pad that streams its reports is then not heard again for
    // a moment, so that it wakes the sleep no more often than it is looked at.
    bool padWoke = false;
    for (const pollfd& entry : watched) {
      if (entry.fd == display || entry.revents == 0) continue;
      for (PadDevice& pad : devices.pads)
        if (pad.fd == entry.fd) drainPadDevice(pad, entry.revents);
      padWoke = true;
    }
    if (padWoke) devices.deafUntil = SDL_GetTicks() + kPadLookMs;
  }
}

void runFrameLoop(LauncherState& state, LoopState& loop) {
  while (runFrame(state, loop)) waitForChange(state, loop);
}

// Shared helpers for the tests, one of each kind: temporary roots and files,
// waiting, children and whether a process runs, the real launcher run and
// stopped (on its own or on an Xvfb display), a weston compositor and what
// it shows, installation roots with given scripts, stand-ins for the file
// dialog and the URL opener, virtual gamepads, the palette the screen shows,
// and an offscreen SDL window with a software renderer for in-process tests.
// Leftover processes are hygiene.cpp's job; the desktop every test runs on
// is hermetic.cpp's.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/launcher.h"
#include "state/state.h"
#include "tasks/build.h"

namespace test {

// ---------------------------------------------------------------------------
// Files

// A fresh directory under /tmp, removed with its contents at the end.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string outer;  // the folder that holds `path` and nothing else
  std::string operator/(const std::string& relative) const { return path + "/" + relative; }
};

void writeFile(const std::string& path, const std::string& bytes, bool executable = false);
std::string readFile(const std::string& path);  // empty when missing
bool fileExists(const std::string& path);
void makeDirs(const std::string& path);
// A PNG of width x height black pixels (1-bit grey), its folder made if
// need be: tiny on disk whatever size it claims, since rows of zeros
// compress a thousandfold, and fully decodable.
void writeBlackPng(const std::string& path, int width, int height);
// Copies the repo's demo installation (demo/) into `root`, without the
// private/ and build/ folders a local run may have left there.
void copyDemoRoot(const std::string& root);
// The last non-blank line of a text, carriage returns removed: what the
// launcher shows of a build log.
std::string lastLine(std::string text);

// A FIFO at `path`, and a guard for code that must never wait on it: from
// `seconds` on, for as long as the object lives, it keeps opening the FIFO's
// other end (draining what is written, closing at once so a reader sees the
// end), which frees code blocked in opening, reading or writing it, and notes
// that it had to (`released`), so the test fails instead of hanging.
struct FifoGuard {
  explicit FifoGuard(const std::string& path, double seconds = 5);
  ~FifoGuard();
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;
  std::string path;
  std::atomic<bool> released{false};
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread thread;
};

// Runs `body` in a forked child with a private mount namespace and returns
// what it reports; "unavailable: ..." when the namespace cannot be had here.
// The child may mount what it likes (a full or a read-only file system) on
// the test's own folders; nothing of it is seen outside.
std::string inPrivateMounts(const std::function<std::string()>& body);
// Fills a file system to its last byte with a file at `filler`.
void fillUp(const std::string& filler);

// An Xbox disc image as the disc check reads it, sparse where it holds
// nothing: the game partition at the start (an image of it alone) or
// 0x18300000 bytes in (`fullDisc`), its volume descriptor, a root directory
// table naming default.xbe (a few bytes of code) and a folder, media/,
// whose own table names intro.bik, the partition's last file, which ends
// in a byte that is not zero. `cutTo` > 0 makes the file that many bytes
// long instead; `seed` changes default.xbe's bytes (another disc). Returns
// the whole image's size.
struct XboxImage {
  bool fullDisc = false;
  uint64_t cutTo = 0;
  int seed = 0;
};
uint64_t makeXboxImage(const std::string& path, const XboxImage& image = {});
// The demo's stand-in for Disc 2 (or `disc` 1), made by its own tool, as its
// README tells a player; the demo's list knows both.
void makeDemoDisc(const std::string& path, int disc = 2);
// Changes the byte at `offset` of default.xbe in an image makeXboxImage
// made, and puts its modification time back: the same device, inode, size
// and time, other bytes. A check that read it would see them.
void changeByteUnseen(const std::string& path, uint64_t offset = 10);
// The SHA-1 of a file as sha1sum prints it.
std::string sha1sum(const std::string& path);

// A disc image at `disc` (a small image of an Xbox game partition, which
// no list makes refused) and a settings file under `root` that names it,
// as a run that chose it leaves them.
void chooseDisc(const std::string& root, const std::string& disc);

// The settings file a save makes where none existed, for the defaults on a
// display of `height` lines with no disc chosen; `changed` gives other
// values (as the file writes them) for some of its keys.
std::string freshSettingsFile(int height, const std::vector<std::pair<std::string, std::string>>& changed = {});

// ---------------------------------------------------------------------------
// Waiting

// Asks `done` every few milliseconds until it holds or the time is up; its
// last answer. The one way the tests wait for something to happen.
bool waitUntil(const std::function<bool()>& done, double timeoutSeconds);

// ---------------------------------------------------------------------------
// Processes

// Whether the process exists and has not ended. A zombie (ended, not yet
// reaped by its parent) is not running.
bool running(pid_t pid);
// This test process's children, running or zombie: empty once every child
// it started has ended and been waited for. A zombie here is a child that
// was destroyed without being waited for.
std::vector<pid_t> children();
// The members of a process group that are running.
std::vector<pid_t> groupMembers(pid_t group);
// Running processes, other than this one, whose command line mentions `text`
// (a folder, say): what a run left behind outside the test's own tree.
std::vector<pid_t> processesMentioning(const std::string& text);
// Process ids written one a line to a file (by a fixture script).
std::vector<pid_t> readPids(const std::string& path);

// A child program run to its end, with what it printed.
struct RunResult {
  int status = -1;      // exit status, or 128 + signal
  std::string out;      // standard output
  std::string err;      // standard error
  bool timedOut = false;
};
// The environment entries that preload `library` into a program of the
// suite's build, as Steam preloads its overlay: LD_PRELOAD, and a sanitized
// build told that the preload comes before its runtime.
std::vector<std::string> preloading(const std::string& library);

// argv[0] is searched in PATH. `env` entries "NAME=value" are added to (or,
// with an empty value after "=", override) the test's environment; an entry
// "-NAME" removes NAME.
RunResult runProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {}, double timeoutSeconds = 60);

// A child started in the background (argv and env as for runProgram), in a
// process group of its own, its output going to files. The object owns both:
// a child still running when it goes is killed with its group and reaped,
// and the files are removed.
struct Spawned {
  Spawned() = default;
  ~Spawned();
  Spawned(Spawned&& other) noexcept;
  Spawned& operator=(Spawned&& other) noexcept;
  std::string out() const { return readFile(outPath); }  // what it has printed so far
  std::string err() const { return readFile(errPath); }
  // Forgets the child, which is then left running: for the hygiene check's
  // own proof only.
  pid_t release();
  pid_t pid = -1;  // -1 once reaped
  std::string outPath, errPath;
};
Spawned spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// Waits for the child; returns its exit status (128 + signal), or -1 on time-out
// (the child's group is then killed).
int waitProgram(Spawned& child, double timeoutSeconds);
// True once the child has ended (it is then reaped, with its status as
// waitProgram gives it); false at once while it runs.
bool programEnded(Spawned& child, int* status);

// Waits until the process has installed a handler for `signal` (read from
// /proc/PID/status): for SDL programs, a sign that SDL_Init has run. False
// at once when it has ended before.
bool waitForSignalHandler(pid_t pid, int signal, double timeoutSeconds);

// A folder that does not answer, as a dead network share or a hung SD card
// does: the stand-in file system of tools/stuck_place mounted on
// `mountPoint` (made if need be), holding one Xbox disc image, Disc2.iso,
// whose listing (or reading, or the making of a file in it) blocks until
// release(). A process blocked in it
// cannot be stopped until then. The object releases it, unmounts it (lazily
// only as the last resort) and ends its server in every outcome; `mounted`
// is false when it could not be mounted. Whatever holds the mount point's
// parent must outlive the object: only an unmounted folder can be removed.
// With Blocks::EverythingOnceHung it is instead the folder `backing`, passed
// through, that stops answering every request from hang() on: an
// installation root on a share that goes away.
struct StuckPlace {
  // What does not answer; or, for an image that answers badly, opening it
  // is refused (EACCES), or its reads past the volume descriptor fail (EIO).
  enum class Blocks { Listing, Reading, Denied, Failing, EverythingOnceHung };
  explicit StuckPlace(const std::string& mountPoint, Blocks what = Blocks::Listing, const std::string& backing = "");
  ~StuckPlace();
  StuckPlace(const StuckPlace&) = delete;
  StuckPlace& operator=(const StuckPlace&) = delete;
  void hang() const;
  void release() const;
  std::string mountPoint;
  TempDir gateDir;  // the gate lies outside the mount
  bool mounted = false;
  Spawned server;
};
// Whether a file system is mounted on the folder (as /proc/self/mountinfo says).
bool isMountPoint(const std::string& path);

// ---------------------------------------------------------------------------
// The real launcher executable

// Runs `argv`, the launcher ({LAUNCHER_EXE, root}, an installed copy, or a
// command that execs it), and ends it the way a desktop session does: with
// SIGTERM (or `signal`) once SDL is up and turns that signal into a quit
// request. `timedOut` when SDL never came up or the launcher did not end;
// it is then killed.
RunResult runAndStopLauncher(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                             int signal = SIGTERM);

// An Xvfb server on a free display, for as long as the object lives.
struct Xvfb {
  // `options` go to the server after the screen (such as "-bs", no backing store).
  explicit Xvfb(const char* screen = "1280x800x24", const std::vector<std::string>& options = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // Ends the server now, as a crash or a session's end would, and reaps it.
  bool stop(int signal = SIGTERM);
  std::string display;  // ":N", empty when the server did not start
  pid_t pid = -1;
};
// Runs xdotool on a display; returns its exit status.
int xdotool(const std::string& display, const std::vector<std::string>& args);
// Presses and releases keys (xdotool key names) one after another on the
// window that has the display's keyboard.
bool pressKeys(const std::string& display, const std::vector<std::string>& names, int delayMs = 50);
// Asks a window to close the way a window manager does (WM_DELETE_WINDOW);
// false when the display cannot be opened.
bool closeWindow(const std::string& display, const std::string& windowId);
// Whether some pixel of the window shows exactly this colour (a 24-bit
// display); false when the display or the window cannot be read.
bool windowHasColour(const std::string& display, const std::string& windowId, const std::array<int, 3>& colour);
// Waits until a window with this name (or, with "--class", of this class)
// is mapped on the display; its id or "".
std::string waitForWindow(const std::string& display, const std::string& name, double timeoutSeconds,
                          const char* field = "--name");

// The window's pixels as the X server holds them, 0xRRGGBB (a 24-bit
// display); empty when the display or the window cannot be read.
struct Screenshot;
Screenshot windowPixels(const std::string& display, const std::string& windowId);
// Returns once the X server has handled every request sent on a connection
// of this process (SDL's Display, from its window's properties).
void syncX(void* xDisplay);
// A window of one colour over the given part of the screen, laid over the
// others as a menu or a notification is (override-redirect: no window
// manager decides), on a connection of its own; shown and hidden by the
// test, gone with the object.
struct XCover {
  XCover(const std::string& display, int x, int y, int w, int h, const std::array<int, 3>& colour);
  ~XCover();
  XCover(const XCover&) = delete;
  XCover& operator=(const XCover&) = delete;
  bool show() const;
  bool hide() const;
  void* connection = nullptr;
  unsigned long window = 0;
};

// The window's picture as 640 x 400 logical pixels (sampled at the centre of
// each logical unit, as readLogicalPixels samples); empty (w == 0) when the
// display or the window cannot be read.
struct Pixels;
Pixels windowLogicalPixels(const std::string& display, const std::string& windowId);

// The real launcher on a root, on an Xvfb display of its own, driven with
// xdotool as a player would. A launcher still running at the end is killed
// (the test has failed then).
struct LauncherOnDisplay {
  // Starts it, waits for its window and gives that window the keyboard.
  bool start(const std::string& root);
  // The same for another command that opens the launcher's window (the
  // starter script); DISPLAY is added to `env`.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  bool keys(const std::vector<std::string>& names, int delayMs = 50);  // xdotool key names
  bool close() { return closeWindow(x.display, window); }
  // Waits up to `seconds` for the footer to show exactly this status line,
  // beside the keyboard's key hint, in a window at scale 2 (1280 x 800).
  bool footerShows(const std::string& status, double seconds);
  // Polls for the end for up to `seconds`; the exit status then in `status`.
  bool ended(double seconds, int* status);
  Xvfb x;
  Spawned child;
  std::string window;
};

// A weston compositor (Debian's weston) of its own, for as long as the
// object lives, with a 1280 x 800 output, on a socket in a private 0700
// XDG_RUNTIME_DIR. Headless it has no seat, so no keyboard; given an X
// display it runs as a window there, whose key presses (xdotool) reach the
// focused Wayland window, its pointer resting in the output's top-left
// corner. It logs the protocol as it sees it (WAYLAND_DEBUG=server): what
// its clients asked for and what it answered. What it launched (its shell)
// goes with it.
struct Weston {
  explicit Weston(const std::string& xDisplay = "");
  ~Weston() { stop(); }
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;
  // Ends it now, as a crash or a session's end would, and reaps it.
  bool stop(int signal = SIGTERM);
  // What a client needs to open its window here, SDL's driver choice included.
  std::vector<std::string> clientEnv() const;
  std::string protocolLog() const { return server.err(); }
  TempDir runtime;
  std::string socket;  // empty when it did not start
  std::string window;  // with an X display, its window there
  Spawned server;
};
bool westonInstalled();

// A picture of what a screen shows, as 0xRRGGBB pixels.
struct Screenshot {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  std::array<int, 3> at(int x, int y) const;
  int count(const std::array<int, 3>& colour) const;  // pixels of exactly this colour
};
// weston's whole output as it shows it now; empty when it cannot be taken.
Screenshot screenshot(const Weston& weston);

// ---------------------------------------------------------------------------
// Installation roots with scripts, and the tasks run on them in-process

// A temporary installation root with the scripts a test gives it; each
// script knows the root, as $root in shell and as `root` in Python.
struct ScriptRoot : TempDir {
  // An executable /bin/sh build script (build_game.sh, or `name`) running `body`.
  void buildScript(const std::string& body, const std::string& name = "build_game.sh") const;
  // tools/update.py running `body`, with os, subprocess, sys and time imported.
  void updateScript(const std::string& body) const;
  // Lets a script that waits with kWaitForGate go on.
  void openGate() const;
  bool waitForFile(const std::string& relative, double timeoutSeconds = 60) const;
};
// Script lines that wait until the test calls openGate (at most a minute).
extern const std::string kWaitForGate;
// Makes the root ready for a build that runs until it is stopped: its
// settings name a disc image (made as disc.iso), and its build script notes
// its process id in build.pid and sleeps. The settings file a save leaves
// then, on an 800-line screen with nothing changed.
std::string prepareEndlessBuild(const ScriptRoot& root);

// The fixture of tests that run the build and update tasks in-process on a
// ScriptRoot: `state` has its root and no os-release file (not SteamOS). A
// test must end with no task running; whatever is left is stopped.
class TaskTest : public ::testing::Test {
 protected:
  TaskTest();
  void TearDown() override;
  // Polls the build as frames do until it has ended; how it ended, or
  // nothing when the time ran out.
  std::optional<BuildOutcome> runBuildToEnd(double timeoutSeconds = 60);
  // Polls the build log's follower until it has handed over a look it
  // began after this call: what the log held then is in state.buildLog.
  bool catchUpLog(double timeoutSeconds = 30);
  ScriptRoot root;
  LauncherState state;
};

// A harmless long-running child (sleep) for the build or update slot; the
// caller owns it. reapChild kills, waits for and destroys one and nulls it.
SDL_Process* startSleeper();
void reapChild(SDL_Process*& process);

// ---------------------------------------------------------------------------
// SDL in-process

// Whether Mesa's OpenGL can be drawn with in this build. Not under the
// sanitizers: llvmpipe registers the unwind tables of the code it compiles
// with libgcc, whose lookup then allocates while holding its lock, and the
// sanitizer's slow unwinder, run inside that allocation, waits on the same
// lock for ever; with fast unwinding, the leaks Mesa leaves at exit cannot be
// told from the launcher's. Tests that draw with OpenGL skip themselves there.
inline constexpr bool kOpenGlDraws = !LAUNCHER_SANITIZED;
inline constexpr const char* kNoOpenGlHere = "Mesa's OpenGL deadlocks under the sanitizers' slow unwinder";

// Sets (or with a null value, removes) an environment variable in this
// process, SDL's copy included, and restores the old value at the end.
struct ScopedEnv {
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  std::string name, old;
  bool hadOld = false;
};

// A stand-in for zenity, the file dialog SDL runs where no desktop portal
// answers, first on this process's PATH and with SDL told to use it (env()
// gives the same to a launcher the test starts). It answers SDL's
// --version (or, silenced, never does), counts its starts and notes its
// process ids, stays open while held until released (ignoring SIGTERM if
// told to), records its arguments, and prints the path given to answer()
// (its bytes as they are) or exits 1, a cancel.
struct StandInZenity {
  StandInZenity();
  ~StandInZenity();
  StandInZenity(const StandInZenity&) = delete;
  StandInZenity& operator=(const StandInZenity&) = delete;
  void answer(const std::string& path) const;
  void cancel() const;
  void hold() const;
  void release() const;
  void silenceVersion() const;
  void ignoreSigterm() const;
  int starts() const;
  std::vector<pid_t> pids() const;  // of the dialogs it showed
  std::string args() const;  // of the last start that ended, one a line; empty before
  std::vector<std::string> env() const;
  TempDir dir;
  std::string bin;
  ScopedEnv path, driver;
};

// A stand-in for xdg-open, the URL opener SDL runs, first on this process's
// PATH: it writes down the URL it was given.
struct StandInUrlOpener {
  StandInUrlOpener();
  StandInUrlOpener(const StandInUrlOpener&) = delete;
  StandInUrlOpener& operator=(const StandInUrlOpener&) = delete;
  // Waits up to `seconds` for an URL; the last one given, or empty.
  std::string opened(double seconds) const;
  TempDir dir;
  std::string bin;
  ScopedEnv path;
};

// SDL started with video and gamepads, an offscreen 1280 x 800 window and a
// software renderer with the launcher's 640 x 400 logical presentation.
struct SdlWindow {
  SdlWindow();
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  // Fills the state's window and renderer fields.
  void attach(LauncherState& state) const;
};

// A colour as r, g, b.
using Rgb = std::array<int, 3>;

// The colour a fill of `over` at `alpha` gives over `base`.
Rgb blend(Rgb over, int alpha, Rgb base);
bool near(Rgb a, Rgb b, int tolerance = 2);

// The launcher's colours as the screen shows them, written out here rather
// than read from ui/, so that a colour changed there fails the tests.
inline constexpr Rgb kNight{16, 13, 12};
inline constexpr Rgb kSidebarShade{18, 15, 14};
inline constexpr Rgb kBannerShade{14, 11, 10};
inline constexpr Rgb kLight{243, 236, 228};
inline constexpr Rgb kMid{206, 196, 187};
inline constexpr Rgb kDim{158, 147, 137};
inline constexpr Rgb kAccent{229, 181, 123};
inline constexpr Rgb kAccentHi{240, 198, 145};
inline constexpr Rgb kInk{26, 19, 13};
inline constexpr Rgb kBannerLetters{214, 216, 217};
inline constexpr Rgb kDanger{201, 77, 69};
inline constexpr Rgb kDangerHi{222, 95, 86};
inline constexpr Rgb kReadyGreen{107, 203, 139};
inline constexpr Rgb kCommunityBlue{88, 101, 242};
// The sidebar: its shade at alpha 248 over the night.
inline const Rgb kSidebar = blend(kSidebarShade, 248, kNight);

// The rendered target read back as 640 x 400 logical pixels (sampled at the
// centre of each logical unit), before presenting.
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> rgba;  // 0xRRGGBBAA
  uint32_t at(int x, int y) const { return rgba[static_cast<size_t>(y * w + x)]; }
  // Colour at a logical point.
  Rgb rgb(int x, int y) const;
  // Whether some pixel of the region has this colour, give or take
  // `tolerance`: for text, whose glyphs cover only some of their cells.
  bool any(SDL_FRect region, Rgb colour, int tolerance = 1) const;
};
Pixels readLogicalPixels(SDL_Renderer* renderer);

// A text as the screen should show it: its top-left corner, scale and colour.
struct ShownText {
  std::string text;
  float x = 0, y = 0;
  float scale = 1;
  Rgb colour{};
  float visibleTop = 0;        // above this it is clipped away
  float margin = -1;           // how far above and below its cells it is looked at; -1: a cell
  float visibleBottom = 1e9f;  // below this it is clipped away
};
// The pixels of a painted screen where a text's glyph cells (and one cell
// to either side, `margin` above and below, from visibleTop down to
// visibleBottom) differ from SDL's own debug font drawn there: each pixel
// the font sets must have the text's colour, and no other may. "" when none
// differ; `glyphPixels` counts those the font sets. It draws the font on the
// renderer, over whatever it holds.
std::string textDiffers(SDL_Renderer* renderer, const Pixels& screen, const ShownText& text, int& glyphPixels);

// A task handle that is never dereferenced, for code that only asks whether
// a task runs (the page model, the drawing).
inline SDL_Process* const kFakeProcess = reinterpret_cast<SDL_Process*>(0x1);

// The launcher started in-process on a root, exactly as the executable starts
// (startUp with argv {"launcher", root}), with vsync turned off so frames do
// not wait. Events pushed with push() get the window's id, so coordinates
// are converted like real ones (window units: the 640 x 400 screen at scale 2).
// The destructor shuts down if the test did not, and reaps any child left
// (a search's included: a folder holding one must have answered by then).
struct InProcessLauncher {
  explicit InProcessLauncher(const std::string& root);
  ~InProcessLauncher();
  InProcessLauncher(const InProcessLauncher&) = delete;
  InProcessLauncher& operator=(const InProcessLauncher&) = delete;

  LauncherState& state() { return launcher.state; }
  LoopState& loop() { return launcher.loop; }
  bool frame();                            // one pass of the real frame loop
  void push(SDL_Event event);              // windowID filled in
  void key(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE);
  void mouseMove(float windowX, float windowY);
  void click(float windowX, float windowY, Uint8 button = SDL_BUTTON_LEFT);
  int32_t shutDown();                      // the real shutdown; once

  Launcher launcher;
  int32_t startStatus = 1;
  bool down = false;
};

// Gamepad makes by their USB vendor and product ids, which decide the type
// SDL reports.
struct PadMake {
  Uint16 vendor, product;
};
inline constexpr PadMake kDualSense{0x054C, 0x0CE6};  // PS5
inline constexpr PadMake kDualShock4{0x054C, 0x09CC};
inline constexpr PadMake kXboxOne{0x045E, 0x02EA};
inline constexpr PadMake kSwitchPro{0x057E, 0x2009};
inline constexpr PadMake kSteamDeckControls{0x28DE, 0x1205};
inline constexpr PadMake kUnknownMake{0, 0};

// A virtual gamepad plugged in for as long as the object lives: SDL
// announces it like a real one (SDL_EVENT_GAMEPAD_ADDED) and announces its
// removal when it goes. Buttons and axes set here take effect at the next
// event pump. Once SDL's joystick subsystem is down, SDL has let go of every
// pad itself and unplugging does nothing.
struct VirtualPad {
  explicit VirtualPad(PadMake make);
  ~VirtualPad() { unplug(); }
  VirtualPad(VirtualPad&& other) noexcept;
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;
  VirtualPad& operator=(VirtualPad&& other) noexcept;  // unplugs the pad it held
  void button(SDL_GamepadButton button, bool down) const;
  void axis(SDL_GamepadAxis axis, Sint16 value) const;
  void unplug();  // now rather than at the end
  SDL_JoystickID id = 0;  // 0 when SDL refused the pad
  // The test's own reference, through which the state is set; the
  // launcher opens the pad as a gamepad of its own accord.
  SDL_Joystick* joystick = nullptr;
};

// The pad the real launcher executable gets from the tests' preloaded
// library (tests/preload/virtual_pad.cpp): the environment that loads it,
// and its buttons ("south", "up", "down", "start") pressed by name through
// its FIFO, made in `folder` beside the FIFO that stands for its device node
// (which wakes the sleeping loop as a real pad's node does).
struct PreloadedPad {
  explicit PreloadedPad(const std::string& folder);
  ~PreloadedPad();
  PreloadedPad(const PreloadedPad&) = delete;
  PreloadedPad& operator=(const PreloadedPad&) = delete;
  std::vector<std::string> env() const;  // for the launcher's start
  // Once the launcher runs: waits until it reads the FIFO.
  bool connect(double seconds = 60);
  bool press(const char* button) const;
  std::string fifo, node;
  int fd = -1;
};

}  // namespace test

// Signals: what the launcher inherited from whoever started it is put right
// first, and the quit signals (SIGTERM, SIGINT, SIGHUP) become a note that
// the top of a frame loop pass reads. A signal is not a player: nobody is
// there to confirm, so the frame loop quits at once (app/input.h).
#pragma once

// At the very start of the executable, before any thread or child: every
// signal ignored by whoever started the launcher goes back to its default
// (a shell's job-control signals and a hangup ignored by nohup excepted),
// and none stays blocked, so that children start with defaults too. SIGPIPE
// gets a handler that does nothing: the launcher itself gets EPIPE rather
// than dying, a handler is reset to the default in every child it starts,
// and SDL, which ignores SIGPIPE for the whole process when it makes a pipe
// to a child unless it has a handler, leaves it alone.
void resetInheritedSignals();
// From SDL's start to the end of shutdown (SDL's own handlers are turned off
// by SDL_HINT_NO_SIGNAL_HANDLERS): SIGTERM, SIGINT and SIGHUP are noted, and
// a pushed event wakes a frame loop waiting for events. A signal whose
// disposition is not the default (an embedder's handler) stays as it was; a
// hangup ignored by nohup stays ignored, through a handler, so that children
// still start with the default.
void catchQuitSignals();
void releaseQuitSignals();
// True once for every quit signal noted since the last call.
bool takeQuitSignal();
// Whether a quit signal waits to be taken, without taking it: the frame
// loop's sleep looks at it at least every kSignalLookMs (app/frame_loop.h),
// as the event the note pushes from another thread wakes no sleep on the
// display's connection.
bool quitSignalNoted();

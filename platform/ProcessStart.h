#pragma once

union SDL_Event;

namespace vexa {

// The first call of main, before anything is opened or can be signalled:
// - standard input, output and error that the starter left closed are opened
//   on /dev/null, so that no later file (the X connection) takes their number
//   and receives the text meant for standard error;
// - SIGPIPE is ignored: a standard error that nobody reads ends no show;
// - SIGTERM, SIGINT, SIGHUP and SIGQUIT only note a stop request, which the
//   show's loops act on, so that every mode ends cleanly (a recording's
//   sound.wav is finished) however early the signal comes. They are
//   unblocked too, in case the starter blocked them.
void PrepareProcess();

// With no session bus to be found (DBUS_SESSION_BUS_ADDRESS unset and no
// bus socket in $XDG_RUNTIME_DIR), libraries that ask for one (SDL, Qt)
// would have dbus-launch start a bus for the X display, a process that
// outlives the program. DBUS_SESSION_BUS_ADDRESS=disabled: makes their
// request fail at once instead. A bus that is there is used as before.
// Called first in main: the C library sets up the environment only after
// PrepareProcess has run, and would drop a variable set there.
void KeepOffAbsentSessionBus();

// True once a stop signal has arrived.
bool StopRequested();

// For modes with no loop that looks at the stop request (the settings, /a):
// the stop signals take their default action again, and one that has
// already arrived acts now.
void DefaultStopSignals();

// SDL_PollEvent; a stop request comes out of it once, as SDL_QUIT.
int PollEvent(SDL_Event* event);

}  // namespace vexa

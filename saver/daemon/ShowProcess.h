#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The full-screen show the daemon starts: `vexa-saver /s` as a process of
// its own, so that the daemon itself never loads the show's libraries
// (OpenGL, the sound library) and stays small while it waits.
class CShowProcess {
public:
    explicit CShowProcess(std::string program) : m_program(std::move(program)) {}
    ~CShowProcess();
    CShowProcess(const CShowProcess&) = delete;
    CShowProcess& operator=(const CShowProcess&) = delete;

    // Starts the show with this process's environment, plus what a show
    // started for the desktop needs. False when it cannot be started.
    bool Start(std::string& error);
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Asks the show to end (SIGTERM); it ends in its own time.
    void Stop();
    // Stops the show and waits until it has gone: `graceMs`, then SIGKILL.
    void StopAndWait(int graceMs);
    // After SIGCHLD: true when the show has ended (and was reaped).
    bool Reap();

    // The environment entries a show started by the daemon gets on top of
    // the daemon's own: messages on standard error (the daemon's log, where
    // a box nobody asked for would be in the way), and blanking, power
    // saving and locking left to the desktop (the show keeps the session's
    // idle timers running, so the desktop still blanks and locks on time),
    // and no message bus started for it where the session has none.
    static std::vector<std::string> ShowEnvironment();

private:
    std::string m_program;
    pid_t m_pid = 0;
};

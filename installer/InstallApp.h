#pragma once

#include <QString>

// The installer program: one copy at a time, one dialog.
class CInstallApp {
public:
    // The application title, also the name of the lock that keeps a second
    // copy from running.
    static constexpr const char* kTitle = "Vexa Saver Install";

    // The lock file: "Vexa Saver Install" in the user's private runtime
    // directory (vexa::RuntimeDir), where no other account can take it
    // first; "" when there is none (the installer then runs unguarded).
    static QString LockPath();

    // Runs the installer; the exit status, 0 in every case, a second copy
    // included (which ends at once and shows nothing).
    int Run(int argc, char** argv);

private:
    bool InitInstance(int argc, char** argv);
};

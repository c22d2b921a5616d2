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
    // included (which ends at once and shows nothing). With --uninstall it
    // shows no dialog and removes what the installs wrote instead (status 1
    // when something could not be removed); --help says so.
    int Run(int argc, char** argv);

    // --uninstall: the files and folders the install record lists (only
    // below the folders an install writes into), the record, and the saver's
    // entry in ~/.xscreensaver; each said on standard output.
    static int Uninstall();

private:
    bool InitInstance(int argc, char** argv);
};

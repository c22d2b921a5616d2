#include "InstallApp.h"
#include "ProcessStart.h"

int main(int argc, char** argv) {
    // Before Qt asks for a session bus that is not there.
    vexa::KeepOffAbsentSessionBus();
    CInstallApp theApp;
    return theApp.Run(argc, argv);
}

#include "InstallApp.h"

int main(int argc, char** argv) {
    CInstallApp theApp;
    return theApp.Run(argc, argv);
}

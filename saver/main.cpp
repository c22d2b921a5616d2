#include <string>
#include <vector>

#include "ProcessStart.h"
#include "SaverApp.h"
#include "SaverEntry.h"

int main(int argc, char** argv) {
    // Before anything else: a stop signal from here on ends the run cleanly.
    vexa::PrepareProcess();
    // The show's entry points: the window layer.
    CSaverEntry entry;
    CSaverApp app(entry);
    return app.Run(std::vector<std::string>(argv, argv + argc));
}

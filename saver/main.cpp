#include <string>
#include <vector>

#include "ProcessStart.h"
#include "SaverApp.h"
#include "SaverEntry.h"

namespace {

// Before anything else, even before the libraries' own initialisers (Qt,
// SDL, the GL and video libraries take tens of milliseconds): a stop signal
// from here on ends the run cleanly.
void PrepareEarly() { vexa::PrepareProcess(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const kPrepareEarly)() = PrepareEarly;

}  // namespace

int main(int argc, char** argv) {
    // Before any library asks for a session bus that is not there.
    vexa::KeepOffAbsentSessionBus();
    // The show's entry points: the window layer.
    CSaverEntry entry;
    CSaverApp app(entry);
    return app.Run(std::vector<std::string>(argv, argv + argc));
}

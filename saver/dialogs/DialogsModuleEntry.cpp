// The entry points of libvexa-dialogs.so.
#include "DialogsModule.h"
#include "RunConfigDialog.h"

extern "C" {

[[gnu::visibility("default")]] std::uint32_t VexaDialogsInterface() {
    return vexa::dialogs::kModuleInterface;
}

[[gnu::visibility("default")]] int VexaDialogsRun() { return vexa::RunConfigDialog(); }

}  // extern "C"

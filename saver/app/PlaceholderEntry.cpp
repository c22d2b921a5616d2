/*
 * Fills every show entry point with a warning and a failure result, so each show mode ends at
 * once; the configure mode names the settings file, and URLs go to the desktop opener.
 */
#include "PlaceholderEntry.h"

#include "Messages.h"
#include "Settings.h"
#include "ShellOpen.h"

namespace {

// Shared by all the show modes: it warns, then returns false just as a failed window creation
// would.
bool ShowNotBuilt() {
    vexa::ShowMessage("The show is not built yet.", vexa::MessageIcon::Warning);
    return false;
}

}  // namespace

void CPlaceholderEntry::RunConfigure() {
    vexa::ShowMessage("The settings dialogs are not built yet.\nThe settings are kept in " +
                          SettingsStorePath() + ".",
                      vexa::MessageIcon::Warning);
}

bool CPlaceholderEntry::CreatePreview(std::uint64_t) { return ShowNotBuilt(); }
bool CPlaceholderEntry::CreateFullScreen() { return ShowNotBuilt(); }
bool CPlaceholderEntry::CreateWindowed(int, int) { return ShowNotBuilt(); }
bool CPlaceholderEntry::CreateHosted(std::uint64_t, bool) { return ShowNotBuilt(); }
bool CPlaceholderEntry::Record(const RecordOptions&) { return ShowNotBuilt(); }

void CPlaceholderEntry::OpenUrl(const std::string& url) { vexa::OpenWithDesktop(url); }

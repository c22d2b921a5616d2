/*
 * Pulls hand-edited show settings back into the ranges used as table indices, taking each
 * out-of-range field from a default-constructed Settings.
 */
#include "ShowSettings.h"

#include "Random.h"
#include "Settings.h"

namespace {

// Bounds are inclusive: with 0 and 5, values 0 and 5 stay, while -1 and 6 become the fallback.
void KeepInList(int& value, int first, int last, int fallback) {
    if (value < first || value > last) value = fallback;
}

}  // namespace

void SanitizeShowSettings(Settings& s) {
    const Settings defaults;
    // An out-of-range count such as 0 or 7 is redrawn at random rather than taken from the
    // defaults.
    if (s.SysCount < 1 || s.SysCount > 5) s.SysCount = vexa::Rand() % 5 + 1;
    KeepInList(s.SysMorph, 0, 2, defaults.SysMorph);
    KeepInList(s.SysMoveSpeed, 0, 5, defaults.SysMoveSpeed);
    KeepInList(s.SysMorphSpeed, 0, 5, defaults.SysMorphSpeed);
    KeepInList(s.SysPower, 0, 5, defaults.SysPower);
    KeepInList(s.SysLife, 0, 5, defaults.SysLife);
    KeepInList(s.SysBySound, 0, 6, defaults.SysBySound);
    // "Random" (3) is resolved when the settings are loaded for a show.
    KeepInList(s.CameraMode, 0, 2, defaults.CameraMode);
    KeepInList(s.CameraSpeed, 0, 5, defaults.CameraSpeed);
}

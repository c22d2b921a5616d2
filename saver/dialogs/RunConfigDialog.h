#pragma once

namespace vexa {

// The configure mode: the settings dialog, run modally until it closes.
// Makes the Qt application when there is none yet. 0 when the dialog ran,
// 1 when there was no display to show it on (after saying so).
int RunConfigDialog();

}  // namespace vexa

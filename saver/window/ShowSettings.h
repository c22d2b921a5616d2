#pragma once

struct Settings;

// Settings edited by hand can hold values outside the lists the dialogs
// offer. Before a show uses them as table indices, each such value is read
// as its field's default; a system count outside 1 to 5 is drawn like the
// "Random" default (rand() % 5 + 1). Values inside the lists stay untouched.
// The one place where the show tames out-of-list settings.
void SanitizeShowSettings(Settings& settings);

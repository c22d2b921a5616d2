#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reads the user's XScreenSaver settings file, ~/.xscreensaver
// (XScreenSaverSettingsPath() in SystemSaverSettings.h), the way XScreenSaver
// reads it, and registers the saver with XScreenSaver through it.
//
// The programs list gains the entry
//     "Vexa Saver"  <program> --root
// once: an entry that already runs a program called vexa-saver is the
// saver's own, and is pointed at `program` instead of being added again.
// With `select`, XScreenSaver is set to run only that entry (mode: one,
// selected: its index in the list), and the entry is enabled if the user had
// disabled it. Every other byte of the file stays as it was. A file that sets
// no programs list (or does not exist) gets one with just this entry:
// XScreenSaver adds its own hacks after it when it reads the file.
namespace vexa {

// The value of setting `key` in the text of a settings file, read as
// XScreenSaver reads it: "name: value" lines, the name in any case, a
// backslash at a line's end joining the next line, \n \t \r and \<c>
// decoded, lines that start with #, ! or ; left out, the last setting of a
// name winning; blanks around the name and the value do not count. Nothing
// when the text does not set it.
std::optional<std::string> XScreenSaverSetting(std::string_view text, std::string_view key);

struct XScreenSaverRegistration {
    bool ok = false;       // the file names the saver (now, or already did)
    bool changed = false;  // the text changed (the file was replaced)
    int index = -1;        // the entry's place in the programs list, from 0
    std::string text;      // the new text (RegisterInXScreenSaverText only)
    std::string error;     // what went wrong, when !ok
};

// The registration done on the text of a settings file ("" for none).
// `program` must be an absolute path without backslashes, quotes or control
// characters; one with other shell-special characters is quoted.
XScreenSaverRegistration RegisterInXScreenSaverText(std::string_view text,
                                                    const std::string& program, bool select);

// The saver taken out of the text of a settings file: every programs entry
// that runs a program called vexa-saver goes, whole lines with it. When the
// one XScreenSaver runs alone (mode: one) was the saver's, the choice goes
// back to XScreenSaver's own default (mode: random, selected: -1); a
// selection of another entry follows that entry to its new place. `index`
// is where the (first) entry stood, -1 when there was none; every other
// byte stays.
XScreenSaverRegistration UnregisterInXScreenSaverText(std::string_view text);

// The registration done on `file`: read, changed, and replaced atomically
// (through a symbolic link, the link's target beside itself), keeping the
// file's permissions; the previous text stays in `<file>.bak`. A file that
// already names the program as asked is not touched. Run as root on a file
// in another account's home, every file written is that account's; a file
// or link target that is not that account's own is left alone (error).
XScreenSaverRegistration RegisterWithXScreenSaver(const std::string& file,
                                                  const std::string& program, bool select);

// The saver taken out of `file` in the same way (UnregisterInXScreenSaverText);
// a file that does not name it, or does not exist, is not touched.
XScreenSaverRegistration UnregisterFromXScreenSaver(const std::string& file);

}  // namespace vexa

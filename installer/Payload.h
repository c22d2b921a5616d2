#pragma once

#include <QString>

#include <iterator>

#include "DialogsModule.h"
#include "Soundtrack.h"
#include "VideoModule.h"

// What the installer carries inside itself, embedded at build time as Qt
// resources under :/payload/<id>, and writing it out.
enum PayloadId {
    kPayloadSaver = 101,         // vexa-saver, byte for byte as built
    kPayloadSoundLibrary = 102,  // libvexa-sound.so
    kPayloadMelody1 = 103,
    kPayloadMelody2 = 104,
    kPayloadMelody3 = 105,
    kPayloadMelody4 = 106,
    kPayloadMelody5 = 107,
    kPayloadReadMe = 108,  // "Vexa Saver ReadMe.html"
    kPayloadMelody6 = 109,
    kPayloadDialogs = 110,  // libvexa-dialogs.so, the settings dialogs
    kPayloadVideo = 111,    // libvexa-video.so, the video writer
    kPayloadDaemon = 112,   // vexa-saver-daemon, which vexa-saver --daemon runs
};

// Installed names.
inline constexpr const char* kSaverFileName = "vexa-saver";
inline constexpr const char* kSoundLibraryFileName = "libvexa-sound.so";
inline constexpr const char* kDialogsFileName = vexa::dialogs::kModuleFileName;
inline constexpr const char* kVideoFileName = vexa::record::kVideoModuleFileName;
inline constexpr const char* kDaemonFileName = "vexa-saver-daemon";
inline constexpr const char* kReadMeFileName = "Vexa Saver ReadMe.html";

// The six melodies in the order of the default playlist, as ids and names.
inline constexpr int kMelodyIds[6] = {kPayloadMelody1, kPayloadMelody2, kPayloadMelody3,
                                      kPayloadMelody4, kPayloadMelody5, kPayloadMelody6};
inline constexpr auto& kMelodyFileNames = vexa::kSoundtrackFiles;
static_assert(std::size(kMelodyFileNames) == std::size(kMelodyIds));

// Whether this build carries payload file `id`.
bool HasPayload(int id);

// Writes payload file `id` to `path`: into a new file beside it that then
// replaces the old one in one step, so that a failed write leaves what was
// there untouched. Programs get mode 0755, everything else 0644. False when
// the payload is missing or the file cannot be written.
bool ExtractResourceToFile(const QString& path, int id);

// Installs payload file `id` at `path`. With `checkVersion`, an existing file
// whose packed FileVersion is higher than the payload's stays as it is (and
// counts as success); an equal or lower one is replaced. The payload's
// version is read from its bytes in memory. Anything at `path` that
// cannot be replaced by a file (a directory, a directory without write
// permission) makes it fail.
bool InstallPayloadFile(const QString& path, int id, bool checkVersion);

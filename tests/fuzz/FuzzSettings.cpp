// The settings file as a hand edit, a half-written disk or anyone else may
// leave it: any bytes. The show's configuration resolved from it stays in
// the ranges the show relies on, and what the dialogs load, save and load
// again comes back the same.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Settings.h"
#include "ShowConfig.h"

namespace {

std::string g_dir;  // the target's own folder, removed as it ends
// The settings file under the temporary folder; each run overwrites it with the input.
std::string g_file;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "settings fuzz: %s\n", what);
        __builtin_trap();
    }
}

}  // namespace

// Points both XDG folders at a fresh temporary folder, so the store path and anything saved land
// there. If mkdtemp fails, g_dir and g_file stay empty.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vexa-fuzz-settings-XXXXXX";
    if (!mkdtemp(dir)) return 0;
    g_dir = dir;
    // Removed at exit, after the last input has run.
    std::atexit([] { std::filesystem::remove_all(g_dir); });
    setenv("XDG_CONFIG_HOME", dir, 1);
    setenv("XDG_DATA_HOME", dir, 1);
    // Taken after setenv, so a path built from the XDG variables lies inside the temporary folder.
    g_file = SettingsStorePath();
    std::filesystem::create_directories(std::filesystem::path(g_file).parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The temporary ofstream is flushed and closed at the end of this statement, before Load reads
    // the file.
    std::ofstream(g_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    Settings stored;
    // Whatever the file held, the configuration Resolve builds from it must fall in the ranges
    // checked below.
    stored.Load(false);
    const ShowConfig show = Resolve(stored, 1);
    Check(show.SysCount >= 1 && show.SysCount <= 5, "system count out of range");
    Check(show.CameraMode >= 0 && show.CameraMode <= 2 && show.CameraSpeed >= 1 &&
              show.CameraSpeed <= 5,
          "camera out of range");
    Check(show.Sound >= 0 && show.Sound <= 2 && show.SoundFreq >= 8000 &&
              show.SoundFreq <= 192000 && (show.SoundBits == 8 || show.SoundBits == 16) &&
              (show.SoundChannels == 1 || show.SoundChannels == 2),
          "sound format out of range");
    Check(show.ResumeMinutes >= 0 && show.ResumeMinutes <= 24 * 60, "resume time out of range");

    // Round trip: what Load(true) produced must survive Save and a second Load(true) unchanged.
    Settings edit;
    edit.Load(true);
    Check(edit.Save(), "save failed");
    Settings again;
    again.Load(true);
    Check(again.Playlist == edit.Playlist, "playlist changed by a save");
    Settings a = again, b = edit;
    a.Playlist.clear();
    b.Playlist.clear();
    // Fields are compared by name, so a field added to Settings is not covered until it is listed
    // here.
    Check(a.ModeX == b.ModeX && a.ModeY == b.ModeY && a.ModeBpp == b.ModeBpp &&
              a.FullScreen == b.FullScreen && a.Texture == b.Texture && a.Ground == b.Ground &&
              a.CameraMode == b.CameraMode && a.CameraSpeed == b.CameraSpeed &&
              a.SysCount == b.SysCount && a.SysMorph == b.SysMorph &&
              a.SysMoveSpeed == b.SysMoveSpeed && a.SysMorphSpeed == b.SysMorphSpeed &&
              a.SysPower == b.SysPower && a.SysLife == b.SysLife &&
              a.SysBySound == b.SysBySound && a.Sound == b.Sound && a.SoundFreq == b.SoundFreq &&
              a.SoundBits == b.SoundBits && a.SoundChannels == b.SoundChannels &&
              a.SoundVolume == b.SoundVolume && a.Random == b.Random && a.Cycle == b.Cycle &&
              a.ResumeMinutes == b.ResumeMinutes,
          "a value changed by a save");
    return 0;
}

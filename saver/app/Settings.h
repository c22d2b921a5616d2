#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every setting of the saver. Field names are the stored value names.
struct Settings {
    std::vector<std::string> Playlist;
    std::string WindowsDir;  // the data directory, always ending in '/'

    int ModeX = 640;
    int ModeY = 480;
    int ModeBpp = 32;
    int FullScreen = 1;
    int Texture = 1;
    int Ground = 1;
    int CameraMode = 2;
    int CameraSpeed = 2;
    int SysCount = 0;
    int SysMorph = 2;
    int SysMoveSpeed = 0;
    int SysMorphSpeed = 2;
    int SysPower = 3;
    int SysLife = 3;
    int SysBySound = 1;
    int Sound = 1;
    int SoundFreq = 44100;
    int SoundBits = 16;
    int SoundChannels = 2;
    int SoundVolume = 50;
    int Random = 1;
    int Cycle = 1;

    // forEditing false is the load for a show: it seeds the random generator
    // (from the clock, or with `seed` when one is given) and resolves the
    // start-up "Random" choices. true is the load of the settings dialogs.
    bool Load(bool forEditing, std::optional<std::uint32_t> seed = std::nullopt);
    // False when the settings file could not be written.
    bool Save();
    bool SetDefaults();
    bool ResetSettings();
    void AddDefaultPlaylist();
};

extern Settings theSettings;

// Names the organisation the settings are kept under ("Vexa Hardware" unless
// changed); the application name is "Vexa Saver".
void SetRegistryKey(const std::string& organisation);
// The settings file: $XDG_CONFIG_HOME/<organisation>/Vexa Saver.conf
std::string SettingsStorePath();

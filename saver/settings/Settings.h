#pragma once

#include <string>
#include <vector>

// Every setting of the saver. Field names are the stored value names.
struct Settings {
    std::vector<std::string> Playlist;
    std::string WindowsDir;  // the data directory, always ending in '/'

    int ModeX = 640;
    int ModeY = 480;
    int ModeBpp = 32;
    // 0 keeps the desktop's mode: today's panels have one native mode, and a
    // switch to 640x480 blurs the picture and rearranges the user's windows.
    int FullScreen = 0;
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
    // A show that starts at most this many minutes after the last one ended
    // carries on its music where it stopped (0: always from the top).
    int ResumeMinutes = 5;
    // [Daemon]: the minutes of idleness after which `vexa-saver --daemon`
    // starts the show (1 to 720; see DaemonIdleMinutes).
    int IdleMinutes = 10;

    // Reads the stored values, taking one snapshot of the settings file (a
    // save landing meanwhile cannot mix two records). Only a regular file is
    // read, and never waited on. forEditing false is the load for a show: an
    // empty playlist then means the default files. true is the load of the
    // settings dialogs. Nothing is drawn or resolved here (see Resolve).
    bool Load(bool forEditing);
    // False when the settings file could not be written.
    bool Save();
    bool SetDefaults();
    bool ResetSettings();
    void AddDefaultPlaylist();

private:
    // Every stored value over the defaults, and the stored playlist.
    void ReadStored();
};

// The daemon's idle time in minutes: IdleMinutes, or its default when the
// stored value is outside 1 to 720.
int DaemonIdleMinutes(const Settings& settings);

// Names the organisation the settings are kept under ("Vexa Hardware" unless
// changed); the application name is "Vexa Saver".
void SetRegistryKey(const std::string& organisation);
// The settings file: $XDG_CONFIG_HOME/<organisation>/Vexa Saver.conf
std::string SettingsStorePath();

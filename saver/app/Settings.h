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

    bool Load(bool forEditing);
    bool Save();
    bool SetDefaults();
    bool ResetSettings();
    void AddDefaultPlaylist();
};

extern Settings theSettings;

#pragma once

#include <span>

#include "Settings.h"

// The stored values and their keys, shared by Load and Save.
namespace settings_fields {

struct Field {
    const char* key;  // "section/value name"
    int Settings::*member;
};
using Fields = std::span<const Field>;

// The "Hardware" and "Effect" values, in the order both Load and Save use.
inline constexpr Field kHardwareAndEffect[] = {
    {"Hardware/ModeX", &Settings::ModeX},
    {"Hardware/ModeY", &Settings::ModeY},
    {"Hardware/ModeBpp", &Settings::ModeBpp},
    {"Hardware/FullScreen", &Settings::FullScreen},
    {"Hardware/Texture", &Settings::Texture},
    {"Hardware/SoundFreq", &Settings::SoundFreq},
    {"Hardware/SoundBits", &Settings::SoundBits},
    {"Hardware/SoundChannels", &Settings::SoundChannels},
    {"Effect/Ground", &Settings::Ground},
    {"Effect/SysCount", &Settings::SysCount},
    {"Effect/SysMorph", &Settings::SysMorph},
    {"Effect/SysMoveSpeed", &Settings::SysMoveSpeed},
    {"Effect/SysMorphSpeed", &Settings::SysMorphSpeed},
    {"Effect/SysPower", &Settings::SysPower},
    {"Effect/SysLife", &Settings::SysLife},
    {"Effect/CameraMode", &Settings::CameraMode},
    {"Effect/CameraSpeed", &Settings::CameraSpeed},
    {"Effect/SysBySound", &Settings::SysBySound},
};

// The "Playlist" values: Load reads "SoundVolume" before "Sound", Save writes "Sound" first.
// "ResumeMinutes" is set by hand only; the dialogs keep it as they found it.
inline constexpr Field kPlaylistLoadOrder[] = {
    {"Playlist/SoundVolume", &Settings::SoundVolume},
    {"Playlist/Sound", &Settings::Sound},
    {"Playlist/Cycle", &Settings::Cycle},
    {"Playlist/Random", &Settings::Random},
    {"Playlist/ResumeMinutes", &Settings::ResumeMinutes},
};
inline constexpr Field kPlaylistSaveOrder[] = {kPlaylistLoadOrder[1], kPlaylistLoadOrder[0],
                                               kPlaylistLoadOrder[2], kPlaylistLoadOrder[3],
                                               kPlaylistLoadOrder[4]};

// "[Daemon]": set by hand (or by a future dialog); the dialogs keep it as they found it.
inline constexpr Field kDaemon[] = {
    {"Daemon/IdleMinutes", &Settings::IdleMinutes},
};

}  // namespace settings_fields

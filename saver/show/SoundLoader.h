#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SharedLibrary.h"
#include "VexaSound.h"

// The oldest sound library the saver works with.
constexpr std::uint32_t kMinimumSoundVersion = 0x00080000;

// The sound library as the saver finds it at run time. A library that is
// missing, or lacks the entry points, reads as version 0; one older than
// kMinimumSoundVersion is not asked for its interface.
struct LoadedSoundLibrary {
    std::unique_ptr<vexa::SharedLibrary> module;
    vexa::sound::ISoundLibrary* library = nullptr;
    std::uint32_t version = 0;
};

// Where the saver looks for its sound library, for the program at
// `programPath`: the private library directory of an installed tree
// (<libdir>/vexa-saver/, found from the program's own directory so that any
// prefix works), then beside the program (the build tree, a per-user
// install), then the dynamic loader's path.
std::vector<std::string> SoundLibraryCandidates(const std::string& programPath);
// The same for the running program.
std::vector<std::string> SoundLibraryCandidates();

// The first candidate that loads.
LoadedSoundLibrary LoadSoundLibrary(const std::vector<std::string>& candidates);

#include "SoundLoader.h"

#include <filesystem>

#include "Directories.h"

std::vector<std::string> SoundLibraryCandidates(const std::string& programPath) {
    namespace fs = std::filesystem;
    std::vector<std::string> candidates;
    if (!programPath.empty()) {
        const fs::path dir = fs::path(programPath).parent_path();
        // Relative to the program's directory, or absolute when so configured.
        const fs::path privateDir = dir / VEXA_SOUND_LIBRARY_DIR;
        candidates.push_back((privateDir / vexa::sound::kLibraryFileName).lexically_normal().string());
        // Where the installer puts it (<prefix>/lib/vexa-saver/), whatever
        // library directory this build was configured with.
        const std::string installed =
            (dir / "../lib/vexa-saver" / vexa::sound::kLibraryFileName).lexically_normal().string();
        if (installed != candidates.back()) candidates.push_back(installed);
        candidates.push_back((dir / vexa::sound::kLibraryFileName).string());
    }
    candidates.emplace_back(vexa::sound::kLibraryFileName);  // searched by the dynamic loader
    return candidates;
}

std::vector<std::string> SoundLibraryCandidates() {
    return SoundLibraryCandidates(vexa::ProgramPath());
}

LoadedSoundLibrary LoadSoundLibrary(const std::vector<std::string>& candidates) {
    LoadedSoundLibrary loaded;
    for (const std::string& name : candidates) {
        auto module = std::make_unique<vexa::SharedLibrary>(name);
        if (!module->IsLoaded()) continue;
        auto getVersion =
            reinterpret_cast<vexa::sound::GetVersionFn>(module->Symbol(vexa::sound::kGetVersionSymbol));
        auto getLibrary =
            reinterpret_cast<vexa::sound::LibraryFn>(module->Symbol(vexa::sound::kLibrarySymbol));
        loaded.module = std::move(module);
        if (getVersion && getLibrary) {
            loaded.version = getVersion();
            if (loaded.version >= kMinimumSoundVersion) loaded.library = getLibrary();
        }
        break;
    }
    if (!loaded.library && loaded.version >= kMinimumSoundVersion) loaded.version = 0;
    return loaded;
}

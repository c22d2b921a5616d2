#include "SoundLoader.h"

#include "Directories.h"

std::vector<std::string> SoundLibraryCandidates(const std::string& programPath) {
    std::vector<std::string> candidates =
        vexa::PrivateFileCandidates(programPath, vexa::sound::kLibraryFileName);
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

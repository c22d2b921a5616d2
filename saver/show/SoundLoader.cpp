#include "SoundLoader.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

std::vector<std::string> SoundLibraryCandidates() {
    std::vector<std::string> candidates;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        candidates.push_back(
            (std::filesystem::path(exe).parent_path() / vexa::sound::kLibraryFileName).string());
    }
    candidates.emplace_back(vexa::sound::kLibraryFileName);  // searched by the dynamic loader
    return candidates;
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

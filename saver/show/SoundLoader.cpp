/*
 * Loads the saver's sound library from the first candidate path that opens, reading its version
 * and, when new enough, its interface; the result owns the loaded module.
 */
#include "SoundLoader.h"

#include "PrivateLibrary.h"

std::vector<std::string> SoundLibraryCandidates(const std::string& programPath) {
    return vexa::PrivateLibraryCandidates(vexa::sound::kLibraryFileName, programPath);
}

std::vector<std::string> SoundLibraryCandidates() {
    return vexa::PrivateLibraryCandidates(vexa::sound::kLibraryFileName);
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
        // The first module that loads ends the search, even one without the entry points or one
        // too old.
        break;
    }
    // A new-enough library whose interface call returned null reads as version 0.
    if (!loaded.library && loaded.version >= kMinimumSoundVersion) loaded.version = 0;
    return loaded;
}

/*
 * Exposes the library through two C entry points: its version number and one process-wide OpenAL
 * sound library object.
 */
#include "OpenALSound.h"
#include "VexaSound.h"

#define VEXA_SOUND_EXPORT extern "C" __attribute__((visibility("default")))

VEXA_SOUND_EXPORT std::uint32_t VexaSoundGetVersion() { return vexa::sound::kVersion; }

VEXA_SOUND_EXPORT vexa::sound::ISoundLibrary* VexaSoundLibrary() {
    static vexa::sound::COpenALSound instance;
    return &instance;
}

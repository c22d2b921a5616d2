// A sound library older than the saver accepts. Its interface must never
// be asked for.
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) std::uint32_t VexaSoundGetVersion() {
    return 0x00070000;
}

extern "C" __attribute__((visibility("default"))) void* VexaSoundLibrary() { std::abort(); }

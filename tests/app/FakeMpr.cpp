// Stands in for the system's password provider library in tests: records
// the arguments of the password change in the file named by VEXA_TEST_MPR_LOG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" std::uint32_t PwdChangePasswordA(const char* provider, void* parent,
                                            std::uint32_t reserved1, std::uint32_t reserved2) {
    if (const char* log = std::getenv("VEXA_TEST_MPR_LOG")) {
        if (FILE* f = std::fopen(log, "w")) {
            std::fprintf(f, "%s %llu %u %u", provider,
                         static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(parent)),
                         reserved1, reserved2);
            std::fclose(f);
        }
    }
    return 0;
}

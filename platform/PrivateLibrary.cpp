#include "PrivateLibrary.h"

#include <sys/stat.h>

#include <filesystem>

#include "Directories.h"

namespace vexa {
namespace {

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

}  // namespace

std::vector<std::string> PrivateLibraryCandidates(const std::string& fileName,
                                                  const std::string& programPath) {
    namespace fs = std::filesystem;
    std::vector<std::string> candidates;
    if (!programPath.empty()) {
        const fs::path dir = fs::path(programPath).parent_path();
        // Relative to the program's directory, or absolute when so configured.
        const fs::path privateDir = dir / VEXA_PRIVATE_LIBRARY_DIR;
        candidates.push_back((privateDir / fileName).lexically_normal().string());
        // Where the installer puts them (<prefix>/lib/vexa-saver/), whatever
        // library directory this build was configured with.
        const std::string installed =
            (dir / "../lib/vexa-saver" / fileName).lexically_normal().string();
        if (installed != candidates.back()) candidates.push_back(installed);
        candidates.push_back((dir / fileName).string());
    }
    candidates.push_back(fileName);  // searched by the dynamic loader
    return candidates;
}

std::vector<std::string> PrivateLibraryCandidates(const std::string& fileName) {
    return PrivateLibraryCandidates(fileName, ProgramPath());
}

std::unique_ptr<SharedLibrary> LoadModule(const std::string& fileName, const char* interfaceSymbol,
                                          std::uint32_t interface, std::string& error) {
    const std::vector<std::string> candidates = PrivateLibraryCandidates(fileName);
    // A file that is there but does not load (a library it needs is
    // missing) is the one to tell about, not the places after it.
    std::string chosen = candidates.back();
    for (const std::string& path : candidates) {
        struct stat st {};
        if (path.find('/') != std::string::npos && stat(path.c_str(), &st) == 0) {
            chosen = path;
            break;
        }
    }
    auto module = std::make_unique<SharedLibrary>(chosen, SharedLibrary::Lifetime::UntilExit);
    if (module->IsLoaded()) {
        const auto reported = reinterpret_cast<std::uint32_t (*)()>(module->Symbol(interfaceSymbol));
        if (reported && reported() == interface) return module;
        error = chosen + " does not fit this program";
        return nullptr;
    }
    if (chosen.find('/') == std::string::npos) {
        error = fileName + " is missing";
        // Every folder looked in, the last one after "nor".
        for (std::size_t i = 0; i + 1 < candidates.size(); ++i)
            error += (i == 0 ? ": it is neither in " : i + 2 == candidates.size() ? " nor in " : ", ") +
                     DirectoryOf(candidates[i]);
    } else
        error = chosen + " cannot be loaded: " + module->Error();
    return nullptr;
}

}  // namespace vexa

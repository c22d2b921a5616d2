#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SharedLibrary.h"

// The saver's own shared objects (the sound library, and the modules only
// some modes load: the settings dialogs, the video writer) live in a private
// library directory, <libdir>/vexa-saver/, which the program finds relative
// to its own place so that an installed tree works below any prefix. The
// installer puts them in <prefix>/lib/vexa-saver/; in the build tree they sit
// beside the program.
namespace vexa {

// Where to look for `fileName`, for the program at `programPath`: the
// private library directory, the installer's (when another), then beside
// the program, then the dynamic loader's own path (the bare name).
std::vector<std::string> PrivateLibraryCandidates(const std::string& fileName,
                                                  const std::string& programPath);
// The same for the running program.
std::vector<std::string> PrivateLibraryCandidates(const std::string& fileName);

// Loads the module `fileName` of the running program for the rest of the
// process (the first candidate that exists; the dynamic loader's path when
// none does) and checks that its function `interfaceSymbol` returns
// `interface`: a module of another build is refused, not called. Null, with
// `error` saying why in a phrase ("<file> is missing: ...", "<path> cannot be
// loaded: <the loader's reason>", "<path> does not fit this program"),
// when it cannot be had.
std::unique_ptr<SharedLibrary> LoadModule(const std::string& fileName, const char* interfaceSymbol,
                                          std::uint32_t interface, std::string& error);

}  // namespace vexa

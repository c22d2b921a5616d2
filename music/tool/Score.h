// The score: a plain-text description of one piece (tempo, instruments as
// synthesiser settings, channels, patterns of notes, the order), compiled
// into a Module. The format is described in music/README.md.
#pragma once

#include <stdexcept>
#include <string>

#include "Module.h"

namespace vexa::music {

// A fault in a score, with the file and line it was found on.
class CScoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Module CompileScore(const std::string& text, const std::string& fileName);

}  // namespace vexa::music

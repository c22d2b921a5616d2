// The instrument synthesiser: every sample of the soundtrack is computed
// here from a handful of parameters, deterministically (own noise
// generator, no clock, no library randomness).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexa::music {

struct SynthResult {
    std::vector<std::int16_t> data;   // mono, or the left channel
    std::vector<std::int16_t> right;  // the right channel of a stereo sound; empty for mono
    double frequency = 0;  // pitch of the sample when played at its own rate; 0 = unpitched
    int rate = 44100;
    bool loop = false;
    std::uint32_t loopStart = 0, loopEnd = 0;
};

// Parameters as given in the score ("tone=0.4"); every kind documents and
// checks its own. `hz` is the pitch the sample is made at.
class CSynthParams {
public:
    explicit CSynthParams(std::map<std::string, std::string> values)
        : m_values(std::move(values)) {}
    double Number(const std::string& key, double fallback, double lo, double hi);
    std::string Text(const std::string& key, const std::string& fallback);
    // Names given but never asked for: a typing error in the score.
    std::vector<std::string> Unused() const;

private:
    std::map<std::string, std::string> m_values;
    std::map<std::string, bool> m_used;
};

// Kinds: pad, pluck, keys, bell, bass, lead, kick, snare, clap, hat, shaker,
// rim, noise.
// Throws std::runtime_error for an unknown kind or a bad parameter.
SynthResult Synthesise(const std::string& kind, double hz, CSynthParams& params);

}  // namespace vexa::music

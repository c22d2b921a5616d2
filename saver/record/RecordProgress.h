#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace vexa::record {

// The progress of a recording on standard error: on a terminal one line
// that updates in place (frames done, frames per second, time left); into a
// file or pipe a line every few seconds, so that logs stay readable.
class CRecordProgress {
public:
    using Clock = std::function<double()>;  // seconds, from any fixed start

    // `terminal` false: plain lines every `lineEvery` seconds.
    CRecordProgress(long totalFrames, std::FILE* out, bool terminal, Clock clock = {},
                    double lineEvery = 5.0);

    // On standard error, in place when it is a terminal.
    static CRecordProgress ForStandardError(long totalFrames);

    // After each frame: `done` frames of the total are recorded.
    void Update(long done);
    // The last line: how many frames, in how long. `stopped` when the
    // recording ended before its last frame.
    void Finish(long done, bool stopped = false);

    // The text of the line for `done` frames `elapsed` seconds after the start.
    std::string Line(long done, double elapsed) const;

private:
    void Write(const std::string& line, bool last);

    long m_total;
    std::FILE* m_out;
    bool m_terminal;
    Clock m_clock;
    double m_lineEvery;
    double m_start;
    double m_lastShown;
};

}  // namespace vexa::record

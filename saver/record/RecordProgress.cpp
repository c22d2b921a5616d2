/*
 * Formats and writes the progress of a recording. Update redraws at most every quarter second on a
 * terminal and every lineEvery seconds otherwise. Time comes from an injectable clock, so a fake
 * one can drive the output. Finish always writes a last line that ends in a newline.
 */
#include "RecordProgress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vexa::record {

namespace {

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rounds to whole seconds, and negative times count as 0: 125 gives "2:05" and 3725 gives
// "1:02:05".
std::string Duration(double seconds) {
    const long s = std::lround(std::max(seconds, 0.0));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Redraws of the line in place: often enough to look live, rarely enough
// to cost nothing.
constexpr double kRedrawEvery = 0.25;

}  // namespace

CRecordProgress::CRecordProgress(long totalFrames, std::FILE* out, bool terminal, Clock clock,
                                 double lineEvery)
    : m_total(totalFrames), m_out(out), m_terminal(terminal),
      m_clock(clock ? std::move(clock) : Clock(SteadySeconds)), m_lineEvery(lineEvery),
      m_start(m_clock()), m_lastShown(m_start) {}

CRecordProgress CRecordProgress::ForStandardError(long totalFrames) {
    // Whether standard error is a terminal decides between redrawing in place and plain lines.
    return CRecordProgress(totalFrames, stderr, isatty(STDERR_FILENO) == 1);
}

std::string CRecordProgress::Line(long done, double elapsed) const {
    char text[160];
    const double rate = elapsed > 0.0 ? done / elapsed : 0.0;
    // A total of 0 shows 100%. Example: 250 of 1000 frames after 10 s is 25%, at 25.0 frames/s,
    // with 750 / 25 = 30 s left, shown as "0:30".
    const int percent = m_total > 0 ? static_cast<int>(done * 100 / m_total) : 100;
    // Without a rate there is no estimate of the time left, so only the count is shown.
    if (done <= 0 || rate <= 0.0) {
        std::snprintf(text, sizeof text, "vexa-saver: recording %ld of %ld frames (%d%%)", done,
                      m_total, percent);
    } else {
        std::snprintf(text, sizeof text,
                      "vexa-saver: recording %ld of %ld frames (%d%%), %.1f frames/s, %s left",
                      done, m_total, percent, rate, Duration((m_total - done) / rate).c_str());
    }
    return text;
}

void CRecordProgress::Update(long done) {
    const double now = m_clock();
    // Quarter-second redraws on a terminal, otherwise m_lineEvery (5 s by default).
    if (now - m_lastShown < (m_terminal ? kRedrawEvery : m_lineEvery)) return;
    m_lastShown = now;
    Write(Line(done, now - m_start), false);
}

void CRecordProgress::Finish(long done, bool stopped) {
    const double elapsed = m_clock() - m_start;
    char text[160];
    if (stopped)
        std::snprintf(text, sizeof text, "vexa-saver: recording stopped after %ld of %ld frames",
                      done, m_total);
    else
        std::snprintf(text, sizeof text, "vexa-saver: recorded %ld frames in %s (%.1f frames/s)",
                      done, Duration(elapsed).c_str(), elapsed > 0.0 ? done / elapsed : 0.0);
    // Written whatever the interval; on a terminal it also ends the line.
    Write(text, true);
}

void CRecordProgress::Write(const std::string& line, bool last) {
    // With no stream, nothing is written.
    if (!m_out) return;
    if (m_terminal) {
        // Back to the start of the line, the new text, the rest of the old one cleared.
        std::fprintf(m_out, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
    } else {
        // Each line stands alone, so a log gets one complete line per update.
        std::fprintf(m_out, "%s\n", line.c_str());
    }
    // Flushed so that each line appears at once, even through a pipe or a file.
    std::fflush(m_out);
}

}  // namespace vexa::record

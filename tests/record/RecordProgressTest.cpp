// The progress line: in place on a terminal, a line every few seconds into
// a log, with frames done, frames per second and the time left.
#include <cstdio>

#include "RecordProgress.h"
#include "RecordTestSupport.h"

using namespace vexa::record;

namespace {

// Standard error stand-in that the test reads back, and a clock it sets.
class ProgressOutput {
public:
    // tmpfile gives an unnamed scratch file opened for update, so the progress output can be
    // written and then read back; the destructor closes it.
    ProgressOutput() : m_file(std::tmpfile()) {}
    ~ProgressOutput() { std::fclose(m_file); }
    std::FILE* File() { return m_file; }
    std::string Text() {
        // The flush pushes anything still buffered by stdio, and the rewind moves back to byte 0,
        // so the read sees everything written so far.
        std::fflush(m_file);
        std::rewind(m_file);
        std::string text;
        for (int c; (c = std::fgetc(m_file)) != EOF;) text.push_back(char(c));
        return text;
    }
    double now = 100.0;
    CRecordProgress::Clock Clock() {
        // The lambda reads now on each call, so moving now forward moves the recorder's clock; it
        // captures this, so the ProgressOutput must outlive the CRecordProgress.
        return [this] { return now; };
    }

private:
    std::FILE* m_file;
};

TEST(RecordProgress, LineTellsFramesRateAndTimeLeft) {
    ProgressOutput out;
    const CRecordProgress p(300, out.File(), false, out.Clock());
    const struct {
        long done;
        double elapsed;
        std::string line;
    } cases[] = {
        {0, 0.0, "vexa-saver: recording 0 of 300 frames (0%)"},
        {100, 10.0, "vexa-saver: recording 100 of 300 frames (33%), 10.0 frames/s, 0:20 left"},
        {30, 45.0, "vexa-saver: recording 30 of 300 frames (10%), 0.7 frames/s, 6:45 left"},
        {1, 20.0, "vexa-saver: recording 1 of 300 frames (0%), 0.1 frames/s, 1:39:40 left"},
    };
    // Percent is truncated and time left is frames left divided by the rate: 30 frames in 45 s is
    // 0.67 frames/s, shown as 0.7, and 270 left take 405 s, shown as 6:45; 1 frame in 20 s leaves
    // 5980 s, shown as 1:39:40; 0 frames show no rate.
    for (const auto& c : cases) EXPECT_EQ(p.Line(c.done, c.elapsed), c.line);
}

TEST(RecordProgress, TerminalLineUpdatesInPlaceAndEndsWithANewline) {
    ProgressOutput out;
    CRecordProgress p(300, out.File(), true, out.Clock());
    out.now += 0.1;
    p.Update(3);  // too soon after the start to redraw
    EXPECT_EQ(out.Text(), "");
    out.now += 0.9;
    // One second in, 30 frames give 30.0 frames/s and 270 left take 9 s; each redraw starts with a
    // carriage return and ends by erasing the rest of the line.
    p.Update(30);
    out.now += 1.0;
    p.Update(60);
    out.now += 1.0;
    p.Finish(90, true);
    EXPECT_EQ(out.Text(),
              "\rvexa-saver: recording 30 of 300 frames (10%), 30.0 frames/s, 0:09 left\033[K"
              "\rvexa-saver: recording 60 of 300 frames (20%), 30.0 frames/s, 0:08 left\033[K"
              "\rvexa-saver: recording stopped after 90 of 300 frames\033[K\n");
}

TEST(RecordProgress, LogGetsALineEveryFewSeconds) {
    ProgressOutput out;
    CRecordProgress p(240, out.File(), false, out.Clock(), 5.0);
    for (long frame = 1; frame <= 240; ++frame) {
        // 0.125 is exact in binary, so the elapsed time hits each 5 s mark exactly, every 40
        // frames.
        out.now += 0.125;  // 8 frames a second
        p.Update(frame);
    }
    // With no second argument, Finish writes the summary line: 240 frames in 30 s.
    p.Finish(240);
    EXPECT_EQ(out.Text(),
              "vexa-saver: recording 40 of 240 frames (16%), 8.0 frames/s, 0:25 left\n"
              "vexa-saver: recording 80 of 240 frames (33%), 8.0 frames/s, 0:20 left\n"
              "vexa-saver: recording 120 of 240 frames (50%), 8.0 frames/s, 0:15 left\n"
              "vexa-saver: recording 160 of 240 frames (66%), 8.0 frames/s, 0:10 left\n"
              "vexa-saver: recording 200 of 240 frames (83%), 8.0 frames/s, 0:05 left\n"
              "vexa-saver: recording 240 of 240 frames (100%), 8.0 frames/s, 0:00 left\n"
              "vexa-saver: recorded 240 frames in 0:30 (8.0 frames/s)\n");
}

}  // namespace

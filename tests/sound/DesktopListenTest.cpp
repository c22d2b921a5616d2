// The sound library's ear on the desktop: what a private PulseAudio server
// plays is heard through the default output's monitor, the other programs'
// streams are seen, and a missing or mute server costs the caller nothing.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "OpenALSound.h"
#include "PulseServer.h"
#include "TestSupport.h"

using namespace vexa::sound;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

ListenStatus StatusOf(ISoundLibrary& lib, Channel listener) {
    ListenStatus status;
    EXPECT_TRUE(lib.ListenGetStatus(listener, status));
    return status;
}

// Two seconds of a 440 Hz tone at a quarter of full scale, then silence.
void WriteTone(const fs::path& path, double toneSeconds, double silenceSeconds) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const int frames = int((toneSeconds + silenceSeconds) * 44100);
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (int i = 0; i < int(toneSeconds * 44100); ++i)
        samples[2 * i] = samples[2 * i + 1] =
            std::int16_t(std::lround(8192.0 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0)));
    sf_writef_short(f, samples.data(), frames);
    sf_close(f);
}

int Peak(const std::vector<std::int16_t>& samples, int count) {
    int peak = 0;
    for (int i = 0; i < count; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

}  // namespace

// Nothing to connect to, or a server that takes the connection and never
// answers: the listener says so (or keeps connecting) without holding up
// the caller, and it closes at once.
TEST(DesktopListen, AMissingOrMuteServerHoldsNothingUp) {
    TempDir dir;
    const fs::path mute = dir.path() / "mute";
    CMuteServer server(mute);
    ASSERT_TRUE(server.IsOpen());

    for (const bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "mute server" : "no server");
        ScopedEnv address("PULSE_SERVER",
                         "unix:" + (answers ? mute : dir.path() / "none").string());
        COpenALSound lib;
        const auto opened = Clock::now();
        const Channel listener = lib.ListenOpen(44100, 2, -60.0f);
        ASSERT_NE(listener, 0u);
        EXPECT_LT(Clock::now() - opened, std::chrono::milliseconds(200));
        EXPECT_EQ(lib.ListenOpen(44100, 2, -60.0f), 0u) << "one listener at a time";
        std::int16_t samples[1102] = {};
        if (!answers) {
            ASSERT_TRUE(WaitFor(
                [&] { return StatusOf(lib, listener).state == ListenState::Failed; }, 10));
            EXPECT_STREQ(StatusOf(lib, listener).reason, "no sound server (Connection refused)");
            EXPECT_FALSE(lib.ChannelIsActive(listener));
        } else {
            // Once the connection waits on the server's side, unanswered.
            ASSERT_TRUE(WaitFor([&] { return server.Waiting(); }, 10));
            EXPECT_EQ(StatusOf(lib, listener).state, ListenState::Connecting);
            EXPECT_TRUE(lib.ChannelIsActive(listener));
        }
        EXPECT_EQ(lib.ChannelGetData(listener, samples, sizeof samples), 0);
        const auto closing = Clock::now();
        EXPECT_TRUE(lib.ListenClose(listener));
        EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(500));
        EXPECT_FALSE(lib.ListenClose(listener));
    }
}

// A tone played by another program is heard at its own loudness, and its
// stream is seen playing; once it ends, the output is quiet and nothing
// plays. With the capture off, nothing is heard and only streams are seen.
TEST(DesktopListen, HearsWhatAnotherProgramPlays) {
    if (const std::string missing = CTestPulseServer::Missing(); !missing.empty())
        GTEST_SKIP() << missing;
    TempDir dir;
    CTestPulseServer::GiveToUser(dir.path());
    CTestPulseServer server;
    ASSERT_TRUE(server.Start(dir.path() / "pulse")) << ReadFile(dir.path() / "pulse/server.log");
    const fs::path tone = dir.path() / "pulse" / "tone.wav";
    WriteTone(tone, 2.0, 0.5);
    CTestPulseServer::GiveToUser(tone);

    ScopedEnv address("PULSE_SERVER", server.Address());
    COpenALSound lib;
    const Channel listener = lib.ListenOpen(44100, 2, -60.0f);
    ASSERT_NE(listener, 0u);
    ASSERT_TRUE(WaitFor([&] { return StatusOf(lib, listener).state == ListenState::Ready; }, 10))
        << StatusOf(lib, listener).reason;
    EXPECT_EQ(StatusOf(lib, listener).othersPlaying, 0);
    ASSERT_TRUE(WaitFor([&] { return StatusOf(lib, listener).quietSeconds > 0.2; }, 10));

    const pid_t player = server.Play(tone);
    ASSERT_GT(player, 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            const ListenStatus s = StatusOf(lib, listener);
            return s.othersPlaying == 1 && s.signalSeconds >= 0.5;
        },
        10));
    EXPECT_EQ(StatusOf(lib, listener).othersStarted, 1u);
    EXPECT_EQ(StatusOf(lib, listener).quietSeconds, 0.0);
    // The samples captured last: about 12.5 ms of the tone, at its level.
    std::vector<std::int16_t> samples(1102);
    ASSERT_EQ(lib.ChannelGetData(listener, samples.data(), 2205), 2204);
    EXPECT_NEAR(Peak(samples, 1102), 8192, 8192 * 0.05);
    EXPECT_TRUE(lib.ChannelIsActive(listener));

    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 20));
    ASSERT_TRUE(WaitFor(
        [&] {
            const ListenStatus s = StatusOf(lib, listener);
            return s.othersPlaying == 0 && s.quietSeconds > 0.3;
        },
        10));
    EXPECT_EQ(StatusOf(lib, listener).signalSeconds, 0.0);
    EXPECT_EQ(StatusOf(lib, listener).othersStarted, 1u);

    // Capture off: the next stream is seen, nothing is heard.
    ASSERT_TRUE(lib.ListenCapture(listener, false));
    const pid_t again = server.Play(tone);
    ASSERT_TRUE(WaitFor([&] { return StatusOf(lib, listener).othersPlaying == 1; }, 10));
    EXPECT_EQ(StatusOf(lib, listener).othersStarted, 2u);
    EXPECT_EQ(lib.ChannelGetData(listener, samples.data(), 2205), 0);
    EXPECT_EQ(StatusOf(lib, listener).signalSeconds, 0.0);
    EXPECT_EQ(StatusOf(lib, listener).quietSeconds, 0.0);
    // And on again: heard from then on.
    ASSERT_TRUE(lib.ListenCapture(listener, true));
    ASSERT_TRUE(WaitFor([&] { return lib.ChannelGetData(listener, samples.data(), 2205) > 0; },
                        10));
    ASSERT_TRUE(WaitFor([&] { return waitpid(again, &status, WNOHANG) == again; }, 20));
    EXPECT_TRUE(lib.ListenClose(listener));
}

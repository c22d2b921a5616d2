// Following the desktop's sound: the rule that decides between the desktop
// and the show's own music, and the sound start-up around it, against a
// fake sound library whose listener answers as each case says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopListener.h"
#include "FakeSoundLibrary.h"
#include "MessageLines.h"
#include "ShowConfig.h"
#include "ShowSound.h"

using Strings = std::vector<std::string>;
using vexa::sound::ListenState;
using vexa::sound::ListenStatus;
using Change = CListenRule::Change;
using Source = CListenRule::Source;

namespace {

// Builds a listener status from its state, the count of other streams playing and started, and the
// seconds of signal and of quiet it has heard; the defaults give a status with nothing playing and
// nothing measured.
ListenStatus Status(ListenState state, int playing = 0, std::uint32_t started = 0,
                    double signal = 0.0, double quiet = 0.0) {
    ListenStatus s;
    s.state = state;
    s.othersPlaying = playing;
    s.othersStarted = started;
    s.signalSeconds = signal;
    s.quietSeconds = quiet;
    return s;
}

// Short names for the three listener states that the cases below use.
constexpr ListenState kConnecting = ListenState::Connecting;
constexpr ListenState kReady = ListenState::Ready;
constexpr ListenState kFailed = ListenState::Failed;

// One look at the listener: when, what it says, what the rule makes of it.
struct Look {
    // Seconds passed to Step, on the same clock as the 0.0 the rule is built with.
    double at;
    ListenStatus status;
    // What Step must return for this look.
    Change change;
    // What Current must report once Step has run.
    Source after;
};

}  // namespace

TEST(ListenRule, DecidesBetweenTheDesktopAndTheShowsOwnMusic) {
    const struct Case {
        const char* name;
        // Passed first to the rule; in the one case that sets it, fifty seconds of quiet leave the
        // desktop in place, and only a failed capture ends it.
        bool always;
        std::vector<Look> looks;
    } cases[] = {
        {"listening always: from the server's answer on",
         true,
         {{0.1, Status(kConnecting), Change::Stay, Source::Deciding},
          {0.2, Status(kReady, 0, 0, 0.0, 0.0), Change::Listen, Source::Desktop},
          // Quiet never ends it; only a capture that fails does.
          {60.0, Status(kReady, 0, 0, 0.0, 50.0), Change::Stay, Source::Desktop},
          {61.0, Status(kFailed), Change::GiveUp, Source::GivenUp},
          {62.0, Status(kReady, 1), Change::Stay, Source::GivenUp}}},
        {"a server that never answers is given up after 3 s",
         true,
         {{2.99, Status(kConnecting), Change::Stay, Source::Deciding},
          {3.0, Status(kConnecting), Change::GiveUp, Source::GivenUp}}},
        {"no server", false, {{0.0, Status(kFailed), Change::GiveUp, Source::GivenUp}}},
        {"a stream plays at the start",
         false,
         {{0.1, Status(kReady, 1, 1), Change::Listen, Source::Desktop}}},
        {"signal for half a second at the start",
         false,
         {{0.1, Status(kReady, 0, 0, 0.2), Change::Stay, Source::Deciding},
          {0.4, Status(kReady, 0, 0, 0.49), Change::Stay, Source::Deciding},
          {0.5, Status(kReady, 0, 0, 0.5), Change::Listen, Source::Desktop}}},
        {"half a second of quiet at the start",
         false,
         {{0.1, Status(kReady, 0, 0, 0.0, 0.1), Change::Stay, Source::Deciding},
          {0.5, Status(kReady, 0, 0, 0.0, 0.5), Change::Play, Source::Playlist}}},
        {"only snatches of signal: its own music 2 s after the answer",
         false,
         {{1.0, Status(kReady, 0, 0, 0.1), Change::Stay, Source::Deciding},
          {2.0, Status(kReady, 0, 0, 0.0, 0.3), Change::Stay, Source::Deciding},
          {2.99, Status(kReady, 0, 0, 0.2), Change::Stay, Source::Deciding},
          {3.0, Status(kReady, 0, 0, 0.0, 0.1), Change::Play, Source::Playlist}}},
        {"ten seconds of quiet give the show its own music",
         false,
         {{0.1, Status(kReady, 1, 1), Change::Listen, Source::Desktop},
          {5.0, Status(kReady, 0, 1, 0.0, 9.99), Change::Stay, Source::Desktop},
          {5.1, Status(kReady, 0, 1, 0.0, 10.0), Change::Play, Source::Playlist}}},
        {"a stream that keeps playing silently does not take the show back",
         false,
         {{0.1, Status(kReady, 1, 1), Change::Listen, Source::Desktop},
          {10.1, Status(kReady, 1, 1, 0.0, 10.0), Change::Play, Source::Playlist},
          {30.0, Status(kReady, 1, 1), Change::Stay, Source::Playlist}}},
        {"a stream that begins to play takes it back after half a second",
         false,
         {{0.5, Status(kReady, 0, 0, 0.0, 0.5), Change::Play, Source::Playlist},
          {5.0, Status(kReady, 1, 1), Change::Stay, Source::Playlist},
          {5.49, Status(kReady, 1, 1), Change::Stay, Source::Playlist},
          {5.5, Status(kReady, 1, 1), Change::Listen, Source::Desktop}}},
        {"one that stops within half a second does not",
         false,
         {{0.5, Status(kReady, 0, 0, 0.0, 0.5), Change::Play, Source::Playlist},
          {5.0, Status(kReady, 1, 1), Change::Stay, Source::Playlist},
          {5.3, Status(kReady, 0, 1), Change::Stay, Source::Playlist},
          {6.0, Status(kReady, 0, 1), Change::Stay, Source::Playlist}}},
        {"the silent stream's neighbour begins: the desktop again",
         false,
         {{0.1, Status(kReady, 1, 1), Change::Listen, Source::Desktop},
          {10.1, Status(kReady, 1, 1, 0.0, 10.0), Change::Play, Source::Playlist},
          {20.0, Status(kReady, 2, 2), Change::Stay, Source::Playlist},
          {20.5, Status(kReady, 2, 2), Change::Listen, Source::Desktop}}},
        {"the server going away while the show plays its own",
         false,
         {{0.5, Status(kReady, 0, 0, 0.0, 0.5), Change::Play, Source::Playlist},
          {9.0, Status(kFailed), Change::GiveUp, Source::GivenUp}}},
    };
    // A fresh rule for each case keeps the cases apart, while the looks within a case build on
    // each other in order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases' 3 s and half-second limits count from this 0.0: "never answers" still waits
        // at 2.99 and gives up at 3.0.
        CListenRule rule(c.always, 0.0);
        for (const Look& look : c.looks) {
            SCOPED_TRACE(look.at);
            // Both the change and the source after it are checked at each look, so a right change
            // that leaves the wrong source is still caught.
            EXPECT_EQ(rule.Step(look.status, look.at), look.change);
            EXPECT_EQ(rule.Current(), look.after);
        }
    }
}

namespace {

// The clock the show reads, set by hand before each step, so that half-second and ten-second
// limits fall exactly on the times the test chooses.
double g_now = 0.0;
double TestNow() { return g_now; }

// SysLife 3 gives a speed factor of 1.5, which the level checks below use; the playlist holds one
// module.
ShowConfig Listening(int sound) {
    ShowConfig c;
    c.Sound = sound;
    c.SysLife = 3;
    c.Playlist = {"a.xm"};
    return c;
}

}  // namespace

// The device opens only once the show knows it plays its own music; while
// it follows the desktop it plays nothing, its music waits where it was,
// and the level is the desktop's, by the same measure as a stream's.
TEST(ShowSoundListening, FollowsTheDesktopThenItsOwnMusicThenTheDesktop) {
    CFakeSoundLibrary lib;
    // Without this the fake would refuse to listen; with it, StartWith opens the listener first.
    lib.canListen = true;
    // The track stays active for a thousand polls, so it never ends during the test.
    lib.tracks["a.xm"].activePolls = 1000;
    lib.desktop.assign(1102, 0);
    // 1102 samples of alternating ±3000, which is all a 2205-byte request can carry.
    for (int i = 0; i < 1102; ++i) lib.desktop[i] = static_cast<std::int16_t>(i % 2 ? -3000 : 3000);
    CShowSound sound;
    sound.SetClock(TestNow);
    g_now = 100.0;
    // Only the listener opens here, with no device Init, and the source stays Deciding until the
    // rule decides.
    sound.StartWith(&lib, lib.version, Listening(1), {});
    EXPECT_EQ(lib.Take(), (Strings{"ListenOpen(44100,2,-60)"}));
    EXPECT_EQ(sound.CurrentSource(), CShowSound::Source::Deciding);

    // Still connecting: the rule keeps deciding, yet the step already reads desktop data through
    // listener handle 1000 and reports its level.
    lib.listen = Status(kConnecting);
    g_now = 100.1;
    MusicLevel level = sound.MusicStep();
    // 1102 × 3000 = 3,306,000 over 6,615,000 gives about 0.4998, the same divisor as a stream's
    // level.
    const float desktopLevel = float(1102 * 3000.0f / 6615000.0);
    EXPECT_FLOAT_EQ(level.level, desktopLevel);
    EXPECT_EQ(lib.Take(), (Strings{"ChannelGetData(1000,2205)"})) << "no device yet";

    // A stream already playing sends the rule to the desktop at once, which turns capture on
    // before the data is read.
    lib.listen = Status(kReady, 1, 1);
    g_now = 100.2;
    level = sound.MusicStep();
    EXPECT_EQ(sound.CurrentSource(), CShowSound::Source::Desktop);
    EXPECT_TRUE(level.measured);
    EXPECT_FLOAT_EQ(level.level, desktopLevel);
    // Emission is the level cubed × 0.6 × 1.7; speed is level × 1.5 + 0.7, giving about 1.4497.
    EXPECT_FLOAT_EQ(level.emission, float(desktopLevel * desktopLevel * desktopLevel * 0.6 * 1.7));
    EXPECT_FLOAT_EQ(level.speed, float(desktopLevel * 1.5 + 0.7));
    EXPECT_EQ(lib.Take(), (Strings{"ListenCapture(1000,1)", "ChannelGetData(1000,2205)"}));

    // Ten seconds of quiet: the show's own music, the capture off.
    lib.listen = Status(kReady, 0, 1, 0.0, 10.0);
    // Ten seconds of quiet: capture goes off first, then the device starts and the track loads and
    // plays on channel 1.
    g_now = 110.2;
    sound.MusicStep();
    EXPECT_EQ(sound.CurrentSource(), CShowSound::Source::Playlist);
    EXPECT_FALSE(lib.capturing);
    EXPECT_EQ(lib.Take(), (Strings{"ListenCapture(1000,0)", "Init(44100,0)", "Start",
                                   "SetVolume(50)", "MusicLoad(a.xm,0x12)",
                                   "ChannelWaitOpen(1,8)", "ChannelPlay(1)"}));
    // The fake channel's position is what the show will keep when it hands back to the desktop.
    lib.opened[0].position = 42.5;
    // One more frame while the track plays; its log is dropped.
    sound.MusicStep();
    lib.Take();

    // A stream begins and plays on: the desktop again, after half a second.
    lib.listen = Status(kReady, 1, 2);
    // At 120.0 the new stream only starts the half-second wait, so the playlist still plays.
    g_now = 120.0;
    sound.MusicStep();
    EXPECT_EQ(sound.CurrentSource(), CShowSound::Source::Playlist);
    lib.Take();
    // Half a second later the device stops and is freed before capture resumes.
    g_now = 120.5;
    sound.MusicStep();
    EXPECT_EQ(sound.CurrentSource(), CShowSound::Source::Desktop);
    EXPECT_EQ(lib.Take(), (Strings{"Stop", "Free", "ListenCapture(1000,1)",
                                   "ChannelGetData(1000,2205)"}));

    // Back to its own music: the track carries on where it stopped.
    lib.listen = Status(kReady, 0, 2, 0.0, 10.0);
    // The track reloads on channel 2, the fake's next handle, and is moved to the kept 42.5 s
    // before it plays.
    g_now = 131.0;
    sound.MusicStep();
    EXPECT_EQ(lib.Take(),
              (Strings{"ListenCapture(1000,0)", "Init(44100,0)", "Start", "SetVolume(50)",
                       "MusicLoad(a.xm,0x12)", "ChannelSetPosition(2,42.5,1000)",
                       "ChannelWaitOpen(2,8)", "ChannelPlay(2)"}));
    // Stop closes the listener before stopping and freeing the device.
    sound.Stop();
    EXPECT_EQ(lib.Take(), (Strings{"ListenClose(1000)", "Stop", "Free"}));
}

// No capture possible: the playlist plays at once; a word on standard
// error when listening was asked for, none when it was only allowed.
TEST(ShowSoundListening, FallsBackToThePlaylist) {
    // Each case starts a show whose listening cannot work and checks the standard-error notes it
    // writes and the playlist it falls back to.
    const struct Case {
        const char* name;
        int sound;
        std::uint32_t version;
        bool canListen;
        ListenStatus status;
        Strings notes;
    } cases[] = {
        {"asked, no server", 3, vexa::sound::kVersion, true, [] {
             ListenStatus s = Status(kFailed);
             std::snprintf(s.reason, sizeof s.reason, "no sound server (Connection refused)");
             return s;
         }(),
         {"Can't listen to the desktop: no sound server (Connection refused); playing the "
          "playlist."}},
        {"asked, the server never answers", 3, vexa::sound::kVersion, true, Status(kConnecting),
         {"Can't listen to the desktop: the sound server does not answer; playing the "
          "playlist."}},
        {"asked, a library that cannot listen", 3, 0x01010000, true, Status(kReady),
         {"Can't listen to the desktop: the sound library is too old; playing the playlist."}},
        {"allowed, no server", 1, vexa::sound::kVersion, true, Status(kFailed), {}},
        {"allowed, never answers", 1, vexa::sound::kVersion, true, Status(kConnecting), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSoundLibrary lib;
        lib.canListen = c.canListen;
        lib.listen = c.status;
        lib.tracks["a.xm"].activePolls = 1000;
        CShowSound sound;
        sound.SetClock(TestNow);
        g_now = 5.0;
        // The start and the frames both run inside Messages, so notes written by either are
        // caught.
        const Strings notes = Messages([&] {
            sound.StartWith(&lib, c.version, Listening(c.sound), {});
            // Five frames, moving the clock from 6.0 to 10.0.
            for (int frame = 0; frame < 5; ++frame) {
                g_now += 1.0;
                sound.MusicStep();
            }
        });
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(sound.CurrentSource(), CShowSound::Source::Playlist);
        EXPECT_EQ(sound.Mode(), 1);
        EXPECT_EQ(lib.listener, 0u) << "the listener stays open";
        EXPECT_EQ(lib.Loaded(), Strings{"a.xm"});
    }
}

// A recording stays the same on every run: it never listens, and the
// music "Listen to the desktop" records the playlist. Sound off listens
// to nothing either; a listener that is already taken leaves the playlist.
TEST(ShowSoundListening, NeverInARecordingOrWithSoundOff) {
    // For a recording (the true passed to StartWith), both allowed and asked listening start
    // recording with no ListenOpen call and play the playlist.
    for (const int music : {1, 3}) {
        CFakeSoundLibrary lib;
        lib.canListen = true;
        CShowSound sound;
        sound.StartWith(&lib, lib.version, Listening(music), {true});
        EXPECT_EQ(lib.Take(),
                  (Strings{"InitRecording(44100,0,no file)", "Start", "SetVolume(50)"}));
        EXPECT_EQ(sound.CurrentSource(), CShowSound::Source::Playlist);
    }
    CFakeSoundLibrary lib;
    lib.canListen = true;
    CShowSound off;
    // Sound 0 makes no library call at all, and the source is Silent.
    off.StartWith(&lib, lib.version, Listening(0), {});
    EXPECT_TRUE(lib.Take().empty());
    EXPECT_EQ(off.CurrentSource(), CShowSound::Source::Silent);

    // Mode 2 with ListenWhenPlaying off opens no listener; the first call is a plain Init. The
    // same fake is reused, its log already emptied by the Take above.
    ShowConfig never = Listening(2);
    never.ListenWhenPlaying = false;
    CShowSound plain;
    plain.StartWith(&lib, lib.version, never, {});
    EXPECT_EQ(lib.Take()[0], "Init(44100,4)");
}

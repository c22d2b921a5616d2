#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "FakeSoundLibrary.h"
#include "ShowConfig.h"
#include "ShowSound.h"
#include "SoundLoader.h"

using Strings = std::vector<std::string>;

namespace {

// The messages written while `f` runs (VEXA_MESSAGES=stderr: one line each).
template <class F>
Strings Messages(F f) {
    setenv("VEXA_MESSAGES", "stderr", 1);
    testing::internal::CaptureStderr();
    f();
    std::istringstream text(testing::internal::GetCapturedStderr());
    Strings lines;
    for (std::string line; std::getline(text, line);)
        if (line.rfind("Vexa Saver: ", 0) == 0) lines.push_back(line.substr(12));
    return lines;
}

const std::string kWrongVersion = "Sound library libvexa-sound.so has wrong version: sound disabled.";
const std::string kNo3D =
    "No 3D sound on this sound device: the music plays without it. Choose \"Enable\" for Music "
    "in the Play List settings (vexa-saver /c) to play it so from the start.";
const std::string kNoSound =
    "No sound device: the show plays without music. Check that a sound device is connected and "
    "the desktop's sound works, or choose \"Disable\" for Music in the Play List settings "
    "(vexa-saver /c).";

}  // namespace

// The start-up order: version, 3D device, plain device, start, volume; each
// failure steps down with its message, and a device that opens for nothing
// is told once, as no device. A live show keeps the text as its notice.
TEST(SoundStartup, FallsBackFrom3DToPlainToOff) {
    struct Case {
        const char* name;
        std::uint32_t version;
        bool haveLibrary;
        int sound, bits, channels;
        bool init3D, initPlain, start;
        Strings calls;
        Strings messages;
        int soundAfter;
    } cases[] = {
        {"old library", 0x00070000, true, 1, 16, 2, true, true, true, {}, {kWrongVersion}, 0},
        {"old library, sound off", 0x00079999, true, 0, 16, 2, true, true, true, {}, {}, 0},
        {"no library", 0, false, 2, 16, 2, true, true, true, {}, {kWrongVersion}, 0},
        {"3D", 0x00080000, true, 2, 16, 2, true, true, true,
         {"Init(44100,4)", "Set3DAlgorithm(2)", "Set3DFactors(0.03,1,1)", "Start", "SetVolume(50)"},
         {}, 2},
        {"3D refused, 8-bit mono", 0x01000000, true, 2, 8, 1, false, true, true,
         {"Init(44100,7)", "Init(44100,3)", "Start", "SetVolume(50)"}, {kNo3D}, 1},
        {"nothing opens", 0x01000000, true, 2, 16, 2, false, false, true,
         {"Init(44100,4)", "Init(44100,0)"}, {kNoSound}, 0},
        {"plain refused", 0x01000000, true, 1, 16, 2, true, false, true, {"Init(44100,0)"},
         {kNoSound}, 0},
        {"start fails", 0x01000000, true, 1, 16, 2, true, true, false,
         {"Init(44100,0)", "Start", "Free"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSoundLibrary lib;
        lib.version = c.version;
        lib.init3D = c.init3D;
        lib.initPlain = c.initPlain;
        lib.start = c.start;
        ShowConfig settings;
        settings.Sound = c.sound;
        settings.SoundBits = c.bits;
        settings.SoundChannels = c.channels;
        CShowSound sound;
        const Strings messages = Messages([&] {
            sound.StartWith(c.haveLibrary ? &lib : nullptr, lib.version, settings, {});
        });
        EXPECT_EQ(lib.log, c.calls);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(sound.Mode(), c.soundAfter);
        EXPECT_EQ(sound.Notice().empty(), c.messages.empty()) << sound.Notice();
    }
}

// A recording has no picture to show a notice in: its message is a message.
TEST(SoundStartup, ARecordingReportsANoticeAsAMessage) {
    CFakeSoundLibrary lib;
    lib.initPlain = false;
    ShowConfig settings;
    settings.Sound = 1;
    CShowSound sound;
    const Strings messages =
        Messages([&] { sound.StartWith(&lib, lib.version, settings, {true}); });
    EXPECT_EQ(messages, Strings{kNoSound});
    EXPECT_EQ(sound.Notice(), "");
    EXPECT_EQ(sound.Mode(), 0);
}

// Recording opens the recording device without a file and hands over each
// frame's samples; the tear-down stops and frees the device, and the music
// stops with it. A library too old to hand samples over records no sound.
TEST(SoundStartup, RecordingAndTearDown) {
    CFakeSoundLibrary lib;
    ShowConfig settings;
    settings.Sound = 1;
    settings.SoundVolume = 100;
    settings.Playlist = {"a.xm"};
    CShowSound sound;
    sound.StartWith(&lib, lib.version, settings, {true});
    EXPECT_EQ(lib.Take(), (Strings{"InitRecording(44100,0,no file)", "Start", "SetVolume(100)"}));
    ASSERT_TRUE(sound.Recorded().has_value());
    EXPECT_EQ(sound.Recorded()->rate, 44100);
    EXPECT_EQ(sound.Recorded()->channels, 2);
    EXPECT_EQ(sound.Recorded()->bits, 16);
    sound.MusicStep();
    EXPECT_EQ(sound.RenderRecorded(1.0 / 30.0).size(), 1470u * 2);
    EXPECT_EQ(lib.Take(), (Strings{"MusicLoad(a.xm,0x12)", "ChannelWaitOpen(1,8)",
                                   "ChannelPlay(1)", "RenderRecordingSamples(0.0333333)"}));
    sound.Stop();
    EXPECT_EQ(lib.Take(), (Strings{"Stop", "Free"}));
    EXPECT_EQ(sound.Player().Music(), 0u);
    EXPECT_EQ(sound.Player().Playing(), false);
    sound.MusicStep();
    EXPECT_TRUE(sound.RenderRecorded(1.0 / 30.0).empty());
    EXPECT_FALSE(sound.Recorded().has_value());
    EXPECT_TRUE(lib.log.empty());

    CShowSound old;
    EXPECT_EQ(Messages([&] { old.StartWith(&lib, vexa::sound::kSamplesVersion - 1, settings, {true}); }),
              Strings{kWrongVersion});
    EXPECT_EQ(old.Mode(), 0);
    EXPECT_FALSE(old.Recorded().has_value());
    EXPECT_TRUE(lib.Take().empty());
}

// A plain device renders nothing off line; with sound off nothing is
// opened, measured or torn down, and the stored settings are never touched.
TEST(SoundStartup, PlainDeviceRendersNothingAndSoundOffTearsDownNothing) {
    CFakeSoundLibrary lib;
    ShowConfig settings;
    settings.Sound = 1;
    CShowSound sound;
    sound.StartWith(&lib, lib.version, settings, {});
    lib.Take();
    sound.RenderRecorded(0.5);
    EXPECT_TRUE(lib.log.empty());

    settings.Sound = 0;
    CShowSound off;
    off.StartWith(&lib, lib.version, settings, {});
    EXPECT_FALSE(off.MusicStep().measured);
    off.Stop();
    EXPECT_TRUE(lib.log.empty());
}

// Installed, the library is in the private library directory; in the build
// tree it is beside the program.
TEST(SoundLoader, LooksInThePrivateLibraryDirectoryThenBesideTheProgram) {
    const std::string prefix = "/opt/vexa/";
    const Strings installed =
        SoundLibraryCandidates(prefix + INSTALL_BINDIR + "/vexa-saver");
    // The installer's place, lib/vexa-saver/, unless that is the configured one.
    const std::string installers = prefix + "lib/vexa-saver/libvexa-sound.so";
    const bool same = std::string(INSTALL_PRIVATE_LIBDIR) == "lib/vexa-saver";
    ASSERT_EQ(installed.size(), same ? 3u : 4u);
    EXPECT_EQ(installed[0], prefix + INSTALL_PRIVATE_LIBDIR + "/libvexa-sound.so");
    EXPECT_EQ(installed[same ? 0 : 1], installers);
    EXPECT_EQ(installed[installed.size() - 2], prefix + INSTALL_BINDIR + "/libvexa-sound.so");
    EXPECT_EQ(installed.back(), "libvexa-sound.so");

    const Strings running = SoundLibraryCandidates();
    ASSERT_GE(running.size(), 3u);
    EXPECT_EQ(running[running.size() - 2], std::string(TEST_PROGRAM_DIR) + "/libvexa-sound.so");
}

TEST(SoundLoader, TakesTheFirstLibraryThatLoads) {
    LoadedSoundLibrary real = LoadSoundLibrary({"/nonexistent/libvexa-sound.so", SOUND_LIBRARY});
    ASSERT_NE(real.library, nullptr);
    EXPECT_GE(real.version, kMinimumSoundVersion);
    EXPECT_EQ(real.library->GetVersion(), real.version);

    // An old library is not asked for its interface (it would abort).
    LoadedSoundLibrary old = LoadSoundLibrary({OLD_SOUND_LIBRARY, SOUND_LIBRARY});
    EXPECT_EQ(old.version, 0x00070000u);
    EXPECT_EQ(old.library, nullptr);

    // A library without the entry points, and none at all, read as version 0.
    for (const char* name : {"libm.so.6", "/nonexistent/libvexa-sound.so"}) {
        LoadedSoundLibrary none = LoadSoundLibrary({name});
        EXPECT_EQ(none.version, 0u) << name;
        EXPECT_EQ(none.library, nullptr) << name;
    }
}

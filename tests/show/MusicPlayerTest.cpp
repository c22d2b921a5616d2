#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "FakeSoundLibrary.h"
#include "MusicPlayer.h"
#include "ParticleSystem.h"
#include "Random.h"
#include "Show.h"
#include "ShowConfig.h"

using vexa::sound::OpenState;
using Strings = std::vector<std::string>;

TEST(MusicPlayerPath, ModulesByExtensionWhateverTheCase) {
    for (const char* module : {"a.xm", "A.XM", "dir/b.Mod", "c.s3m", "d.IT", "e.mtm", "/x/f.mO3",
                               ".xm", "song.mp3.xm"})
        EXPECT_TRUE(CMusicPlayer::IsModulePath(module)) << module;
    for (const char* stream : {"a.mp3", "b.wav", "c.MP2", "noextension", "xm", "a.xmm", "a.axm",
                               "dir.xm/file", "a.mod.wav", "a.it ", ""})
        EXPECT_FALSE(CMusicPlayer::IsModulePath(stream)) << stream;
}

class MusicPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        settings.Sound = 1;
        settings.Random = false;
        settings.Cycle = false;
        settings.SysBySound = 4;
        settings.SysLife = 3;
        for (int i = 0; i < 3; ++i) {
            owned[i] = std::make_unique<CParticleSystem>();
            systems[i] = owned[i].get();
        }
        player.SetLibrary(&lib);
    }

    // One frame as a show runs it: the music step, the level into the
    // systems that follow the sound, then the 3D source at the first emitter.
    void Step(int frames = 1) {
        if (!configured) {
            player.Configure(settings);
            configured = true;
        }
        for (int i = 0; i < frames; ++i) {
            last = player.MusicStep();
            ApplyMusicLevel(last, settings.SysBySound, systems, sync, count);
            if (count > 0)
                player.PlaceSource(&systems[0]->m_pos, &systems[0]->m_direction);
            else
                player.PlaceSource(nullptr, nullptr);
        }
    }

    // Steps until nothing more starts; at most `frames` frames.
    int RunToEnd(int frames = 200) {
        int n = 0;
        while (n < frames && (!configured || player.Playing() || player.Opening() ||
                              (player.PlaylistPos() != -1 && !player.Playlist().empty()))) {
            Step();
            ++n;
        }
        return n;
    }

    void ExpectScales(int i, float e, float l, float s) {
        EXPECT_FLOAT_EQ(systems[i]->m_emissionScale, e) << "system " << i;
        EXPECT_FLOAT_EQ(systems[i]->m_lifeScale, l) << "system " << i;
        EXPECT_FLOAT_EQ(systems[i]->m_speedScale, s) << "system " << i;
    }

    void SetScales(float v) {
        for (int i = 0; i < 3; ++i)
            systems[i]->m_emissionScale = systems[i]->m_lifeScale = systems[i]->m_speedScale = v;
    }

    ShowConfig settings;
    CFakeSoundLibrary lib;
    CMusicPlayer player;
    bool configured = false;
    MusicLevel last;
    std::unique_ptr<CParticleSystem> owned[3];
    CParticleSystem* systems[5] = {};
    bool sync[5] = {true, true, false, false, false};
    int count = 3;
};

// In order without Cycle: each file once, then nothing; the systems that
// followed the sound keep the values of silence.
TEST_F(MusicPlayerTest, PlaysTheListOnceInOrder) {
    settings.Playlist = {"a.xm", "b.mp3", "c"};
    SetScales(1.0f);
    EXPECT_EQ(RunToEnd(), 10);  // per track: the start, two measured frames, the end
    EXPECT_EQ(lib.Loaded(), (Strings{"a.xm", "b.mp3", "c"}));
    EXPECT_EQ(lib.opened[0].music, true);
    EXPECT_EQ(lib.opened[1].music, false);
    EXPECT_EQ(lib.opened[2].music, false);
    EXPECT_EQ(player.PlaylistPos(), -1);
    EXPECT_EQ(player.Playing(), 0);
    EXPECT_EQ(player.Music(), 0u);
    EXPECT_EQ(player.Stream(), 0u);
    EXPECT_EQ(lib.StillOpen(), 0);  // each track freed before the next opened
    Step(5);
    EXPECT_EQ(lib.opened.size(), 3u);
    ExpectScales(0, 0.0f, 0.3f, 0.7f);
    ExpectScales(1, 0.0f, 0.3f, 0.7f);
    ExpectScales(2, 1.0f, 1.0f, 1.0f);  // not following the sound
    EXPECT_EQ(player.Playlist().size(), 3u);
}

// The first frame starts the first track and measures nothing yet; a
// finished track is freed and the next one started in the same frame.
TEST_F(MusicPlayerTest, FirstFrameStartsAndAFinishedTrackIsFollowedAtOnce) {
    settings.Playlist = {"a.xm", "b.wav"};
    lib.tracks["a.xm"].activePolls = 1;
    SetScales(2.0f);
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"MusicLoad(a.xm,0x12)", "ChannelWaitOpen(1,8)",
                                   "ChannelPlay(1)"}));
    ExpectScales(0, 2.0f, 2.0f, 2.0f);
    EXPECT_EQ(player.Music(), 1u);
    EXPECT_EQ(player.Playing(), 1);
    EXPECT_EQ(player.PlaylistPos(), 1);
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"ChannelIsActive(1)", "ChannelGetData(1,2205)"}));
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"ChannelIsActive(1)", "MusicFree(1)", "StreamCreateFile(b.wav,0)",
                                   "ChannelWaitOpen(2,8)", "ChannelPlay(2)"}));
    ExpectScales(0, 0.0f, 0.3f, 0.7f);
    EXPECT_EQ(player.Music(), 0u);
    EXPECT_EQ(player.Stream(), 2u);
    EXPECT_EQ(player.PlaylistPos(), -1);
}

TEST_F(MusicPlayerTest, CycleWithOneEntryPlaysItAgainAndAgain) {
    settings.Playlist = {"only.mod"};
    settings.Cycle = 1;
    Step(30);
    EXPECT_EQ(lib.opened.size(), 10u);  // 3 frames per round
    EXPECT_EQ(player.PlaylistPos(), 0);
    EXPECT_LE(lib.StillOpen(), 1);
}

// Random without Cycle stops the first time the pick is the last entry.
TEST_F(MusicPlayerTest, RandomStopsWhenThePickIsTheLastEntry) {
    settings.Playlist = {"a.xm", "b.mp3", "c.it", "d.wav"};
    settings.Random = 1;
    vexa::SeedRandom(12);  // picks 1 0 0 0 2 2 3
    RunToEnd();
    EXPECT_EQ(lib.Loaded(), (Strings{"b.mp3", "a.xm", "a.xm", "a.xm", "c.it", "c.it", "d.wav"}));
    EXPECT_EQ(player.PlaylistPos(), -1);
}

TEST_F(MusicPlayerTest, RandomWithCycleAlwaysPicksAfresh) {
    settings.Playlist = {"a.xm", "b.mp3", "c.it", "d.wav"};
    settings.Random = 1;
    settings.Cycle = 1;
    vexa::SeedRandom(12);
    Strings expected;
    for (int i = 0; i < 20; ++i) expected.push_back(settings.Playlist[vexa::Rand() % 4]);
    vexa::SeedRandom(12);
    Step(60);
    EXPECT_EQ(lib.Loaded(), expected);
}

// A list in which every file fails empties itself, one entry per frame,
// with or without Cycle: each entry that fails is tried once.
TEST_F(MusicPlayerTest, EveryFileFailing) {
    const Strings files = {"f0.xm", "f1.mp3", "f2.it", "f3.wav"};
    for (const auto& f : files) lib.tracks[f].open = OpenState::Failed;
    lib.tracks["f1.mp3"].refused = true;  // turned away without a channel
    for (const bool cycle : {false, true}) {
        SCOPED_TRACE(cycle);
        settings.Playlist = files;
        settings.Cycle = cycle;
        configured = false;
        lib.opened.clear();
        EXPECT_EQ(RunToEnd(), 4);
        EXPECT_TRUE(player.Playlist().empty());
        EXPECT_EQ(player.PlaylistPos(), -1);
        EXPECT_EQ(lib.Loaded(), (Strings{"f0.xm", "f2.it", "f3.wav"}));
        EXPECT_EQ(lib.StillOpen(), 0);  // failed channels are released too
        Step(3);
        EXPECT_EQ(lib.opened.size(), 3u);
    }
}

// The entry that takes the place of a failing one is the next to play, so
// one missing file never silences the good one after it.
TEST_F(MusicPlayerTest, GoodEntryAfterAFailingOnePlaysNext) {
    lib.tracks["bad.xm"].open = OpenState::Failed;
    lib.tracks["stops.mp3"].plays = false;
    settings.Playlist = {"bad.xm", "good.mp3", "other.it"};
    RunToEnd();
    EXPECT_EQ(lib.Loaded(), (Strings{"bad.xm", "good.mp3", "other.it"}));
    EXPECT_EQ(player.Playlist(), (Strings{"good.mp3", "other.it"}));

    lib.opened.clear();
    settings.Playlist = {"bad.xm", "good.mp3", "stops.mp3", "other.it"};
    settings.Cycle = true;
    configured = false;
    Step(11);
    EXPECT_EQ(lib.Loaded(), (Strings{"bad.xm", "good.mp3", "stops.mp3", "other.it", "good.mp3"}));
    EXPECT_EQ(player.Playlist(), (Strings{"good.mp3", "other.it"}));
    EXPECT_EQ(lib.StillOpen(), 1);

    // One missing file before one good file, no Cycle: the good one plays.
    lib.opened.clear();
    settings.Playlist = {"bad.xm", "good.mp3"};
    settings.Cycle = false;
    configured = false;
    RunToEnd();
    EXPECT_EQ(lib.Loaded(), (Strings{"bad.xm", "good.mp3"}));
}

// A slow opening is polled in the next frames and then goes on exactly as
// a quick one would have in its frame.
TEST_F(MusicPlayerTest, SlowOpeningIsPolledInLaterFrames) {
    lib.tracks["slow.mo3"].pendingPolls = 3;
    lib.tracks["slowbad.xm"].pendingPolls = 1;
    lib.tracks["slowbad.xm"].open = OpenState::Failed;
    settings.Playlist = {"slow.mo3", "slowbad.xm", "next.wav"};
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"MusicLoad(slow.mo3,0x12)", "ChannelWaitOpen(1,8)"}));
    EXPECT_EQ(player.Playing(), 0);
    EXPECT_EQ(player.PlaylistPos(), 0);
    Step(2);
    EXPECT_EQ(lib.Take(), (Strings{"ChannelWaitOpen(1,0)", "ChannelWaitOpen(1,0)"}));
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"ChannelWaitOpen(1,0)", "ChannelPlay(1)"}));
    EXPECT_EQ(player.PlaylistPos(), 1);
    Step(2);
    lib.Take();
    Step();  // slow.mo3 ends; slowbad.xm starts opening
    EXPECT_EQ(lib.Take(), (Strings{"ChannelIsActive(1)", "MusicFree(1)",
                                   "MusicLoad(slowbad.xm,0x12)", "ChannelWaitOpen(2,8)"}));
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"ChannelWaitOpen(2,0)", "MusicFree(2)"}));
    EXPECT_EQ(player.Playlist(), (Strings{"slow.mo3", "next.wav"}));
    EXPECT_EQ(player.PlaylistPos(), 1);  // next.wav took its place
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"StreamCreateFile(next.wav,0)", "ChannelWaitOpen(3,8)",
                                   "ChannelPlay(3)"}));
}

// The sound level and what each SysBySound value writes.
TEST_F(MusicPlayerTest, LevelToScales) {
    // 1000 values of +-2205 sum to 2205000: level 0.5 for a module.
    std::vector<std::int16_t> half(1000);
    for (size_t i = 0; i < half.size(); ++i) half[i] = i % 2 ? 2205 : -2205;
    const float e = static_cast<float>(0.125 * 0.6 * 1.7);
    const float l = 0.45f;
    struct Case {
        int bySound;
        bool e, l, s;
    } cases[] = {
        {1, true, true, true},  {2, false, true, false}, {3, true, false, true},
        {4, true, true, true},  {5, false, true, false}, {6, true, false, true},
        {7, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bySound);
        settings.SysBySound = c.bySound;
        settings.Playlist = {"m.it"};
        player = CMusicPlayer();
        player.SetLibrary(&lib);
        configured = false;
        lib.tracks["m.it"].data = half;
        lib.tracks["m.it"].activePolls = 5;
        Step();
        SetScales(9.0f);
        Step();
        EXPECT_FLOAT_EQ(last.level, 0.5f);
        const float s = 0.5f * 1.5f + 0.7f;
        ExpectScales(0, c.e ? e : 9.0f, c.l ? l : 9.0f, c.s ? s : 9.0f);
        ExpectScales(2, 9.0f, 9.0f, 9.0f);
    }
    // SysBySound 0 writes nothing.
    settings.SysBySound = 0;
    SetScales(9.0f);
    Step();
    EXPECT_FLOAT_EQ(last.level, 0.5f);
    ExpectScales(0, 9.0f, 9.0f, 9.0f);
}

TEST_F(MusicPlayerTest, SpeedFactorByLifeAndStreamDivisor) {
    // 1102 values of 3000 (all a 2205-byte request can carry) for a stream.
    lib.tracks["s.mp3"].data.assign(1200, -3000);
    lib.tracks["s.mp3"].activePolls = 100;
    const float level = static_cast<float>(1102 * 3000 / 6615000.0);
    const float factors[] = {1.5f, 0.6f, 1.0f, 1.5f, 2.0f, 2.5f, 1.5f};
    settings.Playlist = {"s.mp3"};
    for (int life = 0; life <= 6; ++life) {
        settings.SysLife = life == 6 ? 9 : life;  // a hand-edited 9 reads as 3
        player = CMusicPlayer();
        player.SetLibrary(&lib);
        configured = false;
        Step(2);
        EXPECT_FLOAT_EQ(last.level, level);
        EXPECT_FLOAT_EQ(systems[0]->m_speedScale, static_cast<float>(level * factors[life] + 0.7))
            << life;
    }
}

// The buffer is cleared every frame: a short answer leaves zeros.
TEST_F(MusicPlayerTest, BufferIsClearedEveryFrame) {
    settings.Playlist = {"a.xm", "b.xm"};
    lib.tracks["a.xm"].data.assign(1102, 4000);
    lib.tracks["a.xm"].activePolls = 1;
    lib.tracks["b.xm"].data.assign(10, 4000);
    Step(2);
    EXPECT_FLOAT_EQ(last.level, static_cast<float>(1102 * 4000 / 4410000.0));
    Step(2);
    EXPECT_FLOAT_EQ(last.level, static_cast<float>(10 * 4000 / 4410000.0));
}

// Carried on from another show's place: that entry, moved to its position
// (fading in) before it plays, then the list goes on after it; the place
// names entries as the configured list does, whatever was dropped since.
TEST_F(MusicPlayerTest, ResumesAPlaceAndGoesOnFromThere) {
    settings.Playlist = {"a.xm", "b.mp3", "c.it"};
    settings.Cycle = 1;
    player.Configure(settings);
    configured = true;
    MusicPlace place;
    place.entry = 1;
    place.position = 42.5;
    player.Resume(place);
    Step();
    const Strings calls = lib.Take();
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    ASSERT_LT(at("StreamCreateFile(b.mp3,0)"), at("ChannelSetPosition(1,42.5,1000)"));
    ASSERT_LT(at("ChannelSetPosition(1,42.5,1000)"), at("ChannelPlay(1)"));
    ASSERT_LT(at("ChannelPlay(1)"), static_cast<long>(calls.size()));
    lib.opened[0].position = 43.0;
    std::optional<MusicPlace> now = player.Place();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->entry, 1);
    EXPECT_DOUBLE_EQ(now->position, 43.0);
    Step(3);
    EXPECT_EQ(lib.Loaded(), (Strings{"b.mp3", "c.it"}));

    // An entry dropped before: the place still counts in the configured list.
    player = CMusicPlayer();
    player.SetLibrary(&lib);
    settings.Playlist = {"gone.xm", "a.xm", "b.xm"};
    lib.tracks["gone.xm"].refused = true;
    player.Configure(settings);
    Step(2);
    now = player.Place();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->entry, 1);
    EXPECT_EQ(now->next, 2);
}

// A track still opening when the show asks where its music is (a show
// stopped meanwhile keeps that place): the entry that is opening, at the
// place it is to start from, never the one after it.
TEST_F(MusicPlayerTest, ATrackStillOpeningIsItsPlace) {
    const struct {
        const char* what;
        Strings playlist;
        int resumeEntry;  // -1: from the top
        double resumeAt;
        int entry;  // the place: entry of the configured list, position
        double position;
        int next;
    } rows[] = {
        {"the first, from its top", {"slow.mo3", "b.xm"}, -1, 0.0, 0, 0.0, 0},
        {"taken up at 42.5 s", {"a.xm", "slow.mo3", "c.it"}, 1, 42.5, 1, 42.5, 1},
        {"after a refused entry", {"gone.xm", "slow.mo3", "c.it"}, -1, 0.0, 1, 0.0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        lib = CFakeSoundLibrary();
        lib.tracks["slow.mo3"].pendingPolls = 5;
        lib.tracks["gone.xm"].refused = true;
        player = CMusicPlayer();
        player.SetLibrary(&lib);
        settings.Playlist = row.playlist;
        player.Configure(settings);
        configured = true;
        if (row.resumeEntry >= 0) {
            MusicPlace place;
            place.entry = row.resumeEntry;
            place.position = row.resumeAt;
            player.Resume(place);
        }
        Step(2);
        ASSERT_NE(player.Opening(), 0u);
        const std::optional<MusicPlace> place = player.Place();
        ASSERT_TRUE(place);
        EXPECT_EQ(place->entry, row.entry);
        EXPECT_DOUBLE_EQ(place->position, row.position);
        EXPECT_EQ(place->next, row.next);
    }
}

// Random order carries on with its own sequence: the picks after a resume
// are the ones the first show would have made, and draws of the rest of
// the show do not change them.
TEST_F(MusicPlayerTest, RandomOrderGoesOnWithItsOwnSequence) {
    settings.Playlist = {"a.xm", "b.mp3", "c.it", "d.wav", "e.mod"};
    settings.Random = 1;
    settings.Cycle = 1;
    vexa::SeedRandom(12);
    Step(9);  // three tracks of three frames
    std::optional<MusicPlace> place = player.Place();
    ASSERT_TRUE(place);
    EXPECT_TRUE(place->random);
    const std::string playing = lib.Loaded().back();
    for (int i = 0; i < 12; ++i) {
        vexa::Rand();  // the systems draw too
        Step();
    }
    const Strings all = lib.Loaded();
    const Strings after(all.begin() + 3, all.end());

    CFakeSoundLibrary other;
    CMusicPlayer resumed;
    resumed.SetLibrary(&other);
    vexa::SeedRandom(999);
    resumed.Configure(settings);
    resumed.Resume(*place);
    for (int i = 0; i < 13; ++i) resumed.MusicStep();
    const Strings picks = other.Loaded();
    ASSERT_GE(picks.size(), after.size() + 1);
    EXPECT_EQ(picks.front(), playing);
    EXPECT_EQ(Strings(picks.begin() + 1, picks.begin() + 1 + after.size()), after);
}

// A library without positions, or a list that has ended: nothing carries on.
TEST_F(MusicPlayerTest, NothingCarriesOnWithoutPositionsOrMusic) {
    settings.Playlist = {"a.xm", "b.xm"};
    player.SetLibrary(&lib, 0x01000000);
    player.Configure(settings);
    configured = true;
    MusicPlace place;
    place.entry = 1;
    place.position = 10.0;
    player.Resume(place);
    Step();
    EXPECT_EQ(lib.Loaded(), (Strings{"a.xm"}));
    for (const std::string& call : lib.log) EXPECT_EQ(call.find("Position"), std::string::npos);
    EXPECT_FALSE(player.Place());

    player = CMusicPlayer();
    player.SetLibrary(&lib);
    configured = false;
    settings.Playlist = {"only.xm"};
    RunToEnd();
    EXPECT_FALSE(player.Place()) << "the list has ended";
}

// Plain sound makes no 3D call at all.
TEST_F(MusicPlayerTest, PlainSoundMakesNo3DCalls) {
    settings.Playlist = {"a.xm", "b.mp3"};
    settings.Cycle = 1;
    Step(12);
    for (const std::string& call : lib.log) EXPECT_EQ(call.find("3D"), std::string::npos) << call;
    EXPECT_EQ(lib.opened.size(), 4u);
}

// 3D sound: 3D loads with attributes, and in every frame in which a track
// plays the source at system 0's emitter and the fixed listener.
TEST_F(MusicPlayerTest, ThreeDPlacesSourceAndListenerEveryPlayingFrame) {
    settings.Sound = 2;
    settings.Playlist = {"a.xm", "b.mp3"};
    lib.tracks["a.xm"].activePolls = 1;
    systems[0]->m_pos = Vec3(10.0f, -5.0f, 250.0f);
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"MusicLoad(a.xm,0x92)", "ChannelWaitOpen(1,8)",
                                   "ChannelSet3DAttributes(1,0,30,1000,0,0,100)",
                                   "ChannelPlay(1)"}));
    const std::string listener = "Set3DPosition((0,0,20),(0,0,0),(0,1,0),(0,0,1))";
    Step();  // a zero direction faces straight ahead, at zero velocity
    EXPECT_EQ(lib.Take(), (Strings{"ChannelIsActive(1)", "ChannelGetData(1,2205)",
                                   "ChannelSet3DPosition(1,(10,-5,250),(0,0,1),(0,0,0))",
                                   listener, "Apply3D"}));
    Step();  // the end: the stream starts in 3D, and the listener is still set
    EXPECT_EQ(lib.Take(), (Strings{"ChannelIsActive(1)", "MusicFree(1)",
                                   "StreamCreateFile(b.mp3,8)", "ChannelWaitOpen(2,8)",
                                   "ChannelSet3DAttributes(2,0,30,1000,0,0,100)",
                                   "ChannelPlay(2)", listener, "Apply3D"}));
    systems[0]->m_direction = Vec3(3.0f, 0.0f, -4.0f);
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"ChannelIsActive(2)", "ChannelGetData(2,2205)",
                                   "ChannelSet3DPosition(2,(10,-5,250),(0.6,0,-0.8),(3,0,-4))",
                                   listener, "Apply3D"}));
    count = 0;  // no systems: the listener only
    Step();
    EXPECT_EQ(lib.Take(), (Strings{"ChannelIsActive(2)", "ChannelGetData(2,2205)", listener,
                                   "Apply3D"}));
}

TEST_F(MusicPlayerTest, EmptyOrStoppedListDoesNothing) {
    Step(3);
    EXPECT_TRUE(lib.log.empty());
    settings.Playlist = {"a.xm"};  // too late: the player keeps the list it was given
    Step(3);
    EXPECT_TRUE(lib.log.empty());
}

// Nothing is allocated by the step while a track plays; only a start may.
TEST_F(MusicPlayerTest, NoAllocationPerFrame) {
    settings.Sound = 2;
    settings.Playlist = {"a.xm"};
    lib.tracks["a.xm"].data.assign(1102, 1234);
    lib.tracks["a.xm"].activePolls = 1000;
    Step();
    lib.logging = false;
    const long before = AllocationCount();
    Step(500);
    EXPECT_EQ(AllocationCount() - before, 0);
    EXPECT_EQ(lib.opened.size(), 1u);
}

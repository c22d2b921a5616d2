// The session every host drives, without a window: its sound through the
// fake library, its pictures at no size (a frame of 0 x 0 draws nothing),
// the display's shared music in a block of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Bitmaps.h"
#include "FakeSoundLibrary.h"
#include "MusicShare.h"
#include "ParticleSystem.h"
#include "ShowConfig.h"
#include "ShowSession.h"
#include "TestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// Every bitmap a single black pixel.
class CPixelBitmaps final : public vexa::IBitmapSource {
public:
    std::optional<vexa::DibBitmap> Load(int) override {
        return vexa::DibBitmap{1, 1, 24, std::vector<std::uint8_t>(4, 0)};
    }
};

class ShowSessionTest : public testing::Test {
protected:
    void SetUp() override {
        m_config.Sound = 1;
        m_config.SysCount = 3;
        m_config.SysBySound = 4;  // every system follows the music
        m_config.Random = false;
        m_config.Cycle = true;
        m_config.Playlist = {"a.xm", "b.xm", "c.xm"};
        ASSERT_TRUE(m_publisher.Open(m_shareName));
        ASSERT_TRUE(m_share.Open(m_shareName));
    }
    void TearDown() override {
        m_publisher.Close();
        m_share.Close();
    }

    // A following session on the display's shared music, its place kept in
    // the test's own folder.
    std::unique_ptr<CShowSession> Follower() {
        CShowSound::Options sound;
        sound.library = &m_lib;
        MusicRoute route;
        route.statePath = StatePath();
        route.share = &m_share;
        route.follow = true;
        auto session = std::make_unique<CShowSession>(m_config, sound, route);
        EXPECT_TRUE(session->Start(m_bitmaps));
        return session;
    }
    // A place in this playlist, kept `ageMs` ago.
    MusicPlace Place(int entry, double position, std::int64_t ageMs) const {
        MusicPlace place;
        place.playlist = PlaylistDigest(m_config.Playlist);
        place.entry = entry;
        place.position = position;
        place.next = entry;
        place.savedAt = WallClockMs() - ageMs;
        return place;
    }
    std::string StatePath() const { return (m_tmp.path() / "music-place").string(); }

    TempDir m_tmp;
    ShowConfig m_config;
    CFakeSoundLibrary m_lib;
    CPixelBitmaps m_bitmaps;
    const std::string m_shareName = CMusicShare::PathFor(m_tmp.path().string(), "session-test");
    CMusicShare m_publisher;  // the copy that plays
    CMusicShare m_share;      // the follower's
};

}  // namespace

// The copy that played has gone: the follower takes the sound over where
// the music was by the fresher of the two places, the one the last show
// kept in its file and the one the copy that played last shared.
TEST_F(ShowSessionTest, TakingTheSoundOverCarriesOnFromTheFresherPlace) {
    const struct {
        const char* what;
        bool file;     // a place in the file: entry 1 at 3.0 s
        std::int64_t fileAgeMs;
        bool shared;   // a place shared: entry 2 at 7.5 s
        std::int64_t sharedAgeMs;
        Strings loaded;
        std::string moved;
    } rows[] = {
        {"the shared place is fresher", true, 60000, true, 1000, {"c.xm"},
         "ChannelSetPosition(1,7.5,1000)"},
        {"the file is fresher", true, 1000, true, 60000, {"b.xm"}, "ChannelSetPosition(1,3,1000)"},
        {"only a shared place", false, 0, true, 1000, {"c.xm"}, "ChannelSetPosition(1,7.5,1000)"},
        {"only the file", true, 1000, false, 0, {"b.xm"}, "ChannelSetPosition(1,3,1000)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_lib = CFakeSoundLibrary();
        std::filesystem::remove(StatePath());
        if (row.file) {
            ASSERT_TRUE(SavePlace(StatePath(), Place(1, 3.0, row.fileAgeMs)));
        }
        MusicLevel level;
        const MusicPlace shared = Place(2, 7.5, row.sharedAgeMs);
        m_publisher.Publish(level, row.shared ? &shared : nullptr);

        auto session = Follower();
        session->Frame(1.0f, 0, 0);
        EXPECT_TRUE(m_lib.Loaded().empty()) << "a following copy plays nothing";
        session->TakeOverSound();
        session->Frame(1.1f, 0, 0);
        EXPECT_EQ(m_lib.Loaded(), row.loaded);
        EXPECT_NE(std::find(m_lib.log.begin(), m_lib.log.end(), row.moved), m_lib.log.end())
            << "not moved as " << row.moved;
        session->Stop(false);
    }
}

// A live show opens the sound once its first picture is up, so that the
// picture comes sooner, and takes the kept place up then; a recording
// opens it before its first frame, the sound being part of the file.
TEST_F(ShowSessionTest, ALiveShowOpensItsSoundAfterItsFirstPicture) {
    for (const bool record : {false, true}) {
        SCOPED_TRACE(record ? "recording" : "live");
        m_lib = CFakeSoundLibrary();
        ASSERT_TRUE(SavePlace(StatePath(), Place(1, 3.0, 1000)));
        CShowSound::Options sound;
        sound.library = &m_lib;
        sound.record = record;
        MusicRoute route;
        route.statePath = StatePath();
        CShowSession session(m_config, sound, route);
        ASSERT_TRUE(session.Start(m_bitmaps));
        const auto frame = [&](int n) {
            if (record)
                session.FrameAt(n / 30.0f, 0, 0);
            else
                session.Frame(Nanoseconds{n} * 33'333'333, 0, 0);
        };
        frame(0);
        EXPECT_EQ(m_lib.log.empty(), !record) << "opened before the first picture was up";
        frame(1);
        EXPECT_EQ(m_lib.Loaded(), Strings{"b.xm"});
        EXPECT_NE(std::find(m_lib.log.begin(), m_lib.log.end(), "ChannelSetPosition(1,3,1000)"),
                  m_lib.log.end());
        session.Stop(false);
    }
}

// A following copy's systems take the level the copy that plays shares,
// every frame; its own sound stays silent.
TEST_F(ShowSessionTest, AFollowerTakesTheLevelFromTheSharedBlock) {
    auto session = Follower();
    const CShow& show = session->Show();
    ASSERT_EQ(show.SystemCount(), 3);
    const float levels[][3] = {{0.25f, 0.45f, 1.1f}, {0.0f, 0.3f, 0.7f}, {1.5f, 0.9f, 2.2f}};
    float now = 1.0f;
    for (const auto& l : levels) {
        MusicLevel level;
        level.measured = true;
        level.level = 0.5f;
        level.emission = l[0];
        level.life = l[1];
        level.speed = l[2];
        m_publisher.Publish(level, nullptr);
        session->Frame(now += 0.05f, 0, 0);
        for (int i = 0; i < show.SystemCount(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(show.FollowsSound(i));
            EXPECT_FLOAT_EQ(show.System(i).m_emissionScale, l[0]);
            EXPECT_FLOAT_EQ(show.System(i).m_lifeScale, l[1]);
            EXPECT_FLOAT_EQ(show.System(i).m_speedScale, l[2]);
        }
    }
    EXPECT_TRUE(m_lib.log.empty()) << "the follower opened the sound device";
}

// Under one copy per monitor only the copy that plays listens to the
// desktop: a following copy opens no listener, whether the music is
// "Listen to the desktop" or its own with ListenWhenPlaying, until it takes
// the sound over.
TEST_F(ShowSessionTest, OnlyTheCopyThatPlaysListens) {
    const struct {
        const char* what;
        int sound;
        bool listenWhenPlaying;
    } rows[] = {
        {"listening always", 3, false},
        {"listening when the desktop plays", 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_lib = CFakeSoundLibrary();
        m_lib.canListen = true;
        m_config.Sound = row.sound;
        m_config.ListenWhenPlaying = row.listenWhenPlaying;
        auto session = Follower();
        session->Frame(1.0f, 0, 0);
        session->Frame(1.1f, 0, 0);
        EXPECT_TRUE(m_lib.log.empty()) << "a following copy listened";
        EXPECT_EQ(m_lib.listener, 0u);
        session->TakeOverSound();
        session->Frame(1.2f, 0, 0);
        ASSERT_FALSE(m_lib.log.empty());
        EXPECT_EQ(m_lib.log.front(), "ListenOpen(44100,2,-60)");
        EXPECT_NE(m_lib.listener, 0u) << "the copy that took the sound over does not listen";
        session->Stop(false);
        EXPECT_EQ(m_lib.listener, 0u) << "the listener outlives the show";
    }
}

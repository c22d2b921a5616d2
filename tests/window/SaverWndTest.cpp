/*
 * Exercises the saver window off-screen: bitmap loading and parsing, how settings become systems
 * and camera, renderer detection, creation failures, frame timing and the drawing paths. Most
 * tests build an OffscreenShow, which resolves the settings with a seed, creates a CSaverWnd over
 * a CTestBitmaps source, then drives frames with PaintAt at chosen times and reads the frame back
 * top row first. Saver messages are sent to standard error by the global environment registered
 * first, so tests capture standard error and keep only the saver's own lines. Drawing tests
 * compare two ways of drawing the same data with each other rather than with stored images.
 */
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "Camera.h"
#include "ParticleDraw.h"
#include "ParticleSystem.h"
#include "Scene.h"
#include "Render.h"
#include "WindowTestSupport.h"

namespace {

// Registering at namespace scope runs during static initialization, so the environment's SetUp,
// which points messages at standard error, runs before any test; googletest owns the object, and
// the pointer is kept only to force the call.
const testing::Environment* const kMessages =
    testing::AddGlobalTestEnvironment(new MessagesToStderr);

TEST(Bitmaps, BuiltInPicturesHaveTheirSizesAndDepths) {
    struct Case {
        int id, width, height, bits;
    };
    // Each case is an id with its expected width, height and bit depth.
    for (const Case& c : {Case{155, 64, 64, 24}, Case{154, 256, 256, 24}, Case{163, 256, 128, 8}}) {
        const auto bmp = vexa::EmbeddedBitmaps().Load(c.id);
        ASSERT_TRUE(bmp) << c.id;
        EXPECT_EQ(bmp->width, c.width);
        EXPECT_EQ(bmp->height, c.height);
        EXPECT_EQ(bmp->bitsPerPixel, c.bits);
        // No row padding term is needed here because every expected row is a multiple of 4 bytes:
        // 64*24/8 = 192, 256*24/8 = 768 and 256*8/8 = 256.
        EXPECT_EQ(bmp->pixels.size(), static_cast<size_t>(c.width * c.bits / 8) * c.height);
        // A peak above 200 shows the pixel data is a real picture, not a zero-filled buffer of the
        // right size.
        EXPECT_GT(*std::max_element(bmp->pixels.begin(), bmp->pixels.end()), 200) << c.id;
    }
    // An id outside the built-in set must give an empty result, not a default bitmap.
    EXPECT_FALSE(vexa::EmbeddedBitmaps().Load(160));
}

TEST(Bitmaps, ParseKeepsRowsAsStoredAndRejectsDamagedFiles) {
    // A 3 x 2 24-bit bitmap: rows of 9 bytes padded to 12, bottom row first.
    std::vector<std::uint8_t> file(54 + 24, 0);
    // Writes v little-endian, lowest byte first, as the BMP header stores its fields.
    auto put32 = [](std::vector<std::uint8_t>& f, size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    // Standard BMP header fields: pixel data offset 54, info header size 40, width 3, height 2,
    // then planes 1 and 24 bits per pixel.
    put32(file, 10, 54);
    put32(file, 14, 40);
    put32(file, 18, 3);
    put32(file, 22, 2);
    file[26] = 1;
    file[28] = 24;
    // Distinct bytes 0..23, padding included, let the comparison below catch any reordering, row
    // flip or stripped padding.
    for (size_t i = 0; i < 24; ++i) file[54 + i] = static_cast<std::uint8_t>(i);
    const auto bmp = vexa::ParseBmp(file);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->pixels, std::vector<std::uint8_t>(file.begin() + 54, file.end()));

    auto cut = file;
    cut.pop_back();
    // One byte short of 2 rows of 12 bytes must be rejected rather than read past the end.
    EXPECT_FALSE(vexa::ParseBmp(cut));
    auto topDown = file;
    // A negative height (rows stored top-down) is refused, not flipped.
    put32(topDown, 22, static_cast<std::uint32_t>(-2));
    EXPECT_FALSE(vexa::ParseBmp(topDown));
    // Ten bytes cannot hold even the 54-byte header.
    EXPECT_FALSE(vexa::ParseBmp(std::vector<std::uint8_t>(10, 'B')));
}

// Every value is out of range or negative; the test asks only that the show clamps them into
// something that runs, with 1 to 5 systems.
TEST(SaverWnd, HandEditedSettingsRunAShow) {
    Settings s = QuietSettings();
    s.SysCount = 9;
    s.SysBySound = 99;
    s.SysPower = 7;
    s.SysLife = -3;
    s.SysMoveSpeed = 7;
    s.SysMorphSpeed = -3;
    s.CameraSpeed = 9;
    s.CameraMode = 5;
    OffscreenShow show(s);
    ASSERT_TRUE(show.Create());
    EXPECT_GE(show.Show().SystemCount(), 1);
    EXPECT_LE(show.Show().SystemCount(), 5);
    // 81 frames at 0.05 s cover 0 to 4 s, past the 3 s point where systems start, so particles
    // must exist afterwards.
    for (int i = 0; i <= 80; ++i) show.wnd->PaintAt(i * 0.05f);
    EXPECT_GT(show.Show().System(0).LiveCount(), 0);
}

// The renderer's name decides the default frame-rate cap; the test's own
// X server draws with llvmpipe.
TEST(SaverWnd, SoftwareRenderersAreKnownByName) {
    const struct {
        const char* name;
        bool software;
    } rows[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"Software Rasterizer", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
        {"", false},
        {nullptr, false},
    };
    // The empty name and the null pointer must both count as hardware, and null must not be
    // dereferenced.
    for (const auto& row : rows)
        EXPECT_EQ(vexa::IsSoftwareRenderer(row.name), row.software) << (row.name ? row.name : "null");

    // The live window's flag must agree with classifying the renderer string of the context it
    // made current.
    OffscreenShow show(QuietSettings());
    ASSERT_TRUE(show.Create());
    EXPECT_EQ(show.wnd->SoftwareRenderer(),
              vexa::IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
}

// Which bitmap is missing, and what Create then does.
TEST(SaverWnd, CreateWithMissingOrOddBitmaps) {
    struct Case {
        int missing;
        int oddDepthId;
        bool created;
        int texture, ground;
        const char* message;
    };
    // Without bitmap 155 the particle texture stays zero and texturing is off; without 154 the
    // ground is off; without 163 the emblem cannot load and Create fails with its message.
    const Case cases[] = {
        {0, 0, true, 1, 1, ""},
        {155, 0, true, 0, 1, ""},
        {154, 0, true, 1, 0, ""},
        {163, 0, false, 1, 1, "Vexa Saver: Can't load texture: Vexa site emblem.\n"},
        {0, 155, true, 1, 1, ""},  // a 16-bit bitmap gives a texture without image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "missing " << c.missing << " odd " << c.oddDepthId);
        OffscreenShow show(QuietSettings(3));
        // Id 0 stands for no bitmap taken away.
        if (c.missing) show.bitmaps.missing.insert(c.missing);
        show.bitmaps.oddDepthId = c.oddDepthId;
        // Capture starts before Create so every message it writes lands in the buffer.
        testing::internal::CaptureStderr();
        EXPECT_EQ(show.Create(), c.created);
        EXPECT_EQ(SaverMessages(testing::internal::GetCapturedStderr()), c.message);
        // Only the running show turns texture or ground off; the Settings the test owns must still
        // read 1.
        EXPECT_EQ(show.settings.Texture, 1) << "the stored settings are never changed";
        EXPECT_EQ(show.settings.Ground, 1);
        // A failed Create leaves no show to inspect.
        if (!c.created) continue;
        EXPECT_EQ(show.Show().TextureOn(), c.texture != 0);
        EXPECT_EQ(show.Show().GroundOn(), c.ground != 0);
        EXPECT_EQ(show.Show().ParticleTexture() != 0, c.missing != 155);
        EXPECT_EQ(show.Show().GroundTexture() != 0, c.missing != 154);
        EXPECT_NE(show.Show().EmblemTexture(), 0u);
        ASSERT_EQ(show.Show().SystemCount(), 3);
        // The ground flag is handed to each system, so all three must match the show's.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(show.Show().System(i).m_ground, c.ground != 0);
    }
}

// A window whose OpenGL format or context cannot be had.
class CFailingWnd final : public CSaverWnd {
public:
    // noFormat picks which of the two creation steps fails.
    CFailingWnd(const ShowConfig& c, bool noFormat) : CSaverWnd(c), m_noFormat(noFormat) {}

protected:
    // Returning null models a display with no usable OpenGL format; otherwise a real window is
    // made so the failure comes later, at the context.
    SDL_Window* CreateGlWindow(const SaverWindowParams& params) override {
        return m_noFormat ? nullptr : CSaverWnd::CreateGlWindow(params);
    }
    // Context creation always fails, which is reached only when the window itself was made.
    SDL_GLContext CreateContext() override { return nullptr; }

private:
    bool m_noFormat;
};

TEST(SaverWnd, WithoutFormatOrContextCreationFailsWithItsMessage) {
    struct Case {
        bool noFormat;
        const char* message;
    };
    for (const Case& c :
         {Case{true, "Vexa Saver: Can't create OpenGL buffers: Try another display mode.\n"},
          Case{false, "Vexa Saver: Can't initialize OpenGL: Try another display mode.\n"}}) {
        // Built by hand from a resolved config with seed 7 because OffscreenShow always makes a
        // plain CSaverWnd.
        CFailingWnd wnd(Resolve(QuietSettings(), 7u), c.noFormat);
        SaverWindowParams params;
        params.offscreen = true;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(wnd.Create(params));
        EXPECT_EQ(SaverMessages(testing::internal::GetCapturedStderr()), c.message);
        // Failure before the session is built must leave Session null.
        EXPECT_EQ(wnd.Session(), nullptr);  // nothing of the show was made
        // Releases the window made in the context-failure case before the next case.
        wnd.DestroyWindow();
    }
}

TEST(SaverWnd, SystemsAndCameraTakeTheirSettings) {
    Settings s = QuietSettings(4);
    s.SysMoveSpeed = 5;
    s.SysMorphSpeed = 1;
    s.SysPower = 5;
    s.SysLife = 1;
    s.SysBySound = 4;
    s.CameraMode = 0;
    s.CameraSpeed = 1;
    OffscreenShow show(s);
    ASSERT_TRUE(show.Create());
    const CShow& w = show.Show();
    ASSERT_EQ(w.SystemCount(), 4);
    for (int i = 0; i < 4; ++i) {
        // Level 5 of move speed picks the last of the speeds table further down, 0.5; power 5
        // likewise picks 3.0, which both the emission and speed scales take.
        EXPECT_FLOAT_EQ(w.System(i).m_pathTime, 0.5f);
        EXPECT_FLOAT_EQ(w.System(i).m_morphTime, 5.0f);
        EXPECT_FLOAT_EQ(w.System(i).m_holdTime, 10.0f);
        EXPECT_FLOAT_EQ(w.System(i).m_emissionScale, 3.0f);
        EXPECT_FLOAT_EQ(w.System(i).m_speedScale, 3.0f);
        EXPECT_FLOAT_EQ(w.System(i).m_lifeScale, 0.6f);
        EXPECT_TRUE(w.FollowsSound(i));
    }
    EXPECT_EQ(w.Camera().m_mode, CCamera::kFixed);
    // Camera speed 1 gives 8 s moves and 16 s holds.
    EXPECT_FLOAT_EQ(w.Camera().m_moveTime, 8.0f);
    EXPECT_FLOAT_EQ(w.Camera().m_holdTime, 16.0f);
    EXPECT_NE(w.Camera().m_pos.z, 1500.0f);  // on a stored view, not the overview

    // Random levels are drawn per system from the table; "Never" follows nothing.
    Settings r = QuietSettings(5);
    // Level 0 of each setting means a random pick per system.
    r.SysMoveSpeed = 0;
    r.SysPower = 0;
    r.SysBySound = 0;
    OffscreenShow random(r);
    ASSERT_TRUE(random.Create());
    const float speeds[] = {5.0f, 3.5f, 2.5f, 1.5f, 0.5f};
    const float powers[] = {0.6f, 0.8f, 1.0f, 2.0f, 3.0f};
    for (int i = 0; i < 5; ++i) {
        const CParticleSystem& sys = random.Show().System(i);
        EXPECT_NE(std::find(std::begin(speeds), std::end(speeds), sys.m_pathTime),
                  std::end(speeds));
        EXPECT_NE(std::find(std::begin(powers), std::end(powers), sys.m_emissionScale),
                  std::end(powers));
        // Speed and emission scale come from one power draw, so they are equal even when random.
        EXPECT_EQ(sys.m_speedScale, sys.m_emissionScale);
        EXPECT_FALSE(random.Show().FollowsSound(i));
    }
}

// Brightest channel inside a rectangle given in fractions of the frame (top row first).
int MaxIn(const std::vector<std::uint8_t>& rgb, int w, int h, float x0, float x1, float y0,
          float y1) {
    // The rectangle is half-open and truncated: on a 320-pixel width, 0.75 to 0.95 covers columns
    // 240 to 303.
    int best = 0;
    for (int y = static_cast<int>(y0 * h); y < static_cast<int>(y1 * h); ++y)
        for (int x = static_cast<int>(x0 * w); x < static_cast<int>(x1 * w); ++x)
            for (int c = 0; c < 3; ++c) best = std::max<int>(best, rgb[(y * w + x) * 3 + c]);
    return best;
}

TEST(SaverWnd, FramesFadeInAndSystemsStartAfterThreeSeconds) {
    Settings s = QuietSettings(2);
    s.Ground = 0;  // only the emblem adds light before the systems start
    OffscreenShow show(s);
    ASSERT_TRUE(show.Create(320, 240));
    CSaverWnd& w = *show.wnd;
    int width = 0, height = 0;

    w.PaintAt(0.0f);  // first frame: everything fully transparent
    std::vector<std::uint8_t> rgb = show.Pixels(width, height);
    EXPECT_EQ(*std::max_element(rgb.begin(), rgb.end()), 0);

    for (float t : {1.0f, 2.0f}) {
        w.PaintAt(t);
        rgb = show.Pixels(width, height);
        // The emblem's brightest texels show its alpha; nothing else is lit.
        const int peak = MaxIn(rgb, width, height, 0.75f, 0.95f, 0.85f, 0.975f);
        // Three levels of tolerance allow for rounding when the alpha is applied.
        EXPECT_NEAR(peak, 255.0f * vexa::EmblemAlpha(t), 3.0f) << t;
        // The top 80 % of the frame must stay black while only the emblem draws.
        EXPECT_EQ(MaxIn(rgb, width, height, 0.0f, 1.0f, 0.0f, 0.8f), 0) << t;
    }
    w.PaintAt(3.0f);  // exactly 3 s: the systems wait
    EXPECT_EQ(show.Show().LiveCount(), 0);
    // Just past 3 s the systems have begun emitting.
    w.PaintAt(3.05f);
    EXPECT_GT(show.Show().LiveCount(), 0);
}

TEST(SaverWnd, GroundBlendsFromBlueFarToPurpleNear) {
    Settings s = QuietSettings(1);
    s.CameraMode = 0;
    // A fixed camera rests on a random view: take a seed that puts it on
    // view 3, far back, looking down at the plane.
    OffscreenShow show(s);
    // Each seed re-creates the window; 199 tries bound the search so a change in view choice fails
    // instead of looping.
    for (std::uint32_t seed = 1;; ++seed) {
        ASSERT_LT(seed, 200u);
        ASSERT_TRUE(show.Create(320, 240, seed));
        if (show.Show().Camera().m_pos == Vec3(0, 55, 170)) break;
    }
    // Both frames come before the 3 s start, so only ground and emblem are lit.
    show.wnd->PaintAt(0.0f);
    show.wnd->PaintAt(2.5f);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> rgb = show.Pixels(w, h);
    // Mean green over red in a band of rows left of the emblem.
    auto greenOverRed = [&](float y0, float y1) {
        double r = 0, g = 0;
        for (int y = static_cast<int>(y0 * h); y < static_cast<int>(y1 * h); ++y)
            for (int x = 0; x < w / 2; ++x) {
                r += rgb[(y * w + x) * 3];
                g += rgb[(y * w + x) * 3 + 1];
            }
        // Clamping red to at least 1 keeps an unlit band from dividing by zero.
        return g / std::max(r, 1.0);
    };
    // Rows at 45-55 % of the height see the far ground, the bottom 10 % the near ground.
    const double far = greenOverRed(0.45f, 0.55f);
    const double near = greenOverRed(0.9f, 1.0f);
    EXPECT_GT(far, 1.2);   // (0.3, 0.6, 0.9) at the far edge
    EXPECT_LT(near, 0.9);  // (0.4, 0.2, 0.4) at the near edge
}

TEST(SaverWnd, VertexArraysDrawTheSamePictureAsOneStripPerParticle) {
    OffscreenShow show;
    ASSERT_TRUE(show.Create(256, 192));
    // A few hundred sprites of all sizes scattered in front of the camera.
    std::vector<float> x, y, z, r, g, b, a, size, age;
    // A fixed seed makes the sprite set the same on every run.
    vexa::SeedRandom(99);
    for (int i = 0; i < 300; ++i) {
        x.push_back(SignedRandom() * 60.0f);
        y.push_back(SignedRandom() * 40.0f);
        z.push_back(-150.0f + SignedRandom() * 50.0f);
        r.push_back(vexa::Rand() / 32767.0f);
        g.push_back(vexa::Rand() / 32767.0f);
        b.push_back(vexa::Rand() / 32767.0f);
        a.push_back(vexa::Rand() / 32767.0f);
        size.push_back(0.5f + 9.5f * (vexa::Rand() / 32767.0f));
        // Every seventh particle gets age -1, so both paths must treat such particles alike.
        age.push_back(i % 7 == 0 ? -1.0f : 0.5f);
    }
    const CParticleSystem::DrawData data{x.data(), y.data(), z.data(), r.data(), g.data(),
                                         b.data(), a.data(), size.data(), age.data(), 300};
    // Room for four vertices per particle; BuildSprites returns how many it used.
    std::vector<vexa::SpriteVertex> v(300 * 4);
    const int n = vexa::BuildSprites(data, v.data());
    // Each render sets its own viewport, projection and texture so the two passes start from the
    // same state.
    auto render = [&](bool arrays) {
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(0, 0, 256, 192);
        vexa::SetProjection(256, 192);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBindTexture(GL_TEXTURE_2D, show.Show().ParticleTexture());
        glEnable(GL_TEXTURE_2D);
        if (arrays)
            vexa::SubmitSpritesArrays(v.data(), n);
        else
            vexa::SubmitSpritesImmediate(v.data(), n);
        glFinish();
        int width = 0, height = 0;
        return show.Pixels(width, height);
    };
    const std::vector<std::uint8_t> immediate = render(false);
    const std::vector<std::uint8_t> arrays = render(true);
    // A blank frame would make the equality below meaningless.
    EXPECT_GT(*std::max_element(immediate.begin(), immediate.end()), 100);
    // The two submission paths must agree byte for byte.
    EXPECT_EQ(arrays, immediate);
}

// The fill savings keep the picture: the opaque ground writes exactly what
// blending it onto the cleared black did, and trimmed sprites differ from
// whole ones only where the two ways of interpolating the same texture
// coordinates round a sample differently (a level or two, rarely).
TEST(SaverWnd, FillSavingsKeepThePicture) {
    OffscreenShow show;
    ASSERT_TRUE(show.Create(256, 192));
    std::vector<float> x, y, z, r, g, b, a, size, age;
    vexa::SeedRandom(17);
    for (int i = 0; i < 300; ++i) {
        x.push_back(SignedRandom() * 60.0f);
        // Raised by 20 so more sprites fall over the ground from this view.
        y.push_back(20.0f + SignedRandom() * 40.0f);
        z.push_back(-150.0f + SignedRandom() * 50.0f);
        r.push_back(vexa::Rand() / 32767.0f);
        g.push_back(vexa::Rand() / 32767.0f);
        b.push_back(vexa::Rand() / 32767.0f);
        a.push_back(vexa::Rand() / 32767.0f);
        size.push_back(0.5f + 9.5f * (vexa::Rand() / 32767.0f));
        age.push_back(0.5f);
    }
    const CParticleSystem::DrawData data{x.data(), y.data(), z.data(), r.data(), g.data(),
                                         b.data(), a.data(), size.data(), age.data(), 300};
    // The trim comes from the particle bitmap and must be positive, or trimmed and whole sprites
    // would be identical.
    const float trim = vexa::SpriteTrim(*vexa::EmbeddedBitmaps().Load(155));
    ASSERT_GT(trim, 0.0f);
    CCamera camera;
    camera.JumpToView(4);
    auto render = [&](bool savings) {
        vexa::FillSavings fill;
        // The opaque-ground saving is switched together with sprite trimming, so one flag covers
        // both savings.
        fill.opaqueGround = savings;
        vexa::SetFillSavings(fill);
        std::vector<vexa::SpriteVertex> v(300 * 4);
        // A trim of 0 builds whole sprites.
        const int n = vexa::BuildSprites(data, v.data(), savings ? trim : 0.0f);
        vexa::BeginScene(256, 192);
        vexa::ApplyCamera(camera);
        vexa::DrawGround(show.Show().GroundTexture(), 1.0f);
        std::vector<std::uint8_t> ground;
        // The ground alone is read back before sprites are drawn, so its equality can be checked
        // apart.
        glFinish();
        int width = 0, height = 0;
        ground = show.Pixels(width, height);
        vexa::SetParticleTexture(show.Show().ParticleTexture(), true);
        vexa::RotateCamera(camera);
        vexa::SubmitSpritesArrays(v.data(), n);
        glFinish();
        // Restores the default savings so later tests draw with none.
        vexa::SetFillSavings({});
        return std::make_pair(ground, show.Pixels(width, height));
    };
    const auto [groundBefore, before] = render(false);
    const auto [groundAfter, after] = render(true);
    EXPECT_GT(*std::max_element(groundBefore.begin(), groundBefore.end()), 100);
    EXPECT_EQ(groundAfter, groundBefore);
    ASSERT_EQ(after.size(), before.size());
    int differ = 0, most = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const int d = std::abs(int(after[i]) - int(before[i]));
        differ += d != 0;
        most = std::max(most, d);
    }
    EXPECT_LE(most, 2);
    // 256*192*3 = 147456 bytes, so fewer than 147 may differ at all.
    EXPECT_LT(differ, static_cast<int>(before.size() / 1000));
}

// A collapsed window draws nothing, yet the show goes on: the camera moves
// and the systems run, as they would behind any other window.
TEST(SaverWnd, SurfaceWithoutAreaDrawsNothingButTheShowGoesOn) {
    OffscreenShow show;
    ASSERT_TRUE(show.Create(64, 48));
    CSaverWnd& w = *show.wnd;
    // A width of 0 leaves the surface without area while the height stays 48.
    w.SetSurfaceSize(0, 48);
    const Vec3 camera = show.Show().Camera().m_pos;
    // 100 frames over 0 to 9.9 s give the camera time to move and the systems time to start.
    for (int i = 0; i < 100; ++i) w.PaintAt(static_cast<float>(i) * 0.1f);
    EXPECT_NE(show.Show().Camera().m_pos, camera);
    EXPECT_GT(show.Show().LiveCount(), 0);
    std::vector<std::uint8_t> rgb;
    int width = 0, height = 0;
    // With no area there is no frame to read, so ReadPixels reports failure.
    EXPECT_FALSE(w.ReadPixels(rgb, width, height));
}

TEST(SaverWnd, TearDownRunsOnce) {
    OffscreenShow show;
    ASSERT_TRUE(show.Create());
    show.wnd->PaintAt(0.0f);
    // Teardown must clear the session and the context along with the window.
    show.wnd->DestroyWindow();
    EXPECT_FALSE(show.wnd->IsAlive());
    EXPECT_EQ(show.wnd->Session(), nullptr);
    EXPECT_EQ(show.wnd->Context(), nullptr);
    // A second DestroyWindow must do nothing more.
    show.wnd->DestroyWindow();
    show.wnd->PaintAt(1.0f);  // no window: no frame
    // The object is destroyed last, after its window is already gone.
    show.wnd.reset();
}

}  // namespace

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Bitmaps.h"
#include "Random.h"
#include "SaverWnd.h"
#include "Settings.h"
#include "ShowConfig.h"

// The saver's own message lines of what a test captured from standard error.
// Libraries below SDL add lines of their own depending on the environment
// (a missing XDG_RUNTIME_DIR, for one); those are not the saver's to test.
inline std::string SaverMessages(const std::string& captured) {
    std::istringstream lines(captured);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.rfind("Vexa Saver: ", 0) == 0) kept += line + "\n";
    return kept;
}

// The built-in bitmaps, less the ones a test takes away; a bitmap can also be
// handed out with another depth (same size, zero pixels).
class CTestBitmaps final : public vexa::IBitmapSource {
public:
    std::set<int> missing;
    int oddDepthId = 0;
    int oddDepth = 16;

    std::optional<vexa::DibBitmap> Load(int id) override {
        if (missing.count(id)) return std::nullopt;
        std::optional<vexa::DibBitmap> bmp = vexa::EmbeddedBitmaps().Load(id);
        if (bmp && id == oddDepthId) {
            bmp->bitsPerPixel = oddDepth;
            const size_t stride = ((static_cast<size_t>(bmp->width) * oddDepth + 31) / 32) * 4;
            bmp->pixels.assign(stride * bmp->height, 0);
        }
        return bmp;
    }
};

// Quiet, predictable settings for a show without sound.
inline Settings QuietSettings(int systems = 2) {
    Settings s;
    s.Sound = 0;
    s.SysCount = systems;
    return s;
}

// An off-screen saver window of the given size over the given settings.
struct OffscreenShow {
    Settings settings;
    ShowConfig config;
    CTestBitmaps bitmaps;
    std::unique_ptr<CSaverWnd> wnd;

    explicit OffscreenShow(Settings s = QuietSettings()) : settings(std::move(s)) {}

    // The running show (after Create).
    const CShow& Show() const { return wnd->Session()->Show(); }

    bool Create(int width = 160, int height = 120, std::uint32_t seed = 7) {
        config = Resolve(settings, seed);
        wnd = std::make_unique<CSaverWnd>(config);
        wnd->SetBitmapSource(&bitmaps);
        SaverWindowParams params;
        params.offscreen = true;
        params.width = width;
        params.height = height;
        return wnd->Create(params);
    }

    // RGB of the last frame, top row first.
    std::vector<std::uint8_t> Pixels(int& width, int& height) {
        std::vector<std::uint8_t> rgb;
        EXPECT_TRUE(wnd->ReadPixels(rgb, width, height));
        std::vector<std::uint8_t> top(rgb.size());
        const size_t row = static_cast<size_t>(width) * 3;
        for (int y = 0; y < height; ++y)
            std::copy_n(rgb.begin() + (height - 1 - y) * row, row, top.begin() + y * row);
        return top;
    }
};

// Messages go to standard error as one line each, so tests can read them.
class MessagesToStderr : public testing::Environment {
public:
    void SetUp() override { setenv("VEXA_MESSAGES", "stderr", 1); }
};

#pragma once

// Synthetic frames and a scratch folder for the writer tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A frame whose every pixel tells where it is and which frame it belongs to:
// R = x, G = row counted from the top, B = frame number (all mod 256), A a
// byte nobody reads. RGBA, bottom row first, as the show reads its pixels back.
inline std::vector<std::uint8_t> SyntheticFrame(int width, int height, int frame) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 4, 0x5a);
    for (int row = 0; row < height; ++row) {  // row 0 is the bottom one
        const int fromTop = height - 1 - row;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(row) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(fromTop);
            p[2] = static_cast<std::uint8_t>(frame);
        }
    }
    return rgb;
}

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder per test, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("vexa-record-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // What the folder holds besides `except`.
    std::vector<std::string> Leftovers(const std::vector<std::string>& except = {}) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir)) {
            const std::string name = e.path().filename().string();
            if (std::find(except.begin(), except.end(), name) == except.end())
                names.push_back(name);
        }
        return names;
    }

    fs::path m_dir;
};

#pragma once

// The messages a piece of the show writes while `f` runs, one line each
// (VEXA_MESSAGES=stderr), without the "Vexa Saver: " they begin with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

template <class F>
std::vector<std::string> Messages(F f) {
    setenv("VEXA_MESSAGES", "stderr", 1);
    testing::internal::CaptureStderr();
    f();
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        if (line.rfind("Vexa Saver: ", 0) == 0) lines.push_back(line.substr(12));
    return lines;
}

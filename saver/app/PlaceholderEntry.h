#pragma once

#include "ShowEntry.h"

// Stands in for the window layer until the show exists: every show mode says
// so and ends; the configure mode names the settings file.
class CPlaceholderEntry : public IShowEntry {
public:
    void RunConfigure() override;
    bool CreatePreview(std::uint64_t parent) override;
    bool CreateFullScreen() override;
    bool CreateWindowed(int width, int height) override;
    bool CreateHosted(std::uint64_t window, bool showFps) override;
    bool Record(const RecordOptions& options) override;
    void RunMessageLoop() override {}
    void OpenUrl(const std::string& url) override;
};

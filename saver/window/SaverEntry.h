#pragma once

#include <memory>

#include "ShowEntry.h"

struct Settings;
class CSaverWnd;
class CPreviewHost;
class CSoundLock;

// The window layer's entry points: the full-screen show, the preview inside
// another program's window, the show hosted by a screen-saver daemon, the
// plain window, the off-screen recording and the loop that drives the frames.
class CSaverEntry final : public IShowEntry {
public:
    explicit CSaverEntry(Settings& settings);
    ~CSaverEntry() override;

    void RunConfigure() override;
    bool CreatePreview(std::uint64_t parent) override;
    bool CreateFullScreen() override;
    bool CreateWindowed(int width, int height) override;
    bool CreateHosted(std::uint64_t window, bool showFps) override;
    bool Record(const RecordOptions& options) override;
    void RunMessageLoop() override;
    void OpenUrl(const std::string& url) override;

private:
    Settings& m_settings;
    std::unique_ptr<CSoundLock> m_soundLock;  // held while a hosted show plays sound
    std::unique_ptr<CPreviewHost> m_host;     // the foreign window of a preview or hosted show
    std::unique_ptr<CSaverWnd> m_main;
};

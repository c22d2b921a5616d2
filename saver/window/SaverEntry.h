#pragma once

#include <memory>

#include "FramePacer.h"
#include "ShowEntry.h"

class CSaverWnd;
class CPreviewHost;

// The window layer's entry points: the full-screen show, the preview inside
// another program's window, the show hosted by a screen-saver daemon, the
// plain window, the off-screen recording and the loop that drives the frames.
class CSaverEntry final : public IShowEntry {
public:
    CSaverEntry();
    ~CSaverEntry() override;

    void RunConfigure() override;
    bool CreatePreview(const ShowConfig& config, std::uint64_t parent) override;
    bool CreateFullScreen(const ShowConfig& config) override;
    bool CreateWindowed(const ShowConfig& config, int width, int height, bool showFps) override;
    bool CreateHosted(const ShowConfig& config, std::uint64_t window, bool showFps) override;
    bool Record(const ShowConfig& config, const RecordOptions& options) override;
    ShowExit RunMessageLoop(const FrameCap& cap) override;
    void OpenUrl(const std::string& url) override;

private:
    // Until the next frame is due; a hidden window also wakes when it shows.
    void WaitForFrame(Nanoseconds due, bool visible);

    std::unique_ptr<CPreviewHost> m_host;     // the foreign window of a preview or hosted show
    std::unique_ptr<CSaverWnd> m_main;
    class CFullScreenWnd* m_fullScreen = nullptr;  // m_main, when it is the full-screen show
};

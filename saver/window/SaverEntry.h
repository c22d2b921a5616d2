#pragma once

#include <memory>
#include <vector>

#include "FramePacer.h"
#include "MusicShare.h"
#include "ShowEntry.h"

class CSaverWnd;
class CFullScreenWnd;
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
    // The full-screen show with the video driver SDL has: a window on every
    // monitor, the first playing the music and the others following it.
    bool CreateFullScreenWindows(const ShowConfig& config);
    // Every window of the show is still there (one closing ends them all).
    bool AllAlive() const;
    void DestroyWindows();

    std::unique_ptr<CPreviewHost> m_host;     // the foreign window of a preview or hosted show
    std::unique_ptr<CSaverWnd> m_main;
    CFullScreenWnd* m_fullScreen = nullptr;   // m_main, when it is the full-screen show
    // The full-screen show's windows on the other monitors, and the music
    // the first publishes for them.
    std::vector<std::unique_ptr<CFullScreenWnd>> m_others;
    CMusicShare m_share;
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ShowConfig;

// Options of an off-screen recording (--record).
struct RecordOptions {
    std::string dir;          // a folder (frame-00000.png, ... and sound.wav) or a video file
    double seconds = 0.0;     // length of the recording
    int fps = 30;             // fixed step of 1/fps seconds
    int width = 640;
    int height = 480;
    bool haveSeed = false;    // with a seed, the random generator is seeded with it
    std::uint32_t seed = 0;   // (in place of the clock) before the settings are loaded
};

// A live show's frame-rate cap: the one asked for (--max-fps, -delay), else
// the mode's default, which depends on the renderer the window gets.
struct FrameCap {
    std::optional<double> asked;
    bool preview = false;  // a small picture in another program's window

    // Frames a second (0: no cap). Unless asked: 60, and 30 in a preview or
    // with a software renderer, which spends a core filling pixels.
    double For(bool softwareRenderer) const;
};

// How the message loop ended.
struct ShowExit {
    // The last left click of a full-screen show fell on the site link.
    bool openSite = false;
};

// The entry points the application dispatches into. The window layer
// provides the real ones; tests provide their own to see what reaches them.
// Each show runs with the configuration it is handed.
class IShowEntry {
public:
    virtual ~IShowEntry() = default;

    // Configure: the main settings dialog, modal, no owner window.
    virtual void RunConfigure() = 0;
    // Preview: a plain saver window inside the X11 window `parent`.
    // False when it cannot be created.
    virtual bool CreatePreview(const ShowConfig& config, std::uint64_t parent) = 0;
    // Saver: the full-screen window, after the display-mode switch.
    virtual bool CreateFullScreen(const ShowConfig& config) = 0;
    // --window: the show in an ordinary resizable window (0 x 0: a default
    // size), with a frame-rate counter when `showFps`.
    virtual bool CreateWindowed(const ShowConfig& config, int width, int height,
                                bool showFps) = 0;
    // Hosted by a screen-saver daemon: draw into `window` (never the bare root).
    virtual bool CreateHosted(const ShowConfig& config, std::uint64_t window, bool showFps) = 0;
    // --record: renders off screen; returns when done. False on failure.
    virtual bool Record(const ShowConfig& config, const RecordOptions& options) = 0;
    // Runs frames and events until the main window is gone, never faster
    // than the cap (0: no cap of its own; vsync still paces).
    virtual ShowExit RunMessageLoop(const FrameCap& cap) = 0;
    // Opens `url` with the desktop's opener (no shell involved).
    virtual void OpenUrl(const std::string& url) = 0;
};

/*
 * Backs IDisplayModes with SDL for one display, and matches modes by size and depth. Each display
 * index gets one object, made on first request and kept for the program's life. Test asks SDL for
 * the closest mode, and Switch and Restore move a window into and out of exclusive full screen.
 */
#include "DisplayModes.h"

#include <map>
#include <memory>

namespace {

class CSdlDisplayModes final : public IDisplayModes {
public:
    explicit CSdlDisplayModes(int display) : m_display(display) {}

    std::vector<SDL_DisplayMode> Modes() override {
        std::vector<SDL_DisplayMode> modes;
        const int count = SDL_GetNumDisplayModes(m_display);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode{};
            // Modes SDL fails to report are left out.
            if (SDL_GetDisplayMode(m_display, i, &mode) == 0) modes.push_back(mode);
        }
        return modes;
    }

    bool Test(const SDL_DisplayMode& mode) override {
        // SDL has no trial switch: the display takes a mode when the mode it
        // would pick for the request is that very one.
        SDL_DisplayMode closest{};
        if (!SDL_GetClosestDisplayMode(m_display, &mode, &closest)) return false;
        // Refresh rate is not compared: only size and depth must match.
        return closest.w == mode.w && closest.h == mode.h &&
               ModeBitsPerPixel(closest.format) == ModeBitsPerPixel(mode.format);
    }

    SDL_DisplayMode Desktop() override {
        SDL_DisplayMode mode{};
        SDL_GetDesktopDisplayMode(m_display, &mode);
        return mode;
    }

    SDL_Rect Bounds() override {
        SDL_Rect bounds{};
        SDL_GetDisplayBounds(m_display, &bounds);
        return bounds;
    }

    void Switch(SDL_Window* window, const SDL_DisplayMode& mode) override {
        SDL_SetWindowDisplayMode(window, &mode);
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
    }

    void Restore(SDL_Window* window) override {
        if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN))
            SDL_SetWindowFullscreen(window, 0);
    }

private:
    const int m_display;
};

}  // namespace

int ModeBitsPerPixel(Uint32 format) {
    const int bits = SDL_BITSPERPIXEL(format);
    // Example: a format with 24 bits per pixel stored in 4 bytes gives 32; one packed in 3 bytes
    // stays 24.
    return bits == 24 && SDL_BYTESPERPIXEL(format) == 4 ? 32 : bits;
}

std::optional<SDL_DisplayMode> FindDisplayMode(const std::vector<SDL_DisplayMode>& modes,
                                               int width, int height, int bitsPerPixel) {
    for (const SDL_DisplayMode& mode : modes)
        if (mode.w == width && mode.h == height && ModeBitsPerPixel(mode.format) == bitsPerPixel)
            return mode;
    return std::nullopt;
}

IDisplayModes& SdlDisplayModes(int index) {
    static std::map<int, std::unique_ptr<CSdlDisplayModes>> displays;
    // A new index inserts an empty pointer that is filled here; the object lives until program
    // exit, so returned references stay valid.
    auto& display = displays[index];
    if (!display) display = std::make_unique<CSdlDisplayModes>(index);
    return *display;
}

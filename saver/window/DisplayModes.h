#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

// Bits per pixel of a display mode as the settings count them: 24-bit
// colour kept in 32-bit pixels counts as 32.
int ModeBitsPerPixel(Uint32 format);

// The first mode, in enumeration order, of the given size and depth.
std::optional<SDL_DisplayMode> FindDisplayMode(const std::vector<SDL_DisplayMode>& modes,
                                               int width, int height, int bitsPerPixel);

// The display a full-screen show runs on. The SDL one is the real display;
// tests put their own in its place.
class IDisplayModes {
public:
    virtual ~IDisplayModes() = default;

    // The display's modes, in the order it lists them.
    virtual std::vector<SDL_DisplayMode> Modes() = 0;
    // Whether the display would take `mode` (nothing switches yet).
    virtual bool Test(const SDL_DisplayMode& mode) = 0;
    // The mode of the desktop, and where the display lies on it.
    virtual SDL_DisplayMode Desktop() = 0;
    virtual SDL_Rect Bounds() = 0;
    // Makes `window` exclusive full screen in `mode`; the display switches
    // when the window shows.
    virtual void Switch(SDL_Window* window, const SDL_DisplayMode& mode) = 0;
    // Takes `window` out of exclusive full screen: the desktop's mode comes back.
    virtual void Restore(SDL_Window* window) = 0;
};

// Display `index` (the first unless given), through SDL.
IDisplayModes& SdlDisplayModes(int index = 0);

#include "Messages.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexa {
namespace {

SDL_Window* g_parent = nullptr;

bool ToStderr() {
    const char* mode = std::getenv("VEXA_MESSAGES");
    if (mode && std::strcmp(mode, "stderr") == 0) return true;
    // No display to show a box on: a box would fail or block.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!display || !*display) && (!wayland || !*wayland);
}

void WriteLine(const std::string& text) {
    // One line: each line break of the text, with the indent after it, becomes one space.
    std::string line;
    bool atBreak = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            atBreak = true;
            continue;
        }
        if (atBreak) {
            if (c == ' ') continue;
            if (!line.empty()) line += ' ';
            atBreak = false;
        }
        line += c;
    }
    std::fprintf(stderr, "Vexa Saver: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

void ShowMessage(const std::string& text, MessageIcon icon) {
    if (ToStderr()) {
        WriteLine(text);
        return;
    }
    const Uint32 flags =
        icon == MessageIcon::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
    if (SDL_ShowSimpleMessageBox(flags, "Vexa Saver", text.c_str(), g_parent) != 0) WriteLine(text);
}

void SetMessageParent(SDL_Window* window) { g_parent = window; }

}  // namespace vexa

#pragma once

#include <string>

struct SDL_Window;

namespace vexa {

enum class MessageIcon {
    Error,    // start-up failures that end the program (stop icon)
    Warning,  // sound problems that only turn sound down or off (exclamation)
    Information,  // a note that changes nothing
};

// Shows a message box captioned "Vexa Saver" with no owner window. With no
// display, or with VEXA_MESSAGES=stderr, writes one line
// "Vexa Saver: <text>" to standard error instead and never blocks.
void ShowMessage(const std::string& text, MessageIcon icon);

// While one lives, messages are not shown but kept in it: a first try that
// may fail without the user's ever knowing (the show on Wayland, which then
// tries XWayland) collects what it would have said. One at a time.
class CMessageCapture {
public:
    CMessageCapture();
    ~CMessageCapture();
    CMessageCapture(const CMessageCapture&) = delete;
    CMessageCapture& operator=(const CMessageCapture&) = delete;
    // What was said, each message on one line, joined by "; ".
    const std::string& Text() const { return m_text; }
    void Add(const std::string& text);

private:
    std::string m_text;
};

// A notice that holds nothing up: one line "Vexa Saver: <text>" on
// standard error; the caller shows the text where it can be seen.
void ShowNotice(const std::string& text);

// While a window covers the whole screen above everything, boxes are made
// transient for it, so that the window manager keeps them in sight instead of
// leaving a modal box hidden behind the show. Null clears it.
void SetMessageParent(SDL_Window* window);

}  // namespace vexa

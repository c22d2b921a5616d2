#pragma once

#include <cstdint>

namespace vexa {

// The screen-saver password step a full-screen show takes before it closes,
// once its grace period is over.
class IPasswordProvider {
public:
    virtual ~IPasswordProvider() = default;

    // True when the show may close: the password was verified, or the system
    // protects the session itself. False when it was refused or cancelled.
    // `window` is the saver's X11 window, the owner of any dialog.
    virtual bool VerifyPassword(std::uint64_t window) = 0;
};

// The provider of this system. On Linux the session locker (XScreenSaver or
// the desktop's own) protects the session, so the saver asks for nothing
// itself and every close counts as verified.
IPasswordProvider& SystemPasswordProvider();

}  // namespace vexa

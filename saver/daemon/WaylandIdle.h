#pragma once

#include <cstdint>
#include <string>

#include "IdleWatch.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

// The compositor's own idle notifications: ext-idle-notify-v1 where the
// compositor has it, else KDE's org_kde_kwin_idle. Both honour the
// compositor's idle inhibitors (a video player's, a presentation's).
class CWaylandIdleWatch final : public IIdleWatch {
public:
    CWaylandIdleWatch() = default;
    ~CWaylandIdleWatch() override;
    CWaylandIdleWatch(const CWaylandIdleWatch&) = delete;
    CWaylandIdleWatch& operator=(const CWaylandIdleWatch&) = delete;

    // Connects to the compositor WAYLAND_DISPLAY names. False (with `error`)
    // when there is none, or it offers neither protocol.
    bool Open(std::string& error);

    std::string Describe() const override;
    bool Arm(std::uint32_t ms) override;
    int Fd() const override;
    bool BeforePoll() override;
    bool AfterPoll(short revents) override;

    // Compositor events (public for the protocol listeners).
    void OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version);
    void OnIdle() { Tell(true); }
    void OnResumed() { Tell(false); }

private:
    void Release();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    ext_idle_notifier_v1* m_notifier = nullptr;
    ext_idle_notification_v1* m_notification = nullptr;
    org_kde_kwin_idle* m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* m_kdeTimeout = nullptr;
    std::string m_name;
    bool m_reading = false;
};

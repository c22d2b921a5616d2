/*
 * Watches idleness through the Wayland compositor. Open connects and binds the seat and the idle
 * globals through registry callbacks during a single roundtrip. Arm creates a notification object
 * whose listener calls OnIdle or OnResumed, and those Tell the daemon's listener. The daemon
 * drives the connection from its own poll: BeforePoll prepares a read and flushes, and AfterPoll
 * reads or cancels that read and then dispatches. m_reading records whether a prepared read is
 * still open, which Release must cancel before it disconnects.
 */
#include "WaylandIdle.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

namespace {

// data is the watch that Open passed to wl_registry_add_listener.
void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    static_cast<CWaylandIdleWatch*>(data)->OnGlobal(registry, name, interface, version);
}
// The removal of a global is not followed.
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void ExtIdled(void* data, ext_idle_notification_v1*) {
    static_cast<CWaylandIdleWatch*>(data)->OnIdle();
}
void ExtResumed(void* data, ext_idle_notification_v1*) {
    static_cast<CWaylandIdleWatch*>(data)->OnResumed();
}
const ext_idle_notification_v1_listener kExtListener = {ExtIdled, ExtResumed};

void KdeIdle(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<CWaylandIdleWatch*>(data)->OnIdle();
}
void KdeResumed(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<CWaylandIdleWatch*>(data)->OnResumed();
}
const org_kde_kwin_idle_timeout_listener kKdeListener = {KdeIdle, KdeResumed};

}  // namespace

CWaylandIdleWatch::~CWaylandIdleWatch() { Release(); }

void CWaylandIdleWatch::Release() {
    // With no display, Open never succeeded or Release has already run, so the call from the
    // destructor after a failed Open does nothing.
    if (!m_display) return;
    // A prepared read must be ended before the connection is closed, and the protocol objects are
    // destroyed before the display they belong to.
    if (m_reading) wl_display_cancel_read(m_display);
    m_reading = false;
    if (m_notification) ext_idle_notification_v1_destroy(m_notification);
    if (m_notifier) ext_idle_notifier_v1_destroy(m_notifier);
    if (m_kdeTimeout) org_kde_kwin_idle_timeout_release(m_kdeTimeout);
    if (m_kdeIdle) org_kde_kwin_idle_destroy(m_kdeIdle);
    if (m_seat) wl_seat_destroy(m_seat);
    if (m_registry) wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
    m_display = nullptr;
    m_notification = nullptr;
    m_notifier = nullptr;
    m_kdeTimeout = nullptr;
    m_kdeIdle = nullptr;
    m_seat = nullptr;
    m_registry = nullptr;
}

bool CWaylandIdleWatch::Open(std::string& error) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // WAYLAND_SOCKET alone is enough, since wl_display_connect(nullptr) looks at both variables.
    if ((!name || !*name) && !std::getenv("WAYLAND_SOCKET")) {
        error = "WAYLAND_DISPLAY is not set";
        return false;
    }
    // The name is used only in messages and in Describe.
    m_name = name && *name ? name : "the Wayland socket";
    m_display = wl_display_connect(nullptr);
    if (!m_display) {
        error = "can't connect to the compositor " + m_name;
        return false;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, this);
    // The roundtrip makes the compositor announce its globals, so OnGlobal has seen them all by
    // the time it returns.
    wl_display_roundtrip(m_display);
    // A seat is required, because the idle requests of both protocols take one.
    if (!m_seat || (!m_notifier && !m_kdeIdle)) {
        error = "the compositor " + m_name + " offers neither ext-idle-notify-v1 nor org_kde_kwin_idle";
        Release();
        return false;
    }
    // The newer protocol is enough; KDE's is kept only where it is the only one.
    if (m_notifier && m_kdeIdle) {
        org_kde_kwin_idle_destroy(m_kdeIdle);
        m_kdeIdle = nullptr;
    }
    return true;
}

void CWaylandIdleWatch::OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t /*version*/) {
    // Only the first global of each kind is bound, always at version 1.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !m_seat) {
        m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !m_notifier) {
        m_notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !m_kdeIdle) {
        m_kdeIdle = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }
}

std::string CWaylandIdleWatch::Describe() const {
    // After Open, a null m_notifier means the KDE protocol is the one in use.
    return std::string(m_notifier ? "ext-idle-notify-v1" : "org_kde_kwin_idle") + " on " + m_name;
}

bool CWaylandIdleWatch::Arm(std::uint32_t ms) {
    if (!m_display) return false;
    // A new notification counts from now: the old one goes.
    if (m_notifier) {
        if (m_notification) ext_idle_notification_v1_destroy(m_notification);
        m_notification = ext_idle_notifier_v1_get_idle_notification(m_notifier, ms, m_seat);
        ext_idle_notification_v1_add_listener(m_notification, &kExtListener, this);
    } else {
        if (m_kdeTimeout) org_kde_kwin_idle_timeout_release(m_kdeTimeout);
        // The KDE request takes the seat before the timeout, the opposite of the ext request.
        m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, ms);
        org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &kKdeListener, this);
    }
    // Requests are only queued until they are flushed; on EAGAIN the rest goes out with
    // BeforePoll's flush.
    return wl_display_flush(m_display) >= 0 || errno == EAGAIN;
}

int CWaylandIdleWatch::Fd() const { return m_display ? wl_display_get_fd(m_display) : -1; }

bool CWaylandIdleWatch::BeforePoll() {
    if (!m_display) return false;
    if (!m_reading) {
        // Preparing fails while events are already queued; dispatching them first runs their
        // listeners, and then the prepare is tried again.
        while (wl_display_prepare_read(m_display) != 0)
            if (wl_display_dispatch_pending(m_display) < 0) return false;
        // m_reading keeps a second BeforePoll without an AfterPoll between them from preparing
        // twice.
        m_reading = true;
    }
    // A full socket (EAGAIN) drains while the daemon waits; the rest is an error.
    return wl_display_flush(m_display) >= 0 || errno == EAGAIN;
}

bool CWaylandIdleWatch::AfterPoll(short revents) {
    if (!m_display) return false;
    if (m_reading) {
        m_reading = false;
        // On hangup or error the read is still done, so that a lost connection shows up as a
        // failing read.
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_read_events(m_display) < 0) return false;
        } else {
            // Without data the prepared read is dropped instead of blocking.
            wl_display_cancel_read(m_display);
        }
    }
    // The idle listeners run here, for events just read or queued before.
    return wl_display_dispatch_pending(m_display) >= 0;
}

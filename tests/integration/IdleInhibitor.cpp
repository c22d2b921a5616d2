// A Wayland client that keeps the session from idling, as a video player
// does: a small visible window holding a zwp_idle_inhibitor_v1 on its
// surface. It prints "inhibiting" once the window is shown and the
// inhibitor made, then runs until it is stopped.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Shared between main and the listeners: the registry callback fills in the four globals, and the
// surface configure callback sets configured, which main waits on before attaching a buffer.
struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm = nullptr;
    zwp_idle_inhibit_manager_v1* inhibitManager = nullptr;
    bool configured = false;
};

// Binds each wanted global at version 1 as the registry announces it and ignores all other
// interfaces.
void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
    auto* c = static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        c->wm = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
        c->inhibitManager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}
// Removed globals are ignored, since the bound objects are kept until the process ends.
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

// Answering each ping keeps the compositor from treating the client as unresponsive.
void Ping(void*, xdg_wm_base* wm, std::uint32_t serial) { xdg_wm_base_pong(wm, serial); }
const xdg_wm_base_listener kWm = {Ping};

// A configure must be acked before the surface may be committed with a buffer.
void SurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<Client*>(data)->configured = true;
}
const xdg_surface_listener kSurface = {SurfaceConfigure};

// Every toplevel event is ignored, so the window keeps its 320x240 buffer and ends only when the
// process is stopped.
void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void ToplevelClose(void*, xdg_toplevel*) {}
void ToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                         ToplevelCapabilities};

// A grey buffer of width x height in shared memory.
wl_buffer* GreyBuffer(wl_shm* shm, int width, int height) {
    // XRGB8888 takes four bytes per pixel, so 320x240 gives a stride of 1280 and a size of 307200
    // bytes.
    const int stride = width * 4, size = stride * height;
    const int fd = memfd_create("inhibitor", MFD_CLOEXEC);
    // Returns null if the memory file cannot be made or sized, and main then exits with 1.
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    // 0x80 in every byte makes each colour channel mid-grey; the X byte is not shown.
    std::memset(pixels, 0x80, size);
    // Unmapping is harmless because the pixels stay in the memory file, which the pool maps again.
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer stays usable after its pool is destroyed, because the pool's memory is released
    // only once its buffers are gone.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("no compositor\n", stderr);
        return 1;
    }
    Client c;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &c);
    // One roundtrip delivers every global announcement, so the check below sees all of the
    // bindings.
    wl_display_roundtrip(display);
    if (!c.compositor || !c.shm || !c.wm || !c.inhibitManager) {
        std::fputs("the compositor lacks a protocol the inhibitor needs\n", stderr);
        return 1;
    }
    xdg_wm_base_add_listener(c.wm, &kWm, nullptr);
    wl_surface* surface = wl_compositor_create_surface(c.compositor);
    xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(c.wm, surface);
    xdg_surface_add_listener(xdgSurface, &kSurface, &c);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
    xdg_toplevel_set_title(toplevel, "Idle inhibitor");
    // This commit has no buffer; it only asks for the first configure, which must come before
    // anything is attached.
    wl_surface_commit(surface);
    // Ends after the first configure arrives, or when dispatching fails.
    while (!c.configured && wl_display_dispatch(display) >= 0) {
    }
    wl_buffer* buffer = GreyBuffer(c.shm, 320, 240);
    if (!buffer) return 1;
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, 320, 240);
    // The inhibitor takes effect with the next commit and is never destroyed, so it lasts as long
    // as the connection.
    zwp_idle_inhibit_manager_v1_create_inhibitor(c.inhibitManager, surface);
    wl_surface_commit(surface);
    // The roundtrip makes sure the compositor has handled the commit and the inhibitor before
    // readiness is printed.
    wl_display_roundtrip(display);
    std::puts("inhibiting");
    std::fflush(stdout);
    // Keeps serving pings until the connection fails, then exits with 0.
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}

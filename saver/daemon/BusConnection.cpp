/*
 * Wraps a private libdbus connection for the daemon. Free functions find the session and system
 * bus addresses, and Open connects and registers with the bus. The owner polls Fd and calls
 * Dispatch, which reads pending messages and hands each signal to the listeners in order. Call
 * blocks for a reply, Send does not wait, and the helpers query the bus daemon or read typed
 * properties through Properties.Get, never auto-starting a service.
 */
#include "BusConnection.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// stat follows symlinks and only an existing socket counts, so a stale path or a plain file is
// rejected.
bool IsSocket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// An unset, empty or "disabled:" value counts as absent, so the caller falls back to the
// well-known socket.
std::optional<std::string> FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value && std::string(value) != "disabled:") return std::string(value);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SessionBusAddress() {
    if (auto address = FromEnvironment("DBUS_SESSION_BUS_ADDRESS")) return address;
    // The user bus that systemd and dbus-user-session put in the runtime directory.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        if (IsSocket(socket)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

std::optional<std::string> SystemBusAddress() {
    if (auto address = FromEnvironment("DBUS_SYSTEM_BUS_ADDRESS")) return address;
    const std::string socket = "/run/dbus/system_bus_socket";
    if (IsSocket(socket)) return "unix:path=" + socket;
    return std::nullopt;
}

// A private connection has to be closed before its last reference is dropped.
CBusConnection::~CBusConnection() {
    if (!m_connection) return;
    dbus_connection_close(m_connection);
    dbus_connection_unref(m_connection);
}

// The connection is opened privately, then registered with the bus to get a unique name; if
// registration fails, the half-open connection is closed and released. On failure `error` gets the
// libdbus message, or "no connection" when there is none.
bool CBusConnection::Open(const std::string& address, std::string& error) {
    DBusError e;
    dbus_error_init(&e);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &e);
    if (connection && !dbus_bus_register(connection, &e)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }
    if (!connection) {
        error = e.message ? e.message : "no connection";
        dbus_error_free(&e);
        return false;
    }
    // Without this, libdbus would exit the process when the bus goes away; callers check Connected
    // instead.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    m_connection = connection;
    return true;
}

bool CBusConnection::Connected() const {
    return m_connection && dbus_connection_get_is_connected(m_connection);
}

// Returns -1 when there is no connection or the transport has no Unix descriptor.
int CBusConnection::Fd() const {
    int fd = -1;
    if (!m_connection || !dbus_connection_get_unix_fd(m_connection, &fd)) return -1;
    return fd;
}

void CBusConnection::Dispatch() {
    if (!m_connection) return;
    // A zero timeout only moves data that is ready, so Dispatch never waits; it suits a caller
    // woken by poll on Fd.
    dbus_connection_read_write(m_connection, 0);
    HandOut();
}

void CBusConnection::Flush() {
    if (!m_connection) return;
    // Messages already queued are handed out first, then pending outgoing data is written.
    HandOut();
    dbus_connection_flush(m_connection);
}

void CBusConnection::HandOut() {
    // BusMessage takes ownership of each popped message, so replies and method calls are released
    // unread. For a signal, the listeners are tried in registration order, and the first that
    // returns true stops the rest.
    while (DBusMessage* raw = dbus_connection_pop_message(m_connection)) {
        const BusMessage message(raw);
        if (dbus_message_get_type(raw) != DBUS_MESSAGE_TYPE_SIGNAL) continue;
        for (const Listener& listener : m_listeners)
            if (listener(raw)) break;
    }
}

void CBusConnection::AddMatch(const std::string& rule) {
    // Without waiting: a rule the bus refuses only means fewer signals.
    if (m_connection) dbus_bus_add_match(m_connection, rule.c_str(), nullptr);
}

BusMessage CBusConnection::Call(const char* destination, const char* path, const char* interface,
                                const char* method,
                                const std::function<void(DBusMessage*)>& append, int timeoutMs) {
    // Returns an empty message when there is no connection, when the call cannot be built, or when
    // no reply arrives within timeoutMs; the error detail is freed unread.
    if (!Connected()) return nullptr;
    const BusMessage call(dbus_message_new_method_call(destination, path, interface, method));
    if (!call) return nullptr;
    // Asking starts nothing: a service that is not running has nothing to say.
    dbus_message_set_auto_start(call.get(), FALSE);
    // append adds the call's arguments before sending; it may be empty for a call that takes none.
    if (append) append(call.get());
    DBusError e;
    dbus_error_init(&e);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(m_connection, call.get(), timeoutMs, &e);
    dbus_error_free(&e);
    return BusMessage(reply);
}

void CBusConnection::Send(const char* destination, const char* path, const char* interface,
                          const char* method, const std::function<void(DBusMessage*)>& append) {
    if (!Connected()) return;
    const BusMessage call(dbus_message_new_method_call(destination, path, interface, method));
    if (!call) return;
    // Marked no-reply so that nothing comes back for this one-way call.
    dbus_message_set_no_reply(call.get(), TRUE);
    dbus_message_set_auto_start(call.get(), FALSE);
    if (append) append(call.get());
    dbus_connection_send(m_connection, call.get(), nullptr);
}

std::string CBusConnection::NameOwner(const char* name) {
    // Returns the unique name owning `name`, or an empty string when nobody owns it or the call
    // fails.
    const BusMessage reply = Call(kBus, kBusPath, kBus, "GetNameOwner", [&](DBusMessage* m) {
        dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    });
    const char* owner = nullptr;
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID))
        return {};
    return owner ? owner : "";
}

// Asks the bus for the process id behind a unique name; 0 means it could not tell.
std::uint32_t CBusConnection::ProcessOf(const std::string& uniqueName) {
    const char* name = uniqueName.c_str();
    const BusMessage reply =
        Call(kBus, kBusPath, kBus, "GetConnectionUnixProcessID", [&](DBusMessage* m) {
            dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        });
    dbus_uint32_t pid = 0;
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID))
        return 0;
    return pid;
}

// `value` is left pointing into the reply's variant, so the returned message must stay alive while
// `value` is read. An empty result means no reply, a non-variant answer, or a variant of a type
// other than `type`.
BusMessage CBusConnection::GetProperty(const char* destination, const char* path,
                                       const char* interface, const char* name, int type,
                                       DBusMessageIter& value) {
    BusMessage reply = Call(destination, path, kProperties, "Get", [&](DBusMessage* m) {
        dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                 DBUS_TYPE_INVALID);
    });
    DBusMessageIter args;
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_iter_init(reply.get(), &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT)
        return nullptr;
    dbus_message_iter_recurse(&args, &value);
    if (dbus_message_iter_get_arg_type(&value) != type) return nullptr;
    return reply;
}

std::optional<bool> CBusConnection::BoolProperty(const char* destination, const char* path,
                                                 const char* interface, const char* name) {
    DBusMessageIter value;
    const BusMessage reply = GetProperty(destination, path, interface, name, DBUS_TYPE_BOOLEAN, value);
    if (!reply) return std::nullopt;
    dbus_bool_t b = FALSE;
    dbus_message_iter_get_basic(&value, &b);
    return b != FALSE;
}

std::optional<std::string> CBusConnection::StringProperty(const char* destination,
                                                          const char* path, const char* interface,
                                                          const char* name) {
    DBusMessageIter value;
    const BusMessage reply = GetProperty(destination, path, interface, name, DBUS_TYPE_STRING, value);
    if (!reply) return std::nullopt;
    const char* s = nullptr;
    dbus_message_iter_get_basic(&value, &s);
    return std::string(s ? s : "");
}

// Reads a message whose first argument is a boolean; returns nothing when the message does not
// begin with one.
std::optional<bool> BoolArgument(DBusMessage* message) {
    dbus_bool_t value = FALSE;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return value != FALSE;
}

// Does the same for a first argument of type uint32.
std::optional<std::uint32_t> Uint32Argument(DBusMessage* message) {
    dbus_uint32_t value = 0;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return value;
}

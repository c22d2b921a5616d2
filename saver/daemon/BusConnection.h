#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One message, released when it goes.
struct BusMessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using BusMessage = std::unique_ptr<DBusMessage, BusMessageRelease>;

// The addresses of the user's session bus and of the system bus. Only an
// address the session states is used: a bus is never started for the daemon
// (no autolaunch), so that nothing it starts outlives it.
std::optional<std::string> SessionBusAddress();
std::optional<std::string> SystemBusAddress();

// A private connection to one message bus, driven by the daemon's own poll
// loop: calls wait for their reply (each at most a couple of seconds, and
// only at moments that matter: start-up, idleness), signals are handed to the
// listeners as they come.
class CBusConnection {
public:
    CBusConnection() = default;
    ~CBusConnection();
    CBusConnection(const CBusConnection&) = delete;
    CBusConnection& operator=(const CBusConnection&) = delete;

    // Connects and registers on the bus at `address`. False (with `error`
    // telling why) when it cannot.
    bool Open(const std::string& address, std::string& error);
    bool IsOpen() const { return m_connection != nullptr; }
    bool Connected() const;

    // The descriptor to poll for reading; -1 when not open.
    int Fd() const;
    // After poll: reads what came and hands each signal to the listeners.
    void Dispatch();
    // Before poll: messages already read (during a call) are handed out too,
    // and what was queued is sent.
    void Flush();

    // A signal listener: true when it took the message.
    using Listener = std::function<bool(DBusMessage*)>;
    void AddListener(Listener listener) { m_listeners.push_back(std::move(listener)); }
    // Asks the bus for the signals that `rule` matches.
    void AddMatch(const std::string& rule);

    // A method call with arguments appended by `append` (may be empty); the
    // reply, or null on an error or after `timeoutMs`.
    BusMessage Call(const char* destination, const char* path, const char* interface,
                    const char* method, const std::function<void(DBusMessage*)>& append = {},
                    int timeoutMs = 2000);
    // The same without waiting for a reply.
    void Send(const char* destination, const char* path, const char* interface, const char* method,
              const std::function<void(DBusMessage*)>& append = {});

    // The unique name that owns `name`, or empty when nobody does.
    std::string NameOwner(const char* name);
    // The process id behind a unique name, or 0.
    std::uint32_t ProcessOf(const std::string& uniqueName);
    // A property of basic type through org.freedesktop.DBus.Properties.Get.
    std::optional<bool> BoolProperty(const char* destination, const char* path,
                                     const char* interface, const char* name);
    std::optional<std::string> StringProperty(const char* destination, const char* path,
                                              const char* interface, const char* name);

private:
    BusMessage GetProperty(const char* destination, const char* path, const char* interface,
                           const char* name, int type, DBusMessageIter& value);
    void HandOut();

    DBusConnection* m_connection = nullptr;
    std::vector<Listener> m_listeners;
};

// The single argument of a message when it is a boolean / unsigned 32-bit
// number; nothing otherwise.
std::optional<bool> BoolArgument(DBusMessage* message);
std::optional<std::uint32_t> Uint32Argument(DBusMessage* message);

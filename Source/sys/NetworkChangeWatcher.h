#pragma once
// Notifications of network changes: a netlink subscription to the link, IPv4 address
// and IPv4 route groups. The owner either polls fileDescriptor() in its own loop and
// calls processPending(), or blocks in waitForChanges(). Each batch of notifications
// reaches the callback once, with the names of the interfaces it touched.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct nl_sock;

class NetworkChangeWatcher {
public:
    // The interfaces named by the notifications, sorted, each once. An empty list means
    // notifications were lost (the socket overflowed): anything may have changed.
    using Callback = std::function<void(const std::vector<std::string>& changedInterfaces)>;

    explicit NetworkChangeWatcher(Callback callback);
    ~NetworkChangeWatcher();
    NetworkChangeWatcher(const NetworkChangeWatcher&) = delete;
    NetworkChangeWatcher& operator=(const NetworkChangeWatcher&) = delete;

    // Subscribes; false (and one log line) when the kernel refuses.
    bool open();
    bool isOpen() const { return socket_ != nullptr; }
    // The descriptor to poll for input; -1 before open().
    int fileDescriptor() const;

    // Reads what is pending without blocking; calls back when something was read.
    // True when something was read.
    bool processPending();
    // Blocks up to `timeout` for the first notification, then processPending().
    bool waitForChanges(std::chrono::milliseconds timeout);

private:
    static int onMessage(struct nl_msg* message, void* self);

    Callback callback_;
    nl_sock* socket_ = nullptr;
    std::vector<std::string> pending_;
    bool overflowed_ = false;
};

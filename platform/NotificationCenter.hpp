#pragma once
// An in-process notification centre: post a named notification with a payload, observe by name.
// Delivery is synchronous on the posting thread, as the application's open-window requests expect.

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::platform {

struct Notification {
    std::string name;
    std::any payload;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    /// Unregisters its observer when destroyed; movable, not copyable.
    class Token {
    public:
        Token() = default;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        ~Token();
        void reset();

    private:
        friend class NotificationCenter;
        Token(std::weak_ptr<NotificationCenter*> center, std::uint64_t id);
        std::weak_ptr<NotificationCenter*> center_;
        std::uint64_t id_ = 0;
    };

    NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;
    ~NotificationCenter();

    /// The process-wide default centre.
    static NotificationCenter& defaultCenter();

    /// Calls `handler` for every later notification named `name`, until the token is destroyed.
    [[nodiscard]] Token addObserver(std::string name, Handler handler);
    /// Delivers to the observers registered at the time of the call, in registration order. An
    /// observer may remove itself or others while being called.
    void post(const std::string& name, std::any payload = {});

private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    void remove(std::uint64_t id);

    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextID_ = 1;
    std::shared_ptr<NotificationCenter*> self_;
};

} // namespace zentrova::platform

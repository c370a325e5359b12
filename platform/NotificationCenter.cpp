/*
 * Keeps observers in one mutex-guarded list and calls the handlers whose name matches a posted
 * notification. addObserver appends an entry and returns a token carrying its id and a weak
 * pointer to the centre; resetting or destroying that token takes the entry out again. post copies
 * the matching handlers under the lock but calls them with it released, so a handler may itself
 * post, add or remove.
 */
#include "platform/NotificationCenter.hpp"

#include <algorithm>
#include <utility>

namespace zentrova::platform {

NotificationCenter::Token::Token(std::weak_ptr<NotificationCenter*> center, std::uint64_t id)
    : center_(std::move(center))
    , id_(id) {}

NotificationCenter::Token::Token(Token&& other) noexcept
    : center_(std::move(other.center_))
    , id_(std::exchange(other.id_, 0)) {}

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        // The old observer must go first: overwriting the id would leave it registered with no
        // token to remove it.
        reset();
        center_ = std::move(other.center_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

NotificationCenter::Token::~Token() {
    reset();
}

// Id 0 marks a token that owns nothing, the state a move leaves behind, so a repeated reset does
// nothing. Ids are handed out from 1.
void NotificationCenter::Token::reset() {
    if (id_ == 0)
        return;
    if (auto center = center_.lock())
        (*center)->remove(id_);
    id_ = 0;
}

NotificationCenter::NotificationCenter()
    : self_(std::make_shared<NotificationCenter*>(this)) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextID_++;
    // Shared, so that the copy post takes keeps a handler alive while it runs, even if it removes
    // its own entry.
    entries_.push_back({id, std::move(name), std::make_shared<Handler>(std::move(handler))});
    return Token(self_, id);
}

void NotificationCenter::post(const std::string& name, std::any payload) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.name == name)
                targets.emplace_back(e.id, e.handler);
    }
    Notification notification{name, std::move(payload)};
    for (auto& [id, handler] : targets) {
        // Looked up again before each call, since an earlier handler may have removed this one: if
        // A drops B's token, B is skipped.
        bool stillRegistered;
        {
            std::lock_guard lock(mutex_);
            stillRegistered =
                std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
        }
        if (stillRegistered)
            (*handler)(notification);
    }
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

} // namespace zentrova::platform

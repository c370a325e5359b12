#pragma once
// Stand-ins for the phone-file tests: an in-memory relay (sessions and attachment storage) behind
// the send service, a scripted notification-centre poster, identities and files in temporary folders.

#include "app/Transfers/InboxFileSystem.hpp"
#include "app/Transfers/PhoneFileSendService.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/tests/ScriptedAttachmentTransport.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/TransferBootClock.hpp"
#include "testing/InMemoryMirrorRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>

namespace zentrova::app::transferstest {

template <typename T>
T awaitResult(std::function<platform::Async<T>()> body) {
    platform::MainQueue queue;
    std::optional<T> result;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        auto running = body();
        result.emplace(co_await std::move(running));
    });
    return std::move(*result);
}

/// The error a send ends with; fails the test when it succeeds or throws anything else.
inline std::optional<PhoneFileSendError> sendError(const PhoneFileSendService& service,
                                                   const PreparedPhoneFile& file) {
    std::optional<PhoneFileSendError> caught;
    platform::MainQueue queue;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        try {
            auto sending = service.send(file, {});
            co_await std::move(sending);
        } catch (const PhoneFileSendError& e) {
            caught = e;
        }
    });
    return caught;
}

/// Answers from a script, in order, then the last one again; records every message.
class ScriptedInbox final : public PhoneInboxPosting {
public:
    platform::Async<PhoneInboxDelivery> post(PhoneInboxFileMessage message) const override {
        std::unique_lock lock(mutex);
        posted.push_back(message);
        if (!errors.empty()) {
            auto error = errors.front();
            errors.pop_front();
            lock.unlock();
            std::rethrow_exception(error);
        }
        auto answer = replies.empty() ? fallback : replies.front();
        if (!replies.empty())
            replies.pop_front();
        co_return answer;
    }

    mutable std::mutex mutex;
    mutable std::vector<PhoneInboxFileMessage> posted;
    mutable std::deque<PhoneInboxDelivery> replies;
    mutable std::deque<std::exception_ptr> errors;
    PhoneInboxDelivery fallback{false, true, true, 1};
};

/// An identity with a machine key and a content key of fixed bytes.
inline UsageAccountContext identity(std::string machineId = "machine-1") {
    UsageAccountContext c;
    c.serverURL = *platform::Url::parse("http://127.0.0.1:9");
    c.token = "token";
    c.contentPublicKey = platform::Bytes(32, 7);
    c.machineKey = platform::Bytes(32, 9);
    c.machineId = std::move(machineId);
    return c;
}

/// A file of `size` bytes (sparse beyond its first bytes) under `dir`.
inline std::filesystem::path makeFile(const std::filesystem::path& dir, const std::string& name,
                                      std::int64_t size, const std::string& head = "hello phone") {
    const auto path = dir / name;
    {
        std::ofstream out(path, std::ios::binary);
        out.write(head.data(),
                  static_cast<std::streamsize>(std::min<std::int64_t>(size, std::int64_t(head.size()))));
    }
    if (::truncate(path.c_str(), size) != 0)
        throw std::runtime_error("truncate failed");
    return path;
}

/// A send service over the in-memory relay and the scripted inbox.
struct ServiceRig {
    ServiceRig() {
        service.apiFactory = [this](const UsageAccountContext&) {
            return PhoneFileSendAPI{sessions, attachments};
        };
        service.computerName = [] { return std::string("Office-PC"); };
        service.homePath = [] { return std::string("/home/user"); };
    }
    PreparedPhoneFile prepared(const std::string& name, std::int64_t size) {
        auto path = makeFile(dir.path(), name, size);
        auto prepared = PhoneFileSendService::prepare(PhoneFileSendService::fileURL(path));
        return std::get<PreparedPhoneFile>(prepared);
    }

    zentrova::testing::TempDir dir{"pf"};
    std::optional<UsageAccountContext> account = identity();
    std::shared_ptr<testing::InMemoryMirrorRelay> sessions = std::make_shared<testing::InMemoryMirrorRelay>();
    std::shared_ptr<kit::testsupport::ScriptedAttachmentTransport> attachments =
        std::make_shared<kit::testsupport::ScriptedAttachmentTransport>();
    std::shared_ptr<ScriptedInbox> inbox = std::make_shared<ScriptedInbox>();
    PhoneFileSendService service{
        [this] { return account; }, inbox, nullptr, testsupport::systemSleeper(),
        kit::AttachmentTiming{&platform::TransferBootClock::shared(), &platform::SystemSleeper::shared()}};
};

/// Folders by path, each with its entries in listing order; a path may be denied at lookup or listing.
class MemoryFileSystem final : public InboxFileSystem {
public:
    InboxStat stat(const std::string& path) const override {
        std::lock_guard lock(mutex);
        if (deniedStat.contains(path))
            return InboxStat::denied;
        if (folders.contains(path))
            return InboxStat::directory;
        return InboxStat::missing;
    }
    InboxListing list(const std::string& path) const override {
        std::lock_guard lock(mutex);
        ++listings;
        if (deniedList.contains(path))
            return InboxListing::denied();
        auto it = folders.find(path);
        return it == folders.end() ? InboxListing::missing() : InboxListing::of(it->second);
    }
    void folder(const std::string& path, std::vector<InboxEntry> entries = {}) {
        std::lock_guard lock(mutex);
        folders[path] = std::move(entries);
        // Every ancestor exists as a folder too.
        for (auto parent = std::filesystem::path(path).parent_path(); parent != "/" && !parent.empty();
             parent = parent.parent_path())
            folders.try_emplace(parent.string());
    }

    /// Adds an entry to a folder, or removes every entry of that name.
    void add(const std::string& path, InboxEntry entry) {
        std::lock_guard lock(mutex);
        folders[path].push_back(std::move(entry));
    }
    void remove(const std::string& path, const std::string& name) {
        std::lock_guard lock(mutex);
        std::erase_if(folders[path], [&name](const InboxEntry& e) { return e.name == name; });
    }

    mutable std::mutex mutex;
    std::map<std::string, std::vector<InboxEntry>> folders;
    std::set<std::string> deniedStat;
    std::set<std::string> deniedList;
    mutable int listings = 0;
};

inline InboxEntry fileEntry(const std::string& name,
                            std::optional<std::chrono::system_clock::time_point> modified = std::nullopt,
                            std::int64_t size = 10) {
    return {name, InboxEntryKind::file, size, modified};
}
inline InboxEntry dirEntry(const std::string& name) {
    return {name, InboxEntryKind::directory, 0, std::nullopt};
}

inline std::chrono::system_clock::time_point at(int seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 + seconds));
}

/// A folder outside every temporary root (on /dev/shm when it is writable, else in the working
/// folder), removed at the end.
class LiveRoot {
public:
    LiveRoot() {
        std::filesystem::path base = "/dev/shm";
        if (::access(base.c_str(), W_OK) != 0)
            base = std::filesystem::current_path();
        std::string templ = (base / "zentrova-inbox-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~LiveRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace zentrova::app::transferstest

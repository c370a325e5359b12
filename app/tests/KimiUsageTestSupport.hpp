#pragma once
// Kimi Code homes generated for tests: wire logs at sessions/<group>/session_<id>/agents/<agent>/,
// session state files, the lines the agent writes, and a file system that records its reads and can
// fail them.

#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "app/Usage/KimiUsageAdapter.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "testing/TestEnvironment.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace zentrova::app::usagetest {

using namespace std::chrono;

inline const auto kimiNow = sys_days(2026y / September / 27) + hours(4); // 12:00 in Shanghai

inline std::int64_t secondsOf(system_clock::time_point t) {
    return duration_cast<seconds>(t.time_since_epoch()).count();
}

inline void setModified(const std::filesystem::path& path, system_clock::time_point when) {
    const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

/// An assistant message as the agent appends it, with its counters.
inline std::string assistantLine(
    const std::string& messageId, std::optional<std::int64_t> time,
    const std::string& usage = R"({"inputOther":100,"output":20,"inputCacheRead":5,"inputCacheCreation":1})",
    const std::string& padding = {}) {
    std::string line = R"({"type":"agent.message.appended",)";
    if (time)
        line += "\"time\":" + std::to_string(*time) + ",";
    line += R"("message":{"message":{"role":"assistant","content":")" + padding +
            R"("},"meta":{"messageId":")" + messageId + R"(","model":{"model":"kimi-k2"},"usage":)" + usage +
            "}}}";
    return line;
}

inline std::string usageLine(std::int64_t time, const std::string& usage = R"({"inputOther":7,"output":3})",
                             const std::string& scope = "turn") {
    return R"({"type":"usage.record","time":)" + std::to_string(time) +
           R"(,"model":"kimi-k2","usageScope":")" + scope + R"(","usage":)" + usage + "}";
}

/// Lines joined, each ended by a line feed.
inline std::string lines(const std::vector<std::string>& all) {
    std::string out;
    for (const auto& line : all)
        out += line + "\n";
    return out;
}

/// A file system over the disk that records each ranged read and fails those of chosen paths.
class RecordingFileSystem final : public UsageFileSystem {
public:
    explicit RecordingFileSystem(std::shared_ptr<const UsageFileSystem> base)
        : base_(std::move(base)) {}

    bool exists(const std::string& path) const override { return base_->exists(path); }
    std::vector<UsageFileEntry> list(const std::string& path) const override { return base_->list(path); }
    std::optional<std::string> readHead(const std::string& path, std::int64_t maxBytes) const override {
        return base_->readHead(path, maxBytes);
    }
    std::optional<std::string> readTail(const std::string& path, std::int64_t maxBytes) const override {
        return base_->readTail(path, maxBytes);
    }
    std::optional<std::string> readRange(const std::string& path, std::int64_t offset,
                                         std::int64_t maxBytes) const override {
        std::lock_guard guard(lock_);
        reads_.emplace_back(path, offset, maxBytes);
        if (failing_.count(path))
            return std::nullopt;
        return base_->readRange(path, offset, maxBytes);
    }
    std::optional<std::string> openablePath(const std::string& path) const override {
        return base_->openablePath(path);
    }

    void fail(const std::string& path) {
        std::lock_guard guard(lock_);
        failing_.insert(path);
    }
    void heal() {
        std::lock_guard guard(lock_);
        failing_.clear();
    }
    /// The reads since the last call: path, offset, limit.
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> takeReads() {
        std::lock_guard guard(lock_);
        return std::exchange(reads_, {});
    }

private:
    std::shared_ptr<const UsageFileSystem> base_;
    mutable std::mutex lock_;
    mutable std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> reads_;
    std::set<std::string> failing_;
};

/// A temporary home with a Kimi Code folder in it.
struct KimiHome {
    zentrova::testing::TempDir dir{"kimi"};
    std::shared_ptr<RecordingFileSystem> recording;

    std::string home() const { return dir.path().string(); }

    /// The wire log of one agent of one session, written whole, with its modification date.
    std::string writeLog(const std::string& session, const std::string& content,
                         system_clock::time_point modified = kimiNow - hours(1),
                         const std::string& agent = "main", const std::string& group = "g1",
                         const std::string& root = ".kimi-code/sessions") const {
        auto path =
            dir.write(root + "/" + group + "/" + session + "/agents/" + agent + "/wire.jsonl", content);
        setModified(path, modified);
        return path.string();
    }
    std::string appendLog(const std::string& path, const std::string& content,
                          system_clock::time_point modified) const {
        {
            std::ofstream out(path, std::ios::app | std::ios::binary);
            out << content;
        }
        setModified(path, modified);
        return path;
    }
    void writeState(const std::string& session, const std::string& json,
                    const std::string& group = "g1") const {
        dir.write(".kimi-code/sessions/" + group + "/" + session + "/state.json", json);
    }

    /// An environment as the hub builds it: guarded to the adapter's roots, in Shanghai, at `now`.
    AdapterEnvironment environment(system_clock::time_point now = kimiNow,
                                   std::map<std::string, std::string> variables = {}) {
        AdapterEnvironment env;
        env.home = home();
        env.environment = std::move(variables);
        env.now = now;
        env.calendar.timeZoneID = "Asia/Shanghai";
        auto guarded = std::make_shared<GuardedUsageFileSystem>(std::make_shared<LocalUsageFileSystem>(),
                                                                KimiUsageAdapter::rootCandidates(env));
        recording = std::make_shared<RecordingFileSystem>(guarded);
        env.fileSystem = recording;
        return env;
    }
};

} // namespace zentrova::app::usagetest

#pragma once
// The log file of one install job: "install-<agent>-<yyyyMMdd-HHmmss>.log", created empty and
// owner-only, one line per write. Failures to create or write are silent; the path is still known.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

namespace zentrova::app {

class InstallLogWriter {
public:
    InstallLogWriter(const std::string& agent, const std::filesystem::path& directory,
                     std::chrono::system_clock::time_point date);
    InstallLogWriter(const InstallLogWriter&) = delete;
    InstallLogWriter& operator=(const InstallLogWriter&) = delete;
    ~InstallLogWriter();

    /// Appends the line and a line feed; callable from any thread.
    void write(const std::string& line);
    const std::filesystem::path& url() const { return url_; }

    /// The file name for `agent` at `date` in local time.
    static std::string fileName(const std::string& agent, std::chrono::system_clock::time_point date);

private:
    std::filesystem::path url_;
    std::mutex mutex_;
    int fd_ = -1;
};

} // namespace zentrova::app

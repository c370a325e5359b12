/*
 * The constructor creates the log and keeps its descriptor until destruction, and each write
 * appends one line under the mutex, so lines from different threads do not mix. When the file
 * cannot be opened, the descriptor stays -1 and writes do nothing.
 */
#include "app/Agents/InstallLogWriter.hpp"

#include "platform/Files.hpp"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

std::string InstallLogWriter::fileName(const std::string& agent, std::chrono::system_clock::time_point date) {
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return "install-" + agent + "-" + stamp + ".log";
}

InstallLogWriter::InstallLogWriter(const std::string& agent, const std::filesystem::path& directory,
                                   std::chrono::system_clock::time_point date)
    : url_(directory / fileName(agent, date)) {
    std::error_code ignored;
    platform::Files::createDirectories(directory, ignored);
    // An earlier file of the same name is replaced by a new empty one; the mode holds whatever the umask.
    ::unlink(url_.c_str());
    // O_EXCL and O_NOFOLLOW make the open fail if a file or link turns up at the path after the
    // unlink, rather than write into it.
    fd_ = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0)
        ::fchmod(fd_, 0600);
}

InstallLogWriter::~InstallLogWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void InstallLogWriter::write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
        return;
    std::string bytes = line + "\n";
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // A write may take only part of the bytes; the loop sends the remainder, and gives up on
        // an error.
        ssize_t n = ::write(fd_, data, left);
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace zentrova::app

/*
 * Holds one POSIX descriptor and closes it on destruction; a negative number means nothing is
 * held. Ownership moves but is never copied, so one descriptor is not closed twice.
 */
#pragma once
// An owned POSIX file descriptor, closed on every way out.

#include <unistd.h>
#include <utility>

namespace zentrova::platform {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept
        : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must now close it; the destructor then sees -1.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

} // namespace zentrova::platform

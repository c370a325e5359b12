// The stateless steps every mirror engine shares: the user texts of failures, the cap on the number
// of sessions kept in a state file, and incremental reading of session files: only complete lines, so
// a line still being written waits for the next pass, and line numbers stay exact when a large file
// is entered near its end.

#include "app/Mirror/Engines/MirrorEngineSteps.hpp"

#include "app/Localization/AppResources.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Mirror/MirrorSessionWriteError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace {

std::string localized(const std::string& key, const std::vector<domain::ZVFormatArg>& arguments = {}) {
    const auto bundle = AppResources::bundle();
    if (arguments.empty()) {
        return domain::ZVLocalizer::string(key, bundle.get(), domain::ZVLanguage::resolved());
    }
    return domain::ZVLocalizer::format(key, bundle.get(), domain::ZVLanguage::resolved(), arguments);
}

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : path_(path)
        , fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) {
            fail("open");
        }
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() { ::close(fd_); }

    std::uint64_t size() const {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0) {
            fail("seek");
        }
        return std::uint64_t(end);
    }

    void seek(std::uint64_t offset) const {
        if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) {
            fail("seek");
        }
    }

    /// Up to `count` bytes appended to `buffer`; the number read (0 at the end of the file).
    std::size_t readInto(std::string& buffer, std::size_t count) const {
        const auto before = buffer.size();
        buffer.resize(before + count);
        std::size_t got = 0;
        while (got < count) {
            const auto n = ::read(fd_, buffer.data() + before + got, count - got);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                buffer.resize(before + got);
                fail("read");
            }
            if (n == 0) {
                break;
            }
            got += std::size_t(n);
        }
        buffer.resize(before + got);
        return got;
    }

private:
    [[noreturn]] void fail(const char* operation) const {
        const int code = errno;
        throw platform::FileError(platform::FileError::codeFor(code), path_, code, operation);
    }

    std::filesystem::path path_;
    int fd_;
};

} // namespace

std::string MirrorEngineSteps::describe(const std::exception& error) {
    if (const auto* write = dynamic_cast<const kit::MirrorSessionWriteError*>(&error)) {
        switch (write->code) {
        case kit::MirrorSessionWriteError::Code::incompatibleKey:
            return localized("一条对话暂停同步，请用原账号重新连接");
        case kit::MirrorSessionWriteError::Code::unavailable:
            return localized("暂时找不到这条对话，稍后自动重试");
        }
    }
    if (const auto* api = dynamic_cast<const kit::PeltoAPIError*>(&error)) {
        switch (api->code) {
        case kit::PeltoAPIError::Code::network:
            return localized("无法连接服务器，稍后自动重试");
        case kit::PeltoAPIError::Code::http:
            return localized("服务器返回错误（%lld）", {api->status});
        case kit::PeltoAPIError::Code::unauthorized:
            return localized("账号登录已失效，请重新绑定");
        default:
            break;
        }
    }
    return localized("同步失败，稍后自动重试");
}

std::string MirrorEngineSteps::describe(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        // Not a std::exception: the generic retry text below.
    }
    return localized("同步失败，稍后自动重试");
}

bool MirrorEngineSteps::capState(MirrorState& state, std::size_t maxTracked) {
    const auto count = state.sessions.size();
    if (count <= maxTracked) {
        return false;
    }
    auto excess = count - maxTracked;
    for (auto it = state.sessions.begin(); it != state.sessions.end() && excess > 0;) {
        const auto& session = it->second;
        if (session.ended || !session.peltoSessionId) {
            it = state.sessions.erase(it);
            --excess;
        } else {
            ++it;
        }
    }
    return true;
}

std::size_t MirrorEngineSteps::firstReadSize(std::uint64_t size, std::uint64_t start) {
    return std::size_t(std::min(readLimit, size > start ? size - start : 0));
}

MirrorEngineSteps::Chunk MirrorEngineSteps::readNewLines(const std::filesystem::path& file,
                                                         std::uint64_t offset) {
    ReadOnlyFile reader(file);
    const auto size = reader.size();
    const std::uint64_t start = offset > size ? 0 : offset;
    reader.seek(start);

    // One read takes what the file held past the offset when it was opened, up to `readLimit`: a
    // transcript that grew by a line costs that line, not an 8 MB buffer filled with zeros on every
    // pass (freed on a pool thread, such a buffer stayed resident in that thread's heap).
    std::string buffer;
    const auto first = reader.readInto(buffer, firstReadSize(size, start));
    if (first == readLimit) {
        // Only a full first read can hide a line longer than one read; keep going until a line feed
        // shows up, the file ends or the cap is reached.
        while (buffer.find('\n') == std::string::npos && buffer.size() < lineCap) {
            const auto more = reader.readInto(buffer, readLimit);
            if (more < readLimit) {
                break;
            }
        }
    }

    Chunk chunk;
    const auto last = buffer.rfind('\n');
    if (last == std::string::npos) {
        if (buffer.size() < lineCap) {
            chunk.end = start;
            return chunk;
        }
        // The fragment is dropped but counts as a line, so numbering advances past it.
        chunk.lines.emplace_back();
        chunk.end = start + buffer.size();
        return chunk;
    }
    std::size_t from = 0;
    while (from <= last) {
        const auto feed = buffer.find('\n', from);
        chunk.lines.emplace_back(buffer, from, feed - from);
        from = feed + 1;
    }
    chunk.end = start + last + 1;
    return chunk;
}

MirrorEngineSteps::TailStart MirrorEngineSteps::skipToTail(const std::filesystem::path& file,
                                                           std::uint64_t tailBytes) {
    ReadOnlyFile reader(file);
    const auto size = reader.size();
    const std::uint64_t target = size < tailBytes ? 0 : size - tailBytes;
    reader.seek(0);

    std::uint64_t pos = 0;
    std::int64_t count = 0;
    std::string piece;
    while (pos < size) {
        piece.clear();
        const auto got = reader.readInto(piece, tailPiece);
        if (got == 0) {
            break;
        }
        const char* data = piece.data();
        std::size_t index = 0;
        while (index < got) {
            const void* hit = std::memchr(data + index, '\n', got - index);
            if (hit == nullptr) {
                break;
            }
            const auto i = std::size_t(static_cast<const char*>(hit) - data);
            const auto lineEnd = pos + i + 1;
            if (lineEnd > target) {
                return {lineEnd, count + 1};
            }
            ++count;
            index = i + 1;
        }
        pos += got;
    }
    return {size, count};
}

} // namespace zentrova::app

#include "app/Mirror/Transcripts/ClaudeTranscriptHints.hpp"

#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "kit/Models/SessionTitleRules.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zentrova::app {

std::optional<ClaudeTranscriptHints::Result> ClaudeTranscriptHints::read(const std::filesystem::path& file,
                                                                         std::size_t maxBytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string buffer(maxBytes, '\0');
    std::size_t got = 0;
    bool failed = false;
    while (got < maxBytes) {
        const auto n = ::read(fd, buffer.data() + got, maxBytes - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) {
            break;
        }
        got += std::size_t(n);
    }
    ::close(fd);
    if (failed || got == 0) {
        return std::nullopt;
    }
    buffer.resize(got);
    Result result;
    result.truncated = got >= maxBytes;
    if (result.truncated) {
        const auto last = buffer.rfind('\n');
        if (last != std::string::npos) {
            buffer.resize(last + 1);
        }
    }
    std::int64_t count = 0;
    std::size_t from = 0;
    while (from < buffer.size()) {
        auto feed = buffer.find('\n', from);
        if (feed == std::string::npos) {
            feed = buffer.size();
        }
        const std::string_view line(buffer.data() + from, feed - from);
        from = feed + 1;
        if (line.empty()) {
            continue;
        }
        const auto parsed = TranscriptConverter::convert(line);
        if (parsed.userText && kit::SessionTitleRules::clean(parsed.userText)) {
            if (count == 0) {
                result.firstPrompt = parsed.userText;
            }
            ++count;
        }
    }
    if (result.truncated && count == 0) {
        count = 1;
    }
    result.hints.userMessageCount = count;
    return result;
}

} // namespace zentrova::app

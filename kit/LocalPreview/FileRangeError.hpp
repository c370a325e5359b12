#pragma once
// The failures of a ranged file read, each with the text the user reads.

#include "platform/Error.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

class FileRangeError : public Error {
public:
    enum class Code {
        remote,   ///< `message`: the computer's failure text
        tooLarge, ///< `size` and `limit`, in bytes
        malformedResponse,
        changedWhileReading,
    };

    static FileRangeError remote(std::string message);
    static FileRangeError tooLarge(std::int64_t size, std::int64_t limit);
    static FileRangeError malformedResponse();
    static FileRangeError changedWhileReading();

    /// The computer's text itself for a remote failure; the localised texts otherwise, sizes in MB with
    /// one decimal.
    std::string userMessage() const;

    friend bool operator==(const FileRangeError& a, const FileRangeError& b) {
        return a.code == b.code && a.message == b.message && a.size == b.size && a.limit == b.limit;
    }

    Code code;
    std::string message;
    std::int64_t size = 0;
    std::int64_t limit = 0;

private:
    FileRangeError(Code c, std::string message, std::int64_t size, std::int64_t limit);
};

} // namespace zentrova::kit

#pragma once
// The one gate through which the phone reads and writes files of a session's project: every path is
// confined to the project root, the repository's and the application's own folders are refused, sizes
// are capped, each version is named by its SHA-256 stamp, and writes replace the file atomically
// after checking the hash of the version the phone edited.

#include "kit/Files/TerminalFileStamp.hpp"
#include "platform/Error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zentrova::app {

class TerminalFileAccess {
public:
    class Failure : public Error {
    public:
        enum class Code {
            conflict,
            io,
            outsideProject,
            notFound,
            tooBig,
            notRegular,
            protectedPath,
            noPermission
        };

        static Failure conflict(kit::TerminalFileStamp current) {
            Failure f(Code::conflict, {});
            f.current = std::move(current);
            return f;
        }
        static Failure io(std::string detail) { return {Code::io, std::move(detail)}; }
        static Failure of(Code code) { return {code, {}}; }

        Code code;
        /// The short detail of an `io` failure.
        std::string detail;
        /// The file's current stamp for a `conflict`.
        kit::TerminalFileStamp current;

        /// The wire code ("file-conflict", "file-io", …).
        std::string_view reason() const;

        friend bool operator==(const Failure& a, const Failure& b) {
            return a.code == b.code && a.detail == b.detail && a.current == b.current;
        }

    private:
        Failure(Code c, std::string d);
    };

    struct Resolved {
        std::string real;
        bool exists = false;
    };
    struct ReadResult {
        std::string data;
        kit::TerminalFileStamp stamp;
    };

    explicit TerminalFileAccess(std::string root)
        : root_(std::move(root)) {}

    const std::string& root() const { return root_; }

    Resolved resolve(std::string_view path) const;
    /// Never throws: every problem gives the absent stamp. A previous stamp of the same size and time
    /// lends its hash.
    kit::TerminalFileStamp stamp(std::string_view path,
                                 const std::optional<kit::TerminalFileStamp>& previous = std::nullopt) const;
    ReadResult read(std::string_view path) const;
    kit::TerminalFileStamp write(std::string_view path, std::string_view data,
                                 const std::optional<std::string>& expectedHash) const;

private:
    static void checkNotProtected(const std::string& real, const std::string& rootReal);

    std::string root_;
};

} // namespace zentrova::app

#pragma once
// File operations every stored document uses: atomic owner-only writes, reads, and moving unreadable
// state aside without ever overwriting anything.

#include "platform/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zentrova::platform {

class FileError : public Error {
public:
    enum class Code { notFound, accessDenied, ioFailure, alreadyExists };
    FileError(Code code, std::filesystem::path path, int errnoValue, const std::string& operation);
    /// The code of an errno value (ENOENT → notFound, EACCES/EPERM → accessDenied, EEXIST → alreadyExists).
    static Code codeFor(int errnoValue);
    Code code;
    std::filesystem::path path;
    int errnoValue;
    /// The step that failed ("create temporary file", "write", "fsync", "rename", "open", "read", …).
    std::string operation;
};

struct WriteOptions {
    /// Mode of the written file; owner-only by default.
    unsigned fileMode = 0600;
    /// Create missing parent directories (mode `directoryMode`).
    bool createParents = true;
    /// Mode of directories this write creates; 0700 keeps a private folder private.
    unsigned directoryMode = 0700;
};

struct Files {
    /// Writes `bytes` to `path` atomically: a temporary file in the same directory is written, synced
    /// and renamed over `path`, so a reader sees the old or the new content, never a mix. Throws
    /// FileError; on failure the temporary file is removed and `path` is unchanged.
    static void writeAtomically(const std::filesystem::path& path, std::string_view bytes,
                                const WriteOptions& options = {});

    /// A fresh temporary name beside `target` for an atomic write: "." + the target's name + "." + a
    /// random upper-case UUID + ".tmp", hidden, and plainly a left-over when a crash strands it.
    static std::filesystem::path temporaryPathFor(const std::filesystem::path& target);
    /// Removes from `directory` (not below it) the temporaries of atomic writes a killed process left:
    /// regular files named as `temporaryPathFor` names them and last modified over a minute ago, so a
    /// write in progress keeps its file. Best effort: never throws; returns how many it removed. A store
    /// that owns a folder calls it when it opens the folder.
    static std::size_t removeStaleTemporaries(const std::filesystem::path& directory);

    /// The whole content of `path`, or nothing when it does not exist. Throws FileError for other
    /// failures (a directory, no access).
    static std::optional<std::string> read(const std::filesystem::path& path);

    /// Creates `path` and its missing parents, each level made with `mode` whatever the umask; an
    /// existing directory keeps its mode unless `enforceMode` is set. Throws FileError.
    static void createDirectories(const std::filesystem::path& path, unsigned mode = 0700,
                                  bool enforceMode = false);
    /// The same for a caller that carries on without the folder: a failure is reported in `error`
    /// (cleared on success) instead of thrown.
    static void createDirectories(const std::filesystem::path& path, std::error_code& error,
                                  unsigned mode = 0700);

    /// Moves an unreadable state file aside as "<name>.unreadable-<stamp>" (with a counter when that
    /// name is taken) and returns the new path. Never overwrites an existing file. Nothing when
    /// `path` does not exist. Throws FileError when the move fails.
    static std::optional<std::filesystem::path> moveAsideUnreadable(const std::filesystem::path& path,
                                                                    std::int64_t nowMs);

    /// Renames without replacing an existing target (renameat2 RENAME_NOREPLACE, with a link/unlink
    /// fallback on file systems without it). Throws FileError(alreadyExists) when the target exists.
    static void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

    /// Removes a file; true when it existed. Throws FileError for other failures.
    static bool remove(const std::filesystem::path& path);

    /// Syncs the directory itself, so a rename or a removal in it survives a power loss. Best effort.
    static void syncDirectory(const std::filesystem::path& directory);
};

} // namespace zentrova::platform

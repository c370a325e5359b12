#pragma once
// Writes of files that hold tokens, keys, account identity or private state: a directory only its
// owner can read, a file replaced atomically by an owner-only one, and group and other permissions
// taken away from an existing file.

#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zentrova::kit {

struct PrivateFile {
    static constexpr std::uint16_t fileMode = 0600;
    static constexpr std::uint16_t directoryMode = 0700;

    class WriteError : public Error {
    public:
        enum class Code { openFailed, renameFailed };
        WriteError(Code c, std::int32_t errnoValue);
        bool operator==(const WriteError& other) const {
            return code == other.code && errnoCode == other.errnoCode;
        }
        Code code;
        std::int32_t errnoCode;
    };

    /// Creates `directory` with its missing parents, every folder this call makes 0700 whatever the
    /// umask (a data folder removed while the application runs comes back as private as it was
    /// made). An existing directory keeps its mode unless `tightenExisting` is set: then it is set to
    /// 0700 when it grants group or other access, best effort. Throws platform::FileError when the
    /// directory cannot be created.
    static void ensurePrivateDirectory(const std::filesystem::path& directory, bool tightenExisting);

    /// Replaces `target` with `bytes` in one rename of a hidden, exclusively created 0600 temporary file
    /// in the same directory, after ensuring that directory as above. Throws platform::FileError from
    /// the directory step or for a failed write of the bytes, WriteError(openFailed) when the temporary
    /// file cannot be created, set to 0600 or flushed, WriteError(renameFailed) when the rename fails.
    /// On every failure the previous target is untouched and the temporary file is removed.
    static void write(std::string_view bytes, const std::filesystem::path& target,
                      bool tightenExistingDirectory);
    static void write(platform::ByteView bytes, const std::filesystem::path& target,
                      bool tightenExistingDirectory) {
        write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), target,
              tightenExistingDirectory);
    }

    /// True when `target` already is what `write` would leave: a regular file of this user that grants
    /// group and others nothing, holding exactly `bytes`, in a directory that grants them nothing
    /// either. A writer whose passes mostly save what is already there asks first and spares the file
    /// its replacement. False whenever anything cannot be read.
    static bool holds(const std::filesystem::path& target, std::string_view bytes) noexcept;

    /// Sets an existing file to 0600 when it grants group or other access. Never fails: a missing or
    /// unreadable file is left alone.
    static void tighten(const std::filesystem::path& file) noexcept;
};

} // namespace zentrova::kit

#pragma once
// Short texts in this user's keyring of the kernel: what the processes of one user share without a
// file (nothing a user can move or remove), out of every other user's reach. Its keys live as long as
// the kernel keeps the user's keyring (at least while a process of the user runs). Where the keyring
// cannot be reached (a container whose system-call filter refuses it), nothing is read or written.

#include <optional>
#include <string>

namespace zentrova::platform {

struct UserKeyring {
    /// The text of the key `description`; nothing when there is none, or it cannot be read.
    static std::optional<std::string> read(const std::string& description);
    /// Sets the key `description` to `text` (made when absent), readable and writable by this user's
    /// processes alone; false, with errno, when the keyring refuses it.
    static bool write(const std::string& description, const std::string& text);
    /// Removes the key `description` where there is one.
    static void remove(const std::string& description);
};

} // namespace zentrova::platform

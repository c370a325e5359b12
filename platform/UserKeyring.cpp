#include "platform/UserKeyring.hpp"

#include <cerrno>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace zentrova::platform {

namespace {

constexpr char keyType[] = "user";
// Who may do what with a key: its possessor everything, the processes of its user view, read, write,
// search and change it; nobody else anything.
constexpr unsigned long possessorAll = 0x3f000000;
constexpr unsigned long userViewReadWriteSearchSetattr =
    0x00010000 | 0x00020000 | 0x00040000 | 0x00080000 | 0x00200000;

long keyctl(int operation, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0,
            unsigned long d = 0) {
    return ::syscall(SYS_keyctl, operation, a, b, c, d);
}

/// The serial of the key `description` in the user's keyring, or -1.
long find(const std::string& description) {
    return keyctl(KEYCTL_SEARCH, static_cast<unsigned long>(KEY_SPEC_USER_KEYRING),
                  reinterpret_cast<unsigned long>(keyType),
                  reinterpret_cast<unsigned long>(description.c_str()), 0);
}

} // namespace

std::optional<std::string> UserKeyring::read(const std::string& description) {
    const long serial = find(description);
    if (serial < 0)
        return std::nullopt;
    std::vector<char> buffer(256);
    while (true) {
        const long size = keyctl(KEYCTL_READ, static_cast<unsigned long>(serial),
                                 reinterpret_cast<unsigned long>(buffer.data()), buffer.size());
        if (size < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(size) <= buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(size));
        buffer.resize(static_cast<std::size_t>(size));
    }
}

bool UserKeyring::write(const std::string& description, const std::string& text) {
    const long serial = ::syscall(SYS_add_key, keyType, description.c_str(), text.data(), text.size(),
                                  static_cast<long>(KEY_SPEC_USER_KEYRING));
    if (serial < 0)
        return false;
    return keyctl(KEYCTL_SETPERM, static_cast<unsigned long>(serial),
                  possessorAll | userViewReadWriteSearchSetattr) == 0;
}

void UserKeyring::remove(const std::string& description) {
    const long serial = find(description);
    if (serial < 0)
        return;
    if (keyctl(KEYCTL_INVALIDATE, static_cast<unsigned long>(serial)) != 0)
        keyctl(KEYCTL_UNLINK, static_cast<unsigned long>(serial),
               static_cast<unsigned long>(KEY_SPEC_USER_KEYRING));
}

} // namespace zentrova::platform

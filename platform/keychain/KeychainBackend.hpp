#pragma once
// The system keychain as the rest of the program sees it: generic-password items identified by a
// service and an account, added, read, updated, deleted and listed with the keychain's own status
// codes. Production backends (the Secret Service) and the in-memory one for tests implement it; every
// caller reaches it through the domain's keychain guard.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::platform {

/// The keychain's 32-bit status of an operation; the values are the platform's own, so stores can
/// report them unchanged. Any other status a backend meets is passed through as its number.
enum class KeychainStatus : std::int32_t {
    success = 0,
    /// The keychain cannot be reached (no Secret Service, locked collection that cannot be opened).
    notAvailable = -25291,
    /// An item with the same service, account, access group and keychain exists already.
    duplicateItem = -25299,
    /// No item matches the query.
    itemNotFound = -25300,
    /// The guard refused the call (a test process never reaches the keychain).
    interactionNotAllowed = -25308,
};

constexpr std::int32_t code(KeychainStatus status) {
    return static_cast<std::int32_t>(status);
}

/// Accessibility classes of items, by the keychain's own short names.
struct KeychainAccessible {
    /// Readable after the first unlock since boot, on this device only; the class of every item the
    /// program writes.
    static constexpr const char* afterFirstUnlockThisDeviceOnly = "cku";
};

/// Which items an operation applies to. An absent account or access group matches every value.
struct KeychainQuery {
    KeychainQuery(std::string service_, std::optional<std::string> account_ = std::nullopt,
                  std::optional<std::string> accessGroup_ = std::nullopt, bool dataProtection_ = false)
        : service(std::move(service_))
        , account(std::move(account_))
        , accessGroup(std::move(accessGroup_))
        , dataProtection(dataProtection_) {}

    std::string service;
    std::optional<std::string> account;
    std::optional<std::string> accessGroup;
    /// The item lives in the data-protection keychain rather than the file-based one; the two hold
    /// separate items.
    bool dataProtection = false;
    friend bool operator==(const KeychainQuery&, const KeychainQuery&) = default;
};

/// One stored item with its attributes and secret bytes. Items are never synchronised to other
/// devices.
struct KeychainRecord {
    std::string service;
    std::string account;
    std::optional<std::string> accessGroup;
    bool dataProtection = false;
    std::vector<std::uint8_t> data;
    /// The item's accessibility class ("ak", "cku", …), when it has one.
    std::optional<std::string> accessible;
    std::optional<std::string> label;
    friend bool operator==(const KeychainRecord&, const KeychainRecord&) = default;
};

/// The attributes an update replaces; absent fields keep their value.
struct KeychainChanges {
    static KeychainChanges newData(std::vector<std::uint8_t> bytes) {
        KeychainChanges changes;
        changes.data = std::move(bytes);
        return changes;
    }

    std::optional<std::vector<std::uint8_t>> data;
    std::optional<std::string> accessible;
    std::optional<std::string> label;
};

class KeychainBackend {
public:
    KeychainBackend() = default;
    KeychainBackend(const KeychainBackend&) = delete;
    KeychainBackend& operator=(const KeychainBackend&) = delete;
    virtual ~KeychainBackend() = default;

    /// Stores a new item. `duplicateItem` when an item with the same service, account, access group
    /// and keychain exists (it is left unchanged). Thread-safe.
    virtual KeychainStatus add(const KeychainRecord& record) = 0;
    /// The first item matching `query` into `*result` (when `result` is given). `itemNotFound` when
    /// nothing matches; `*result` is untouched on any failure. Thread-safe.
    virtual KeychainStatus read(const KeychainQuery& query, KeychainRecord* result) = 0;
    /// Every item matching `query`, in the order they were added, into `*result`. `itemNotFound`
    /// when nothing matches. Thread-safe.
    virtual KeychainStatus list(const KeychainQuery& query, std::vector<KeychainRecord>* result) = 0;
    /// Applies `changes` to every item matching `query`. `itemNotFound` when nothing matches.
    virtual KeychainStatus update(const KeychainQuery& query, const KeychainChanges& changes) = 0;
    /// Deletes every item matching `query`. `itemNotFound` when nothing matches.
    virtual KeychainStatus remove(const KeychainQuery& query) = 0;
};

} // namespace zentrova::platform

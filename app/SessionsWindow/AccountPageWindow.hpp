#pragma once
// The relay messages of one account transcript loaded so far: older pages in front, each message id
// once. It decides where the next older page starts and stops growing at 1,200 records or 4 MiB of
// encrypted content, or when an older page brings nothing new.

#include "kit/Models/MessagePage.hpp"
#include "kit/Models/SessionMessage.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zentrova::app {

/// The raw chat rows of a window's records, made by the reads of the account transcript.
struct AccountRawRows;

struct AccountPageWindow {
    static constexpr std::size_t maxRecords = 1200;
    static constexpr std::int64_t maxBytes = 4194304;

    AccountPageWindow() = default;
    /// The window of a first (newest) page.
    explicit AccountPageWindow(const kit::MessagePage& page);

    /// Oldest first.
    std::vector<kit::SessionMessage> records;
    /// The relay said that older messages exist.
    bool hasMore = false;
    /// Loading older messages stopped: no progress, or the byte limit reached.
    bool stalled = false;

    /// The UTF-8 length of every record's ciphertext text, summed.
    std::int64_t bytes() const;
    /// The sequence below which the next older page is read, or nothing when no more is to be read.
    std::optional<std::int64_t> before() const;
    /// Adds an older page read below `before`.
    void prepend(const kit::MessagePage& page, std::int64_t before);

    /// The raw chat rows already made of these records (decrypted and parsed), which the next read of
    /// the window takes instead of opening every record again. Not part of the window's value.
    std::shared_ptr<const AccountRawRows> rawRows;

    friend bool operator==(const AccountPageWindow& a, const AccountPageWindow& b) {
        return a.records == b.records && a.hasMore == b.hasMore && a.stalled == b.stalled;
    }
};

} // namespace zentrova::app

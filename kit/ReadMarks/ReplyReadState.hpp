#pragma once
// How far the user has read the agent's replies, per session: "through" message sequence number N.
// Marks only move forward, two devices' states merge without loss (the larger mark wins), and at most
// 512 sessions are remembered, the most recently marked ones.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::kit {

class ReplyReadState {
public:
    static constexpr std::string_view key = "zentrova.reply-read.v1";
    static constexpr std::size_t maxEntries = 512;
    static constexpr std::size_t maxSessionIDBytes = 256;
    static constexpr std::int64_t maxThrough = 2'147'483'647;

    struct Mark {
        /// The sequence number of the last message read.
        std::int64_t through = 0;
        /// When the mark was recorded; only its order matters.
        std::int64_t updatedAt = 0;
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    ReplyReadState() = default;

    bool isEmpty() const { return replies_.empty(); }
    std::set<std::string> sessionIDs() const;
    const std::map<std::string, Mark, std::less<>>& replies() const { return replies_; }
    /// The session's `through`, 0 without a mark.
    std::int64_t through(std::string_view sessionID) const;
    /// True when `latest` is positive and the session's mark reaches it.
    bool covers(std::string_view sessionID, std::int64_t latest) const;

    /// Takes the mark when it is valid and moves the session forward; true when it is still held after
    /// trimming to the newest 512.
    bool record(std::string_view sessionID, std::int64_t through, std::int64_t updatedAt);
    /// Every mark of `other` merged in (the larger `through`; on a tie the newer `updatedAt`), trimmed.
    ReplyReadState merged(const ReplyReadState& other) const;

    /// A session id of 1 to 256 bytes of "-", "_", digits and ASCII letters, `through` in 1 to
    /// 2147483647 and `updatedAt` not negative.
    static bool isValid(std::string_view sessionID, const Mark& mark);

    /// For readers that check every entry themselves; the state is trimmed.
    static ReplyReadState fromMarks(std::map<std::string, Mark, std::less<>> replies);

    friend bool operator==(const ReplyReadState&, const ReplyReadState&) = default;

private:
    void mergeMark(const std::string& sessionID, const Mark& mark);
    void trim();

    std::map<std::string, Mark, std::less<>> replies_;
};

} // namespace zentrova::kit

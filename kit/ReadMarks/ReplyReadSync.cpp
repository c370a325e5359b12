// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/ReadMarks/ReplyReadSync.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Prefs/AccountDocument.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

namespace {

constexpr std::uint8_t formatByte = 0x01;

// Turns the opened plaintext into marks. Both ways of reading, decode and sync, are given this
// function, so a stored document meets the same checks on either path.
ReplyReadState decodeDocument(const platform::Bytes& plaintext) {
    const platform::Json document =
        json::parse(std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
    json::requireObject(document, "reply read marks");
    const std::int64_t version = json::requiredInt(document, "v");
    const auto& replies = json::requiredMember(document, "replies");
    json::requireObject(replies, "replies");
    // Both members have been read by now, so a document of another version that lacks "replies"
    // fails for the missing member and not for its version.
    if (version != 1)
        throw UsageSnapshotCodecError::unsupportedSchema(version);

    std::map<std::string, ReplyReadState::Mark, std::less<>> marks;
    for (const auto& [sessionID, value] : replies.items()) {
        json::requireObject(value, sessionID);
        marks.emplace(sessionID, ReplyReadState::Mark{.through = json::requiredInt(value, "through"),
                                                      .updatedAt = json::requiredInt(value, "updatedAt")});
    }
    // The count is checked before fromMarks, whose trim would otherwise cut an oversized document
    // quietly: 513 entries are refused here, not reduced to 512.
    if (marks.size() > ReplyReadState::maxEntries)
        throw ReplyReadSync::Failure();
    for (const auto& [sessionID, mark] : marks)
        if (!ReplyReadState::isValid(sessionID, mark))
            throw ReplyReadSync::Failure();
    return ReplyReadState::fromMarks(std::move(marks));
}

} // namespace

ReplyReadSync::ReplyReadSync(std::shared_ptr<const UsageKeyValueTransport> transport, AccountKeys accountKeys)
    : transport_(std::move(transport))
    , keys_(std::move(accountKeys)) {}

ReplyReadState ReplyReadSync::decode(std::string_view text) const {
    return AccountDocument::open(text, keys_, formatByte, decodeDocument).value;
}

// The stored text is Base64 over the format byte followed by the sealed box. The format byte stays
// outside the encryption, so it can be read before the box is opened.
std::string ReplyReadSync::encode(const ReplyReadState& state, platform::ByteView recipient) {
    platform::Json replies = platform::Json::object();
    for (const auto& [sessionID, mark] : state.replies())
        replies[sessionID] = platform::Json{{"through", mark.through}, {"updatedAt", mark.updatedAt}};
    const std::string text = json::writeCompact(platform::Json{{"v", 1}, {"replies", std::move(replies)}});
    platform::Bytes payload{formatByte};
    const platform::Bytes bundle = Box::encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), recipient);
    payload.insert(payload.end(), bundle.begin(), bundle.end());
    return Base64Coding::encode(payload);
}

platform::Async<ReplyReadState> ReplyReadSync::sync(ReplyReadState local) const {
    // With no local marks there is nothing to contribute, so this path reads once and never
    // writes. A key with no entry gives an empty state.
    if (local.isEmpty()) {
        co_await platform::throwIfCancelled();
        const auto entry = co_await transport_->get(std::string(ReplyReadState::key));
        co_return entry ? decode(entry->value) : ReplyReadState();
    }
    // The merge callback keeps the larger mark of each session, so a value another device stored
    // in the meantime is combined with ours and not overwritten. The same decoder and format byte
    // as in decode are passed, which keeps both readers in step.
    co_return co_await AccountDocument::sync<ReplyReadState>(
        std::move(local), std::string(ReplyReadState::key), keys_, *transport_, maxWrites, formatByte,
        {.decode = decodeDocument,
         .encode = encode,
         .merge = [](const ReplyReadState& mine, const ReplyReadState& stored) {
             return mine.merged(stored);
         }});
}

} // namespace zentrova::kit

/*
 * Carries a file from the computer to the phone as encrypted chunks. The upload checks the length
 * and lets AttachmentUpload send the chunks; the refs of a file then travel in the JSON of
 * messageRecord. The download takes those refs in order, opens each chunk, joins the plaintext and
 * compares its length with the announced size. The functions are static and keep no state between
 * calls; what an upload has to remember lives in the caller's checkpoint.
 */
#include "kit/Files/IncomingFileTransfer.hpp"

#include "kit/Crypto/SecretBox.hpp"
#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/IncomingFileError.hpp"
#include "kit/Files/IncomingFileRules.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using platform::Json;
using Code = IncomingFileError::Code;
namespace text = platform::text;

// The data, id and keys are taken by value because a coroutine can outlive its caller's arguments.
// The transport is a reference, so it must stay alive until the upload has finished.
Async<std::vector<std::string>>
IncomingFileTransfer::upload(platform::Bytes data, std::string sessionId, SessionCrypto crypto,
                             const TerminalAttachmentTransport& transport,
                             AttachmentUpload::Progress progress,
                             std::shared_ptr<AttachmentUploadCheckpoint> checkpoint,
                             std::optional<AttachmentUploadPolicy> policy, AttachmentTiming timing) {
    if (data.empty())
        throw IncomingFileError(Code::empty);
    // The limit itself is allowed: 26214400 bytes pass and 26214401 are refused.
    if (static_cast<std::int64_t>(data.size()) > IncomingFileRules::maxBytes)
        throw IncomingFileError(Code::tooBig);
    // Binding comes before the next statement, which moves the session id, the keys and the
    // checkpoint away. The pointer is dereferenced here, so it must not be null.
    checkpoint->bind(sessionId, crypto);
    co_return co_await AttachmentUpload::chunks(std::move(data), std::move(sessionId), std::move(crypto),
                                                transport, std::move(checkpoint), policy, std::move(progress),
                                                timing);
}

Async<platform::Bytes> IncomingFileTransfer::download(IncomingFile file, std::string sessionId,
                                                      SessionCrypto crypto,
                                                      const TerminalAttachmentTransport& transport) {
    // This check and the one on the refs need just the announcement, so a bad one fails before any
    // chunk is fetched.
    if (file.size < 1 || file.size > IncomingFileRules::maxBytes)
        throw IncomingFileError(Code::tooBig);
    // Four chunks are enough for the largest file: 26214400 / 8388608 is 3.125, rounded up to 4.
    if (file.refs.empty() || file.refs.size() > IncomingFileRules::maxChunks)
        throw IncomingFileError(Code::invalidRef);
    platform::Bytes plain;
    for (const auto& ref : file.refs) {
        // Checked before the fetch, so a ref of another session is never requested.
        if (!AttachmentChunk::belongsTo(ref, sessionId))
            throw IncomingFileError(Code::invalidRef);
        auto sealed = co_await AttachmentChunk::fetch(transport, sessionId, ref);
        platform::Bytes opened;
        // Only the box's own error becomes decryptFailed; anything else thrown here passes through
        // unchanged.
        try {
            opened = AttachmentChunk::open(sealed, crypto);
        } catch (const SecretBoxError&) {
            throw IncomingFileError(Code::decryptFailed);
        }
        plain.insert(plain.end(), opened.begin(), opened.end());
        // Tested after each chunk and not once at the end, so an oversized file stops before the
        // next fetch and the buffer can't keep growing.
        if (static_cast<std::int64_t>(plain.size()) > IncomingFileRules::maxBytes)
            throw IncomingFileError(Code::tooBig);
    }
    // Catches a total that is shorter or longer than announced, which the limit above doesn't
    // notice.
    if (static_cast<std::int64_t>(plain.size()) != file.size)
        throw IncomingFileError(Code::sizeMismatch);
    co_return plain;
}

std::string IncomingFileTransfer::messageRecord(const IncomingFile& file,
                                                std::chrono::system_clock::time_point time,
                                                std::string_view from) {
    // "ref" repeats the first entry of "refs", or is an empty string when there are none.
    Json event = {{"t", "file"},       {"ref", file.refs.empty() ? std::string() : file.refs.front()},
                  {"refs", file.refs}, {"name", file.name},
                  {"size", file.size}, {"from", std::string(from)}};
    if (file.mimeType)
        event["mimeType"] = *file.mimeType;
    // An empty note is left out like an absent one, and a longer one is cut to its first 500
    // characters.
    if (file.note && !file.note->empty())
        event["note"] = text::prefixCharacters(*file.note, IncomingFileRules::maxNoteCharacters);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    Json record = {
        {"role", "session"},
        {"content",
         {{"id", file.id}, {"time", static_cast<std::int64_t>(ms)}, {"role", "agent"}, {"ev", event}}},
        {"meta", {{"sentFrom", "cli"}}}};
    return platform::json::writeCompact(record, platform::SlashEscaping::escaped);
}

std::pair<std::string, std::string> IncomingFileTransfer::pushCopy(const std::optional<std::string>& computer,
                                                                   std::string_view agent,
                                                                   std::string_view fileName) {
    // An absent computer name is treated as an empty one. "Studio.local" has 12 characters and
    // keeps the first 6, "Studio"; a bare ".local" becomes empty and gets the generic name below.
    std::string name = text::trim(computer.value_or(std::string()), text::isSpaceOrNewline);
    if (text::lowercased(name).ends_with(".local")) {
        // The count is unsigned, so the guard keeps the subtraction from wrapping round.
        const auto count = text::characterCount(name);
        name = text::prefixCharacters(name, count >= 6 ? count - 6 : 0);
    }
    if (name.empty())
        name = KitResources::tr("电脑");
    return {name + " · " + std::string(agent), KitResources::trv({"发来文件 %@", {std::string(fileName)}})};
}

} // namespace zentrova::kit

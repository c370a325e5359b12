// Files across the inject channel: attachments of a send saved into the project's inbox and mentioned
// in the typed text, and the terminal file channel's reads, writes and watched stamps, every path
// confined to the project by the file access.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalFileAccess.hpp"
#include "app/Inject/Service/TerminalInjectService.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "kit/Files/TerminalAttachmentRejection.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "kit/Files/TerminalAttachmentTransfer.hpp"
#include "kit/Files/TerminalAttachmentTransferError.hpp"
#include "kit/Files/TerminalFileRequest.hpp"
#include "kit/Files/TerminalFileResult.hpp"
#include "kit/Files/TerminalFileRules.hpp"
#include "kit/Files/TerminalFileTransfer.hpp"
#include "kit/Files/TerminalFileTransferError.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/Json.hpp"
#include "platform/RepeatedFailureLog.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <typeinfo>

namespace zentrova::app {

using platform::Async;
using Result = kit::TerminalInjectAck::Result;

namespace {

std::string currentDescription() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown";
    }
}

// Cut to at most `count` code points of UTF-8.
std::string firstCodePoints(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

bool isWhitespaceAt(const std::string& text, std::size_t i, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[i]);
    length = 1;
    if (byte == ' ' || (byte >= '\t' && byte <= '\r'))
        return true;
    // U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
        length = 2;
        return true;
    }
    if (i + 2 < text.size() && (byte == 0xE1 || byte == 0xE2 || byte == 0xE3)) {
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        const auto b2 = static_cast<unsigned char>(text[i + 2]);
        length = 3;
        if (byte == 0xE1 && b1 == 0x9A && b2 == 0x80)
            return true;
        if (byte == 0xE2 && b1 == 0x80 &&
            ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
            return true;
        if (byte == 0xE2 && b1 == 0x81 && b2 == 0x9F)
            return true;
        if (byte == 0xE3 && b1 == 0x80 && b2 == 0x80)
            return true;
        length = 1;
    }
    return false;
}

} // namespace

namespace {

// The mention without white space, its last 32 characters: what the injector looks for on screen to
// tell that the message was submitted.
std::string resubmitMarkerOf(const std::string& mention) {
    std::string compact;
    for (std::size_t i = 0; i < mention.size();) {
        std::size_t length = 1;
        if (!isWhitespaceAt(mention, i, length))
            compact.append(mention, i, length);
        i += length;
    }
    std::size_t codePoints = 0;
    for (char c : compact)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++codePoints;
    if (codePoints <= 32)
        return compact;
    std::size_t skip = codePoints - 32;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        if ((static_cast<unsigned char>(compact[i]) & 0xC0) != 0x80) {
            if (skip == 0)
                return compact.substr(i);
            --skip;
        }
    }
    return compact;
}

} // namespace

Async<TerminalInjectOutcome> TerminalInjectService::sendWithAttachments(
    kit::TerminalInjectRequest request, std::vector<kit::TerminalInjectAttachment> files,
    TerminalInjectTarget target, AttachmentContext context, bool noteRoom) {
    assertOnStrand();
    if (files.size() > std::size_t(kit::TerminalAttachmentRules::maxCount))
        co_return TerminalInjectOutcome::refused("attachment-too-many");
    for (const auto& file : files)
        if (const auto rejection = kit::TerminalAttachmentRules::check(file.name, file.size))
            co_return TerminalInjectOutcome::refused(std::string(rejection->rawValue()));
    {
        auto looking = injector_->observe(target);
        const auto seen = co_await std::move(looking);
        if (seen.state != kit::TerminalInjectState::idle && seen.state != kit::TerminalInjectState::draft)
            co_return TerminalInjectOutcome::refused(
                "state:" + std::string(kit::terminalInjectStateNames.name(seen.state)));
    }
    if (!context.attachmentTransport)
        co_return TerminalInjectOutcome::failed("attachment-transport");
    const kit::SessionCrypto crypto(context.encryptor);
    std::vector<TerminalAttachmentInbox::File> downloaded;
    for (const auto& file : files) {
        try {
            auto fetching = kit::TerminalAttachmentTransfer::download(file, context.sessionId, crypto,
                                                                      *context.attachmentTransport);
            const auto bytes = co_await std::move(fetching);
            downloaded.push_back({file.name, std::string(bytes.begin(), bytes.end())});
        } catch (const kit::TerminalAttachmentTransferError& e) {
            if (e.code == kit::TerminalAttachmentTransferError::Code::rejected && e.rejection)
                co_return TerminalInjectOutcome::refused(std::string(e.rejection->rawValue()));
            log().notice(
                "attachment download failed: " + platform::RepeatedFailureLog::currentExceptionType() + " " +
                firstCodePoints(currentDescription(), 160));
            co_return TerminalInjectOutcome::failed("attachment-download");
        } catch (const kit::SecretBoxError& e) {
            if (e.code == kit::SecretBoxError::Code::authenticationFailed) {
                log().notice("attachment decrypt failed: key mismatch");
                co_return TerminalInjectOutcome::failed("attachment-decrypt");
            }
            log().notice(
                "attachment download failed: " + platform::RepeatedFailureLog::currentExceptionType() + " " +
                firstCodePoints(currentDescription(), 160));
            co_return TerminalInjectOutcome::failed("attachment-download");
        } catch (...) {
            log().notice(
                "attachment download failed: " + platform::RepeatedFailureLog::currentExceptionType() + " " +
                firstCodePoints(currentDescription(), 160));
            co_return TerminalInjectOutcome::failed("attachment-download");
        }
    }
    if (request.isExpired(now()))
        co_return TerminalInjectOutcome::refused("expired");
    std::vector<TerminalAttachmentInbox::Saved> saved;
    try {
        saved = attachmentInbox_.save(downloaded, target.cwd, target.claudeSessionId);
    } catch (...) {
        co_return TerminalInjectOutcome::failed("attachment-save");
    }
    std::vector<std::string> mentions;
    for (const auto& entry : saved)
        mentions.push_back(entry.mention);
    const auto text = TerminalAttachmentInbox::compose(request.text.value_or(""), mentions);
    std::optional<std::string> marker;
    if (!saved.empty())
        marker = resubmitMarkerOf(saved.back().mention);
    auto sending = injector_->send(text, target, request.clearDraft.value_or(false), marker, noteRoom);
    const auto outcome = co_await std::move(sending);
    if (outcome.kind == TerminalInjectOutcome::Kind::refused)
        TerminalAttachmentInbox::remove(saved);
    co_return outcome;
}

std::optional<std::vector<kit::TerminalFileStamp>>
TerminalInjectService::watchedStamps(const std::string& sessionId, const std::string& root,
                                     const std::optional<std::vector<std::string>>& paths) {
    assertOnStrand();
    if (!paths || paths->empty())
        return std::nullopt;
    const TerminalFileAccess access(root);
    std::vector<kit::TerminalFileStamp> stamps;
    const auto count = std::min<std::size_t>(paths->size(), kit::TerminalFileRules::maxWatchPaths);
    auto& cache = record(sessionId).fileStamps;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& path = (*paths)[i];
        std::optional<kit::TerminalFileStamp> previous;
        if (const auto cached = cache.find(path); cached != cache.end())
            previous = cached->second;
        auto stamp = access.stamp(path, previous);
        cache[path] = stamp;
        stamps.push_back(std::move(stamp));
    }
    return stamps;
}

Async<kit::TerminalInjectAck> TerminalInjectService::handleFileRequest(kit::TerminalInjectRequest request,
                                                                       std::string root,
                                                                       AttachmentContext attachments) {
    assertOnStrand();
    const auto at = now();
    kit::TerminalInjectAck ack;
    ack.id = request.id;
    ack.at = kit::TerminalInject::nowMilliseconds(at);
    const auto refuse = [&](std::string reason) {
        ack.result = Result::refused;
        ack.reason = std::move(reason);
        return ack;
    };
    const auto fail = [&](std::string reason) {
        ack.result = Result::failed;
        ack.reason = std::move(reason);
        return ack;
    };
    if (request.isExpired(at))
        co_return refuse("expired");
    if (!request.file)
        co_return refuse("empty");
    if (!attachments.attachmentTransport)
        co_return fail("attachment-transport");
    const kit::SessionCrypto crypto(attachments.encryptor);
    const TerminalFileAccess access(root);
    try {
        const auto file = request.file->object().get<kit::TerminalFileRequest>();
        if (request.kind == kit::TerminalInjectRequest::Kind::fileWrite) {
            if (!file.content)
                co_return refuse("empty");
            (void)access.resolve(file.path);
            auto fetching = kit::TerminalFileTransfer::download(*file.content, attachments.sessionId, crypto,
                                                                *attachments.attachmentTransport);
            const auto bytes = co_await std::move(fetching);
            const auto stamp = access.write(
                file.path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                file.expectedHash);
            auto& r = record(attachments.sessionId);
            r.fileStamps[file.path] = stamp;
            r.dirty = true;
            ack.result = Result::sent;
            ack.file = kit::TerminalInjectFileRecord::of(
                platform::Json(kit::TerminalFileResult{stamp, std::nullopt}));
            co_return ack;
        }
        const auto read = access.read(file.path);
        const auto name = std::filesystem::path(file.path).filename().string();
        auto uploading = kit::TerminalFileTransfer::upload(
            platform::Bytes(read.data.begin(), read.data.end()), name, attachments.sessionId, crypto,
            *attachments.attachmentTransport, kit::AttachmentTiming{transferClock_.get(), sleeper_.get()});
        const auto content = co_await std::move(uploading);
        ack.result = Result::sent;
        ack.file =
            kit::TerminalInjectFileRecord::of(platform::Json(kit::TerminalFileResult{read.stamp, content}));
        co_return ack;
    } catch (const TerminalFileAccess::Failure& failure) {
        auto refused = refuse(std::string(failure.reason()));
        if (failure.code == TerminalFileAccess::Failure::Code::conflict)
            refused.file = kit::TerminalInjectFileRecord::of(
                platform::Json(kit::TerminalFileResult{failure.current, std::nullopt}));
        co_return refused;
    } catch (const kit::TerminalFileTransferError& error) {
        if (error.code == kit::TerminalFileTransferError::Code::tooBig)
            co_return refuse("file-too-big");
        log().notice("preview file request failed: " + platform::RepeatedFailureLog::currentExceptionType());
        co_return fail("file-io");
    } catch (...) {
        log().notice("preview file request failed: " + platform::RepeatedFailureLog::currentExceptionType());
        co_return fail("file-io");
    }
}

} // namespace zentrova::app

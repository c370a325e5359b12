// Moving file content to and from a session as sealed, chunked relay attachments, with the engine's
// relay client as the attachment transport: a session file (answered with its chunk refs), a terminal
// attachment and a terminal file-channel file (answered with the record an inject document carries),
// and the download of a file-channel file. The key is the channel's when the caller gives one, else
// the session's own; without either nothing is checked or sent.

#include "kit/Files/AttachmentTiming.hpp"
#include "kit/Files/AttachmentUpload.hpp"
#include "kit/Files/IncomingFileError.hpp"
#include "kit/Files/TerminalAttachmentTransfer.hpp"
#include "kit/Files/TerminalFileTransfer.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

namespace {

/// The key of one transfer: the channel's, else the session's own. Strand only.
SessionCrypto transferCrypto(SyncCoordinator& engine, const std::string& sessionId,
                             const std::optional<SessionCrypto>& channelCrypto) {
    if (channelCrypto)
        return *channelCrypto;
    if (auto own = engine.crypto(sessionId))
        return *own;
    throw SyncError::of(SyncError::Code::sessionUnavailable);
}

} // namespace

platform::Async<std::vector<std::string>>
SyncCoordinator::uploadSessionFile(std::string sessionId, platform::Bytes data, TransferProgress progress,
                                   std::shared_ptr<AttachmentUploadCheckpoint> checkpoint) {
    using Refs = std::vector<std::string>;
    auto content = std::make_shared<platform::Bytes>(std::move(data));
    std::function<platform::Async<Refs>()> body = [this, sessionId, content, progress,
                                                   checkpoint]() -> platform::Async<Refs> {
        auto sessionCrypto = crypto(sessionId);
        if (!sessionCrypto)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        if (content->empty())
            throw IncomingFileError(IncomingFileError::Code::empty);
        if (static_cast<std::int64_t>(content->size()) > fileTransferLimit)
            throw IncomingFileError(IncomingFileError::Code::tooBig);
        auto resumable = checkpoint ? checkpoint : std::make_shared<AttachmentUploadCheckpoint>();
        resumable->bind(sessionId, *sessionCrypto);
        const SessionCrypto keyAtStart = *sessionCrypto;
        auto refs =
            co_await AttachmentUpload::chunks(std::move(*content), sessionId, keyAtStart, api, resumable,
                                              std::nullopt, progress, AttachmentTiming{&clock, &sleeper});
        if (!stillUses(keyAtStart, sessionId) || goneOnServerSessionIDs.contains(sessionId))
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        co_return refs;
    };
    co_return co_await isolated<Refs>(std::move(body));
}

platform::Async<TerminalInjectAttachment>
SyncCoordinator::uploadTerminalAttachment(std::string sessionId, platform::Bytes data, std::string name,
                                          std::string mimeType, std::optional<SessionCrypto> channelCrypto,
                                          std::shared_ptr<AttachmentUploadCheckpoint> checkpoint) {
    auto content = std::make_shared<platform::Bytes>(std::move(data));
    std::function<platform::Async<TerminalInjectAttachment>()> body =
        [this, sessionId, content, name, mimeType, channelCrypto,
         checkpoint]() -> platform::Async<TerminalInjectAttachment> {
        auto key = transferCrypto(*this, sessionId, channelCrypto);
        auto resumable = checkpoint ? checkpoint : std::make_shared<AttachmentUploadCheckpoint>();
        // The rules are checked (type, then empty, then size) before any request.
        co_return co_await TerminalAttachmentTransfer::upload(std::move(*content), name, mimeType, sessionId,
                                                              std::move(key), api, resumable, std::nullopt,
                                                              AttachmentTiming{&clock, &sleeper});
    };
    co_return co_await isolated<TerminalInjectAttachment>(std::move(body));
}

platform::Async<TerminalInjectAttachment>
SyncCoordinator::uploadTerminalFile(std::string sessionId, platform::Bytes data, std::string name,
                                    std::optional<SessionCrypto> channelCrypto) {
    auto content = std::make_shared<platform::Bytes>(std::move(data));
    std::function<platform::Async<TerminalInjectAttachment>()> body =
        [this, sessionId, content, name, channelCrypto]() -> platform::Async<TerminalInjectAttachment> {
        auto key = transferCrypto(*this, sessionId, channelCrypto);
        co_return co_await TerminalFileTransfer::upload(std::move(*content), name, sessionId, std::move(key),
                                                        api, AttachmentTiming{&clock, &sleeper});
    };
    co_return co_await isolated<TerminalInjectAttachment>(std::move(body));
}

platform::Async<platform::Bytes>
SyncCoordinator::downloadTerminalFile(std::string sessionId, TerminalInjectAttachment attachment,
                                      std::optional<SessionCrypto> channelCrypto) {
    std::function<platform::Async<platform::Bytes>()> body =
        [this, sessionId, attachment, channelCrypto]() -> platform::Async<platform::Bytes> {
        auto key = transferCrypto(*this, sessionId, channelCrypto);
        co_return co_await TerminalFileTransfer::download(attachment, sessionId, std::move(key), api);
    };
    co_return co_await isolated<platform::Bytes>(std::move(body));
}

} // namespace zentrova::kit

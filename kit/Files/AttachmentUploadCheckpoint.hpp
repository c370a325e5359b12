#pragma once
// The resumable state of one chunked upload, shared by the uploader and its owner and safe to use
// from several tasks: the refs of the chunks uploaded so far, in chunk order, and the upload context
// (a session marker sealed under the session's blob key) that ties them to a session and its key.
// Nothing identifies the data itself: resume a checkpoint only with the same bytes. An owner that
// keeps an upload across runs stores `refs()` and `uploadContext()` whenever `changed` fires,
// rebuilds the checkpoint from them and calls `bind` before it uploads again.

#include "kit/SessionCrypto.hpp"
#include "platform/crypto/Bytes.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class AttachmentUploadCheckpoint final {
public:
    /// Told after every ref that is added, outside the lock, from the uploading task.
    using Changed = std::function<void()>;

    explicit AttachmentUploadCheckpoint(std::vector<std::string> refs = {},
                                        std::optional<platform::Bytes> uploadContext = std::nullopt,
                                        Changed changed = {});
    AttachmentUploadCheckpoint(const AttachmentUploadCheckpoint&) = delete;
    AttachmentUploadCheckpoint& operator=(const AttachmentUploadCheckpoint&) = delete;

    std::vector<std::string> refs() const;
    std::optional<platform::Bytes> uploadContext() const;
    std::size_t refCount() const;

    /// Ties the checkpoint to the session and its key: unchanged when its context already matches,
    /// else the refs are dropped and a new context is stored. Throws the box's error (the checkpoint
    /// stays as it was). `changed` is not called.
    void bind(std::string_view sessionID, const SessionCrypto& crypto);
    /// Whether a stored context opens (current blob key, then the previous one) to this session's
    /// marker.
    static bool matches(const std::optional<platform::Bytes>& context, std::string_view sessionID,
                        const SessionCrypto& crypto);

    /// Appends a ref under the lock, then tells `changed`.
    void append(std::string ref);

    /// The marker label followed by the session id.
    static platform::Bytes marker(std::string_view sessionID);

private:
    mutable std::mutex lock_;
    std::vector<std::string> value_;
    std::optional<platform::Bytes> context_;
    Changed changed_;
};

} // namespace zentrova::kit

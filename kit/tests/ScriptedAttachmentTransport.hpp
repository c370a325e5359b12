#pragma once
// An attachment store in memory for the file-transfer tests: refs of the relay's form, a log of every
// call, scripted failures per call kind, and an optional hook before each body upload (to cancel a
// task or to stall on a manual sleeper).

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Files/TerminalAttachmentTransport.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit::testsupport {

class ScriptedAttachmentTransport final : public TerminalAttachmentTransport {
public:
    enum class Call { reserve, upload, locate, download };

    /// Failures to throw, in order, before the call does its work.
    mutable std::map<Call, std::deque<std::exception_ptr>> failures;
    /// Runs before a body upload does its work (after any scripted failure).
    std::function<platform::Async<void>()> beforeUpload;
    mutable std::vector<Call> calls;
    mutable std::vector<std::int64_t> reservedSizes;
    mutable std::map<std::string, platform::Bytes> objects;
    mutable std::vector<std::optional<std::size_t>> downloadLimits;
    std::string session = "s1";

    void fail(Call call, std::exception_ptr error, int times = 1) {
        for (int i = 0; i < times; ++i)
            failures[call].push_back(error);
    }
    std::size_t count(Call call) const {
        std::size_t n = 0;
        for (auto c : calls)
            n += c == call;
        return n;
    }

    platform::Async<AttachmentUploadResponse> requestAttachmentUpload(std::string sessionID, std::string,
                                                                      std::int64_t size) const override {
        enter(Call::reserve);
        reservedSizes.push_back(size);
        AttachmentUploadResponse slot;
        slot.ref = "sessions/" + sessionID + "/attachments/blob-" + std::to_string(++next_);
        slot.uploadUrl = *platform::Url::parse("http://127.0.0.1:9/" + slot.ref);
        slot.method = "PUT";
        co_return slot;
    }
    platform::Async<void> uploadAttachment(platform::Bytes data,
                                           AttachmentUploadResponse slot) const override {
        enter(Call::upload);
        if (beforeUpload)
            co_await beforeUpload();
        objects[slot.ref] = std::move(data);
    }
    platform::Async<platform::Url> requestAttachmentDownload(std::string, std::string ref) const override {
        enter(Call::locate);
        co_return *platform::Url::parse("http://127.0.0.1:9/" + ref);
    }
    platform::Async<platform::Bytes> downloadAttachment(platform::Url url,
                                                        std::optional<std::size_t> maxBytes) const override {
        enter(Call::download);
        downloadLimits.push_back(maxBytes);
        co_return objects.at(url.path.substr(1));
    }

private:
    void enter(Call call) const {
        calls.push_back(call);
        auto& queue = failures[call];
        if (!queue.empty()) {
            auto error = queue.front();
            queue.pop_front();
            std::rethrow_exception(error);
        }
    }
    mutable int next_ = 0;
};

/// The session crypto of a data key made of one repeated byte.
inline SessionCrypto cryptoOf(std::uint8_t fill) {
    return SessionCrypto(std::make_shared<DataKeySessionEncryptor>(platform::Bytes(32, fill)));
}

/// Bytes that differ from position to position.
inline platform::Bytes patterned(std::size_t size, unsigned seed = 7) {
    platform::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) % 251);
    return bytes;
}

} // namespace zentrova::kit::testsupport

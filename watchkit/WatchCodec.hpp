#pragma once
// The one place that turns the values exchanged between phone and watch into bytes and message
// dictionaries and back: sorted keys, compact, "/" escaped, whole-second UTC dates.

#include "platform/Error.hpp"
#include "watchkit/WatchAck.hpp"
#include "watchkit/WatchCommand.hpp"
#include "watchkit/WatchGlance.hpp"
#include "watchkit/WatchSnapshot.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentrova::watch {

using WatchBytes = std::vector<std::uint8_t>;
/// A message of the phone-watch link: text keys to bytes or texts.
using WatchMessage = std::map<std::string, std::variant<WatchBytes, std::string>>;

/// Bytes that are not the expected record, or a snapshot of another schema version.
class WatchCodecError : public Error {
public:
    enum class Code { notDecodable, unsupportedVersion };
    WatchCodecError(Code errorCode, const std::string& message)
        : Error(message)
        , code(errorCode) {}
    Code code;
};

struct WatchCodec {
    static constexpr std::string_view snapshotKey = "watch.snapshot";
    static constexpr std::string_view commandKey = "watch.command";
    static constexpr std::string_view ackKey = "watch.ack";
    static constexpr std::string_view requestKey = "watch.request";
    static constexpr std::string_view replyKey = "watch.reply";
    static constexpr std::string_view refreshRequest = "refresh";
    static constexpr std::string_view replyRequest = "reply";

    static WatchBytes encode(const WatchSnapshot& snapshot);
    static WatchBytes encode(const WatchCommand& command);
    static WatchBytes encode(const WatchAck& ack);
    static WatchBytes encode(const WatchGlance& glance);
    static WatchBytes encode(const WatchReplyContent& reply);

    /// Throws WatchCodecError; unsupportedVersion ("Unsupported watch snapshot version") for a
    /// schema other than the current one.
    static WatchSnapshot decodeSnapshot(const WatchBytes& bytes);
    static WatchCommand decodeCommand(const WatchBytes& bytes);
    static WatchAck decodeAck(const WatchBytes& bytes);
    static WatchGlance decodeGlance(const WatchBytes& bytes);
    static WatchReplyContent decodeReply(const WatchBytes& bytes);

    static WatchMessage dictionary(const WatchSnapshot& snapshot);
    static WatchMessage dictionary(const WatchCommand& command);
    static WatchMessage dictionary(const WatchAck& ack);
    static WatchMessage dictionary(const WatchReplyContent& reply);

    /// The value under the type's key when it is bytes that decode; nothing otherwise. Never throw.
    static std::optional<WatchSnapshot> snapshot(const WatchMessage& message);
    static std::optional<WatchCommand> command(const WatchMessage& message);
    static std::optional<WatchAck> ack(const WatchMessage& message);
    static std::optional<WatchReplyContent> reply(const WatchMessage& message);

    static bool isRefreshRequest(const WatchMessage& message);
    static WatchMessage replyDictionary(const std::string& sessionId);
    static std::optional<std::string> replySessionId(const WatchMessage& message);
};

} // namespace zentrova::watch

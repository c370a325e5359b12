#pragma once
// The kind a received file's content shows: magic bytes first, then text heuristics. Reads at most
// 16 bytes for the signatures (and bytes 257 to 261 for tar), 8,192 bytes for the text heuristic and
// 262,144 bytes for UTF-8 checks and decoding, whatever the file's size.

#include "kit/FileSafety/ReceivedFileKind.hpp"
#include "platform/crypto/Bytes.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct ReceivedFileSniffer {
    /// `unknown` only for empty content.
    static ReceivedFileKind detect(platform::ByteView data);
    /// At most 1 % control bytes in the first 8,192 (a byte-order mark counts as text) and UTF-8 that
    /// decodes, forgiving a sequence cut at the end.
    static bool looksLikeText(platform::ByteView data);

    static std::optional<ReceivedFileKind> binaryKind(platform::ByteView data);
    static bool isTar(platform::ByteView data);
    static std::optional<ReceivedFileKind> textualKind(platform::ByteView data);
    static std::optional<std::string> decodeText(platform::ByteView data);
    static bool decodesAsUTF8(platform::ByteView data);
    static bool looksLikeHTML(std::string_view lowercased);
};

} // namespace zentrova::kit

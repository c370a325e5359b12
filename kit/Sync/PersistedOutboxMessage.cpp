/*
 * Stores queued messages per session as JSON and works out which messages are sent together. There
 * are two ways out: encode builds a JSON tree, while text appends the same members straight to one
 * string without building a tree for the whole outbox. A new field therefore has to be added to
 * decode, encode and appendMessage alike, in the last at its sorted place. Decoding is strict at
 * each level, and one message that fails to decode fails the whole outbox.
 */
#include "kit/Sync/PersistedOutboxMessage.hpp"

#include "platform/Json.hpp"

#include <algorithm>
#include <charconv>

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

namespace {

// Reads an optional word through a wire table. An unknown word throws instead of counting as
// absent, so dropping a word from a table makes stored outboxes that contain it undecodable.
template <typename E, typename Table>
std::optional<E> outboxWord(const Json& object, const char* key, const Table& table) {
    auto text = json::optionalString(object, key);
    if (!text)
        return std::nullopt;
    auto value = table.parse(*text);
    if (!value)
        throw JsonError(JsonError::Code::invalidValue, key, "unknown word");
    return *value;
}

// A plain decimal number: digits only, no sign, no leading zero (unless it is "0" itself).
bool isCanonicalAttachmentNumber(std::string_view text) {
    if (text.empty())
        return false;
    unsigned long long number = 0;
    // Parsing into an unsigned type refuses signs, and a number too large for it sets the error.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    // Writing the number back exposes leading zeros: "07" parses as 7, becomes "7" and does not
    // match, while "0" and "12" do.
    return std::to_string(number) == text;
}

// Appends `value` as a JSON string the way the document writer does: printable ASCII without a quote
// or backslash (every Base64 text) goes as it is, anything else through the writer itself.
void appendString(std::string& out, std::string_view value) {
    // An empty value counts as plain and becomes a pair of quotes. Control characters and
    // non-ASCII text, whose UTF-8 bytes start at 0x80, fail the test and are left to the writer
    // for escaping.
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\';
    });
    if (!plain) {
        out += json::writeCompact(Json(std::string(value)));
        return;
    }
    out += '"';
    out += value;
    out += '"';
}

// Starts with a comma, so it may only follow a member already written. The key is not escaped and
// must be plain text.
void appendMember(std::string& out, std::string_view key) {
    out += ",\"";
    out += key;
    out += "\":";
}

// Absent writes nothing at all, while false is written out, matching what encode does with the
// same field.
void appendBool(std::string& out, std::string_view key, const std::optional<bool>& value) {
    if (!value)
        return;
    appendMember(out, key);
    out += *value ? "true" : "false";
}

void appendText(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value)
        return;
    appendMember(out, key);
    appendString(out, *value);
}

// The members in the order the document writer sorts them.
void appendMessage(std::string& out, const PersistedOutboxMessage& m) {
    // "attempt" opens the object by hand because it sorts first and is always present; each later
    // member can then bring its own leading comma, whichever optional ones are missing.
    out += "{\"attempt\":";
    out += std::to_string(m.attempt);
    appendMember(out, "createdAt");
    out += std::to_string(m.createdAt);
    if (m.deliveryState) {
        appendMember(out, "deliveryState");
        appendString(out, outboxDeliveryStateWire.name(*m.deliveryState));
    }
    appendMember(out, "encryptedContent");
    appendString(out, m.encryptedContent);
    appendBool(out, "isAttachment", m.isAttachment);
    appendMember(out, "localId");
    appendString(out, m.localId);
    if (m.meta) {
        appendMember(out, "meta");
        // The metadata is the one member that still goes through a JSON tree, so its layout stays
        // in the hands of its own encode.
        out += json::writeCompact(m.meta->encode());
    }
    appendText(out, "parentLocalId", m.parentLocalId);
    appendBool(out, "permanentFailure", m.permanentFailure);
    appendMember(out, "plaintext");
    appendString(out, m.plaintext);
    appendBool(out, "resentCandidate", m.resentCandidate);
    if (m.resumeIssue) {
        appendMember(out, "resumeIssue");
        appendString(out, m.resumeIssue->rawValue());
    }
    appendText(out, "resumeMachineID", m.resumeMachineID);
    if (m.review) {
        appendMember(out, "review");
        appendString(out, outboxReviewWire.name(*m.review));
    }
    out += '}';
}

} // namespace

// Names the group a message is sent with: an ordinary message is its own group, and an attachment
// joins its parent's. An absent isAttachment counts as false, so such a message keeps its own id
// even if that id looks like an attachment's.
std::string PersistedOutboxMessage::sendGroup() const {
    if (!isAttachment.value_or(false))
        return localId;
    // A recorded parent wins over anything the id suggests; the id is taken apart only when no
    // parent was stored.
    if (parentLocalId)
        return *parentLocalId;
    constexpr std::string_view marker = "-attachment-";
    // Searches from the end, so only the last marker is cut: "a-attachment-1-attachment-2" belongs
    // to "a-attachment-1". With "a-attachment-02" the number is not canonical, and the id stays
    // whole as its own group.
    const auto at = localId.rfind(marker);
    if (at != std::string::npos &&
        isCanonicalAttachmentNumber(std::string_view(localId).substr(at + marker.size())))
        return localId.substr(0, at);
    return localId;
}

PersistedOutboxMessage PersistedOutboxMessage::decode(const Json& object) {
    json::requireObject(object, "outbox message");
    PersistedOutboxMessage m;
    m.localId = json::requiredString(object, "localId");
    m.encryptedContent = json::requiredString(object, "encryptedContent");
    m.plaintext = json::requiredString(object, "plaintext");
    m.createdAt = json::requiredInt(object, "createdAt");
    m.attempt = json::requiredInt(object, "attempt");
    // A null "meta" is skipped here, so UserMessageMeta::decode is called only for a value that is
    // there.
    if (auto meta = object.find("meta"); meta != object.end() && !meta->is_null())
        m.meta = UserMessageMeta::decode(*meta);
    m.deliveryState = outboxWord<OutboxDeliveryState>(object, "deliveryState", outboxDeliveryStateWire);
    m.permanentFailure = json::optionalBool(object, "permanentFailure");
    m.isAttachment = json::optionalBool(object, "isAttachment");
    m.parentLocalId = json::optionalString(object, "parentLocalId");
    m.resentCandidate = json::optionalBool(object, "resentCandidate");
    m.resumeMachineID = json::optionalString(object, "resumeMachineID");
    m.review = outboxWord<Review>(object, "review", outboxReviewWire);
    // The table yields only the case, which is then wrapped; encode writes it back through
    // rawValue.
    if (auto issue = outboxWord<ComputerResumeIssueCase>(object, "resumeIssue", computerResumeIssueWire))
        m.resumeIssue = ComputerResumeIssue(*issue);
    return m;
}

Json PersistedOutboxMessage::encode() const {
    Json out = Json::object();
    out["localId"] = localId;
    out["encryptedContent"] = encryptedContent;
    out["plaintext"] = plaintext;
    out["createdAt"] = createdAt;
    out["attempt"] = attempt;
    if (meta)
        out["meta"] = meta->encode();
    if (deliveryState)
        out["deliveryState"] = std::string(outboxDeliveryStateWire.name(*deliveryState));
    if (permanentFailure)
        out["permanentFailure"] = *permanentFailure;
    if (isAttachment)
        out["isAttachment"] = *isAttachment;
    if (parentLocalId)
        out["parentLocalId"] = *parentLocalId;
    if (resentCandidate)
        out["resentCandidate"] = *resentCandidate;
    if (resumeMachineID)
        out["resumeMachineID"] = *resumeMachineID;
    if (review)
        out["review"] = std::string(outboxReviewWire.name(*review));
    if (resumeIssue)
        out["resumeIssue"] = std::string(resumeIssue->rawValue());
    return out;
}

// Takes an object keyed by session id, each value holding a "messages" array. Nothing is caught
// here, so the caller gets either the complete outbox or an exception.
PersistedOutboxDocument::Messages PersistedOutboxDocument::decode(const Json& object) {
    json::requireObject(object, "outbox");
    Messages out;
    for (const auto& [sessionId, session] : object.items()) {
        json::requireObject(session, sessionId);
        const Json& messages = json::requiredMember(session, "messages");
        if (!messages.is_array())
            throw JsonError(JsonError::Code::wrongType, "messages", "expected an array");
        // Creates the session's entry before reading its messages, so a session with an empty
        // array is kept.
        auto& list = out[sessionId];
        for (const auto& message : messages)
            list.push_back(PersistedOutboxMessage::decode(message));
    }
    return out;
}

Json PersistedOutboxDocument::encode(const Messages& messages) {
    Json out = Json::object();
    for (const auto& [sessionId, list] : messages) {
        Json array = Json::array();
        for (const auto& message : list)
            array.push_back(message.encode());
        out[sessionId] = Json{{"messages", std::move(array)}};
    }
    return out;
}

// Writes the document in a single pass; with no sessions the result is "{}", and a session without
// messages still gets its empty array.
std::string PersistedOutboxDocument::text(const Messages& messages) {
    // Only an estimate to avoid repeated reallocation of a large string: one message with 100, 50
    // and 36 bytes reserves 2 + 100 + 50 + 36 + 160 = 348. Escaping or long optional members may
    // exceed it, and the string then simply grows.
    std::size_t size = 2;
    for (const auto& [sessionId, list] : messages)
        for (const auto& message : list)
            size += message.encryptedContent.size() + message.plaintext.size() + message.localId.size() + 160;
    std::string out;
    out.reserve(size);
    out += '{';
    bool firstSession = true;
    for (const auto& [sessionId, list] : messages) {
        if (!firstSession)
            out += ',';
        firstSession = false;
        // Session ids go through appendString as well, since they come from the data and may need
        // escaping, unlike the fixed member names.
        appendString(out, sessionId);
        out += ":{\"messages\":[";
        bool firstMessage = true;
        for (const auto& message : list) {
            if (!firstMessage)
                out += ',';
            firstMessage = false;
            appendMessage(out, message);
        }
        out += "]}";
    }
    out += '}';
    return out;
}

} // namespace zentrova::kit

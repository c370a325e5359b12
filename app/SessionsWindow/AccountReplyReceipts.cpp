#include "app/SessionsWindow/AccountReplyReceipts.hpp"

#include "app/SessionsWindow/SelectedAccountAccess.hpp"
#include "app/SessionsWindow/SessionWindowTranscript.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Models/UserMessageMeta.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/Digest.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace zentrova::app {

using platform::Json;

namespace {

kit::UserMessageMeta replyMeta(const std::string& id) {
    kit::UserMessageMeta meta;
    meta.submissionId = id;
    meta.sentFrom = "macos";
    return meta;
}

std::vector<AccountReplyReceipts::Pending> decodeEntries(std::string_view text) {
    auto list = platform::json::parse(text);
    if (!list.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "", "receipts are not a list");
    std::vector<AccountReplyReceipts::Pending> entries;
    for (const auto& item : list) {
        platform::json::requireObject(item, "receipt");
        const auto& envelope = platform::json::requiredMember(item, "envelope");
        platform::json::requireObject(envelope, "envelope");
        entries.push_back(
            {platform::json::requiredString(item, "id"),
             {platform::json::requiredString(envelope, "t"), platform::json::requiredString(envelope, "c")},
             platform::json::requiredInt(item, "after")});
    }
    return entries;
}

std::string encodeEntries(const std::vector<AccountReplyReceipts::Pending>& entries) {
    Json list = Json::array();
    for (const auto& entry : entries)
        list.push_back({{"id", entry.id},
                        {"envelope", {{"t", entry.envelope.t}, {"c", entry.envelope.c}}},
                        {"after", entry.after}});
    return platform::json::writeCompact(list);
}

void write(const std::filesystem::path& folder, const std::filesystem::path& file,
           const std::vector<AccountReplyReceipts::Pending>& entries) {
    platform::Files::createDirectories(folder, 0700);
    platform::Files::removeStaleTemporaries(folder);
    platform::Files::writeAtomically(file, encodeEntries(entries));
}

} // namespace

bool AccountReplyReceipts::isUUID(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string AccountReplyReceipts::key(const AccountTranscriptVersion& version) {
    Json parts = Json::array(
        {version.server.string(), kit::Base64Coding::encode(version.account), version.machine, version.id});
    return platform::json::writeCompact(parts, platform::SlashEscaping::escaped);
}

std::filesystem::path AccountReplyReceipts::file(const AccountTranscriptVersion& version) const {
    auto digest = platform::Digest::sha256(key(version));
    return folder / (platform::Hex::encode(platform::ByteView(digest.data(), digest.size())) + ".json");
}

std::vector<AccountReplyReceipts::Pending>
AccountReplyReceipts::entries(const AccountTranscriptVersion& version) const {
    auto text = platform::Files::read(file(version));
    if (!text)
        return {};
    return decodeEntries(*text);
}

bool AccountReplyReceipts::Pending::matches(std::string_view text, const kit::SessionCrypto& crypto) const {
    kit::SessionMessage record;
    record.id = id;
    record.seq = 0;
    record.localId = id;
    record.content = envelope;
    auto plain = crypto.decryptMessage(record);
    auto original = platform::json::parse(platform::textOf(plain));
    platform::json::requireObject(original, "reply");
    auto role = platform::json::requiredString(original, "role");
    const auto& content = platform::json::requiredMember(original, "content");
    platform::json::requireObject(content, "content");
    auto type = platform::json::requiredString(content, "type");
    auto body = platform::json::requiredString(content, "text");
    auto meta = kit::UserMessageMeta::decode(platform::json::requiredMember(original, "meta"));
    if (!isUUID(id) || role != "user" || type != "text" || !(meta == replyMeta(id)))
        throw kit::PeltoAPIError(kit::PeltoAPIError::Code::invalidResponse);
    return body == text;
}

AccountReplyReceipts::Pending AccountReplyReceipts::prepare(std::string_view text,
                                                            const SelectedAccountAccess& access) const {
    auto list = entries(access.version);
    for (const auto& entry : list)
        if (entry.matches(text, access.crypto))
            return entry;
    if (list.size() >= maxEntries)
        throw kit::PeltoAPIError(kit::PeltoAPIError::Code::invalidResponse);
    Pending entry;
    entry.id = platform::SecureRandom::upperCaseUUID();
    entry.envelope = access.crypto.encryptUserMessage(text, replyMeta(entry.id));
    entry.after = access.version.sequence;
    list.push_back(entry);
    write(folder, file(access.version), list);
    return entry;
}

std::set<std::string> AccountReplyReceipts::confirmedIDs(const SessionWindowTranscript& transcript) const {
    if (!transcript.accountVersion || !transcript.accountPages)
        return {};
    auto list = entries(*transcript.accountVersion);
    std::set<std::string> shown;
    for (const auto& message : transcript.messages)
        if (message.kind == SessionWindowMessage::Kind::user && message.accountLocalID)
            shown.insert(*message.accountLocalID);
    std::set<std::string> confirmed;
    if (shown.empty())
        return confirmed;
    for (const auto& entry : list) {
        if (!isUUID(entry.id) || !shown.contains(entry.id))
            continue;
        const auto& records = transcript.accountPages->records;
        if (std::any_of(records.begin(), records.end(), [&](const kit::SessionMessage& record) {
                return record.seq > entry.after && record.localId == entry.id &&
                       record.content == entry.envelope;
            }))
            confirmed.insert(entry.id);
    }
    return confirmed;
}

void AccountReplyReceipts::finish(const std::set<std::string>& ids,
                                  const AccountTranscriptVersion& version) const {
    if (ids.empty())
        return;
    auto list = entries(version);
    auto kept = list;
    std::erase_if(kept, [&](const Pending& entry) { return ids.contains(entry.id); });
    if (kept.size() == list.size())
        return;
    auto path = file(version);
    if (!kept.empty()) {
        write(folder, path, kept);
        return;
    }
    std::error_code error;
    if (!std::filesystem::remove(path, error) && error)
        throw std::system_error(error, "removing a receipt file");
}

} // namespace zentrova::app

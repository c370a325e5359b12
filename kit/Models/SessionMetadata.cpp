#include "kit/Models/SessionMetadata.hpp"

#include "domain/DomainID.hpp"
#include "kit/Models/RecordFields.hpp"
#include "kit/Models/SourceDocument.hpp"
#include "platform/text/Text.hpp"

#include <array>
#include <string_view>
#include <tuple>

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

namespace {

// Every key of the document, in encoding order.
constexpr std::array<std::string_view, 40> documentKeys = {"path",
                                                           "host",
                                                           "summary",
                                                           "flavor",
                                                           "customAcp",
                                                           "firstPromptTitle",
                                                           "replyPreview",
                                                           "version",
                                                           "name",
                                                           "os",
                                                           "machineId",
                                                           "startedBy",
                                                           "lifecycleState",
                                                           "bot",
                                                           "permissionMode",
                                                           "modelMode",
                                                           "effortLevel",
                                                           "claudeSessionId",
                                                           "codexThreadId",
                                                           "piSessionId",
                                                           "openclawSessionKey",
                                                           "slashCommands",
                                                           "skills",
                                                           "slashCatalog",
                                                           "zentrovaMirror",
                                                           "nativeMirror",
                                                           "nameCustom",
                                                           "hostPid",
                                                           "dshSession",
                                                           "acpSession",
                                                           "phoneFiles",
                                                           "steerSupported",
                                                           "parentSessionId",
                                                           "adoption",
                                                           "continuesSessionId",
                                                           "forkedFrom",
                                                           "background",
                                                           "nativeSessionHistory",
                                                           "userMessageCount",
                                                           "zent"};

// A nested record read with `decode`; missing, null or failing gives nothing.
template <typename Decode>
auto tolerantWith(const Json& object, std::string_view key, Decode&& decode)
    -> std::optional<decltype(decode(object))> {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    try {
        return decode(*it);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SessionMetadata::SessionSummary decodeSummary(const Json& j) {
    json::requireObject(j, "summary");
    return {.text = json::optionalString(j, "text"), .updatedAt = records::optionalInt(j, "updatedAt")};
}

Json encodeSummary(const SessionMetadata::SessionSummary& v) {
    Json j = Json::object();
    putOptional(j, "text", v.text);
    putOptional(j, "updatedAt", v.updatedAt);
    return j;
}

// A preview is kept only when it points at a real message and has something to show.
std::optional<SessionMetadata::ReplyPreview> decodeReplyPreview(const Json& j) {
    json::requireObject(j, "replyPreview");
    SessionMetadata::ReplyPreview preview{.seq = records::requiredInt(j, "seq"),
                                          .text = json::requiredString(j, "text"),
                                          .createdAt = records::optionalInt(j, "createdAt")};
    if (preview.seq < 1 || platform::text::isBlank(preview.text))
        return std::nullopt;
    preview.text = platform::text::prefixCharacters(preview.text, SessionMetadata::replyPreviewTextLimit);
    if (preview.createdAt && *preview.createdAt <= 0)
        preview.createdAt.reset();
    return preview;
}

Json encodeReplyPreview(const SessionMetadata::ReplyPreview& v) {
    Json j{{"seq", v.seq}, {"text", v.text}};
    putOptional(j, "createdAt", v.createdAt);
    return j;
}

SessionMetadata::NativeMirrorInfo decodeNativeMirror(const Json& j) {
    json::requireObject(j, "nativeMirror");
    return {.agent = json::optionalString(j, "agent"), .host = json::optionalString(j, "host")};
}

Json encodeNativeMirror(const SessionMetadata::NativeMirrorInfo& v) {
    Json j = Json::object();
    putOptional(j, "agent", v.agent);
    putOptional(j, "host", v.host);
    return j;
}

SessionMetadata::Background decodeBackground(const Json& j) {
    json::requireObject(j, "background");
    return {.reason = json::optionalString(j, "reason")};
}

Json encodeBackground(const SessionMetadata::Background& v) {
    Json j = Json::object();
    putOptional(j, "reason", v.reason);
    return j;
}

SessionMetadata::Adoption decodeAdoption(const Json& j) {
    json::requireObject(j, "adoption");
    return {.nativeSessionId = json::optionalString(j, "nativeSessionId"),
            .fromMachineId = json::optionalString(j, "fromMachineId"),
            .fromSessionId = json::optionalString(j, "fromSessionId"),
            .readOnly = json::optionalBool(j, "readOnly")};
}

Json encodeAdoption(const SessionMetadata::Adoption& v) {
    Json j = Json::object();
    putOptional(j, "nativeSessionId", v.nativeSessionId);
    putOptional(j, "fromMachineId", v.fromMachineId);
    putOptional(j, "fromSessionId", v.fromSessionId);
    putOptional(j, "readOnly", v.readOnly);
    return j;
}

bool isLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isSessionKeyNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// "agent:<1-64 of [a-z0-9_-]>:zentrova:<lower-case version-4 UUID>", the whole value and nothing more.
bool isOpenclawSessionKey(std::string_view value) {
    // No value longer than this can match; refuse it before looking closer.
    constexpr std::size_t longestAccepted = 129;
    if (value.size() > longestAccepted)
        return false;
    constexpr std::string_view prefix = "agent:";
    constexpr std::string_view middle = ":zentrova:";
    if (!value.starts_with(prefix))
        return false;
    value.remove_prefix(prefix.size());
    std::size_t nameLength = 0;
    while (nameLength < value.size() && isSessionKeyNameChar(value[nameLength]))
        ++nameLength;
    if (nameLength < 1 || nameLength > 64)
        return false;
    value.remove_prefix(nameLength);
    if (!value.starts_with(middle))
        return false;
    value.remove_prefix(middle.size());
    if (value.size() != 36)
        return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!isLowerHex(c)) {
            return false;
        }
    }
    return value[14] == '4' && (value[19] == '8' || value[19] == '9' || value[19] == 'a' || value[19] == 'b');
}

bool dshCanResume(const std::optional<std::string>& flavor, const std::optional<DshSessionState>& dsh) {
    return flavor == "dsh" && dsh && dsh->canResume();
}

} // namespace

SessionMetadata::SessionMetadata(
    std::optional<std::string> path_, std::optional<std::string> host_,
    std::optional<SessionSummary> summary_, std::optional<std::string> flavor_,
    std::optional<std::string> version_, std::optional<std::string> name_, std::optional<std::string> os_,
    std::optional<std::string> machineId_, std::optional<std::string> startedBy_,
    std::optional<std::string> lifecycleState_, std::optional<BotMetadata> bot_,
    std::optional<std::string> permissionMode_, std::optional<std::string> modelMode_,
    std::optional<std::string> effortLevel_, std::optional<std::string> claudeSessionId_,
    std::optional<std::string> codexThreadId_, std::optional<std::vector<std::string>> slashCommands_,
    std::optional<std::vector<std::string>> skills_, std::optional<TerminalMirrorInfo> zentrovaMirror_,
    std::optional<bool> nameCustom_)
    : path(std::move(path_))
    , host(std::move(host_))
    , summary(std::move(summary_))
    , flavor(std::move(flavor_))
    , version(std::move(version_))
    , name(std::move(name_))
    , os(std::move(os_))
    , machineId(std::move(machineId_))
    , startedBy(std::move(startedBy_))
    , lifecycleState(std::move(lifecycleState_))
    , bot(std::move(bot_))
    , permissionMode(std::move(permissionMode_))
    , modelMode(std::move(modelMode_))
    , effortLevel(std::move(effortLevel_))
    , claudeSessionId(std::move(claudeSessionId_))
    , codexThreadId(std::move(codexThreadId_))
    , slashCommands(std::move(slashCommands_))
    , skills(std::move(skills_))
    , zentrovaMirror(std::move(zentrovaMirror_))
    , nameCustom(nameCustom_) {}

SessionMetadata SessionMetadata::decode(const Json& j) {
    json::requireObject(j, "session metadata");
    SessionMetadata m;
    m.dshSession = tolerantRecord<DshSessionState>(j, "dshSession");
    m.acpSession = tolerantRecord<AcpSessionState>(j, "acpSession");
    m.phoneFiles = tolerantRecord<PhoneFilesDeclaration>(j, "phoneFiles");
    m.steerSupported = json::tolerantBool(j, "steerSupported");
    m.path = json::tolerantString(j, "path");
    m.host = json::tolerantString(j, "host");
    m.summary = tolerantWith(j, "summary", decodeSummary);
    m.flavor = json::tolerantString(j, "flavor");
    m.customAcp = tolerantWith(j, "customAcp", [](const Json& label) {
        json::requireObject(label, "customAcp");
        return CustomAgentLabel{json::requiredString(label, "id"), json::requiredString(label, "name")};
    });
    if (auto title = json::tolerantString(j, "firstPromptTitle"))
        m.firstPromptTitle = platform::text::prefixCharacters(*title, firstPromptTitleLimit);
    if (auto preview = tolerantWith(j, "replyPreview", decodeReplyPreview))
        m.replyPreview = *preview;
    m.version = json::tolerantString(j, "version");
    m.name = json::tolerantString(j, "name");
    m.os = json::tolerantString(j, "os");
    m.machineId = json::tolerantString(j, "machineId");
    m.hostPid = records::tolerantInt(j, "hostPid");
    m.startedBy = json::tolerantString(j, "startedBy");
    m.lifecycleState = json::tolerantString(j, "lifecycleState");
    m.bot = tolerantRecord<BotMetadata>(j, "bot");
    m.permissionMode = json::tolerantString(j, "permissionMode");
    m.modelMode = json::tolerantString(j, "modelMode");
    m.effortLevel = json::tolerantString(j, "effortLevel");
    m.claudeSessionId = json::tolerantString(j, "claudeSessionId");
    m.codexThreadId = json::tolerantString(j, "codexThreadId");
    m.piSessionId = json::tolerantString(j, "piSessionId");
    // Only an OpenClaw session carries a session key, and only one of the form its gateway hands out.
    if (m.flavor == "openclaw")
        if (auto key = json::tolerantString(j, "openclawSessionKey"); key && isOpenclawSessionKey(*key))
            m.openclawSessionKey = std::move(key);
    m.slashCommands = json::tolerantStrings(j, "slashCommands");
    m.skills = json::tolerantStrings(j, "skills");
    m.slashCatalog = tolerantRecord<SlashCatalog>(j, "slashCatalog");
    m.zentrovaMirror = tolerantRecord<TerminalMirrorInfo>(j, "zentrovaMirror");
    m.nativeMirror = tolerantWith(j, "nativeMirror", decodeNativeMirror);
    m.nameCustom = json::tolerantBool(j, "nameCustom");
    m.parentSessionId = json::tolerantString(j, "parentSessionId");
    m.adoption = tolerantWith(j, "adoption", decodeAdoption);
    m.continuesSessionId = json::tolerantString(j, "continuesSessionId");
    m.forkedFrom = json::tolerantString(j, "forkedFrom");
    m.background = tolerantWith(j, "background", decodeBackground);
    m.nativeSessionHistory = json::tolerantStrings(j, "nativeSessionHistory");
    m.userMessageCount = records::tolerantInt(j, "userMessageCount");
    m.zent = tolerantRecord<domain::ZentSessionMetadata>(j, "zent");
    m.source_ = std::make_shared<const SourceDocument>(j, m.encodeFields());
    return m;
}

Json SessionMetadata::encodeFields() const {
    Json j = Json::object();
    putOptional(j, "path", path);
    putOptional(j, "host", host);
    if (summary)
        j["summary"] = encodeSummary(*summary);
    putOptional(j, "flavor", flavor);
    if (customAcp)
        j["customAcp"] = Json{{"id", customAcp->id}, {"name", customAcp->name}};
    putOptional(j, "firstPromptTitle", firstPromptTitle);
    if (replyPreview)
        j["replyPreview"] = encodeReplyPreview(*replyPreview);
    putOptional(j, "version", version);
    putOptional(j, "name", name);
    putOptional(j, "os", os);
    putOptional(j, "machineId", machineId);
    putOptional(j, "startedBy", startedBy);
    putOptional(j, "lifecycleState", lifecycleState);
    putOptional(j, "bot", bot);
    putOptional(j, "permissionMode", permissionMode);
    putOptional(j, "modelMode", modelMode);
    putOptional(j, "effortLevel", effortLevel);
    putOptional(j, "claudeSessionId", claudeSessionId);
    putOptional(j, "codexThreadId", codexThreadId);
    putOptional(j, "piSessionId", piSessionId);
    putOptional(j, "openclawSessionKey", openclawSessionKey);
    putOptional(j, "slashCommands", slashCommands);
    putOptional(j, "skills", skills);
    putOptional(j, "slashCatalog", slashCatalog);
    putOptional(j, "zentrovaMirror", zentrovaMirror);
    if (nativeMirror)
        j["nativeMirror"] = encodeNativeMirror(*nativeMirror);
    putOptional(j, "nameCustom", nameCustom);
    putOptional(j, "hostPid", hostPid);
    putOptional(j, "dshSession", dshSession);
    putOptional(j, "acpSession", acpSession);
    putOptional(j, "phoneFiles", phoneFiles);
    putOptional(j, "steerSupported", steerSupported);
    putOptional(j, "parentSessionId", parentSessionId);
    if (adoption)
        j["adoption"] = encodeAdoption(*adoption);
    putOptional(j, "continuesSessionId", continuesSessionId);
    putOptional(j, "forkedFrom", forkedFrom);
    if (background)
        j["background"] = encodeBackground(*background);
    putOptional(j, "nativeSessionHistory", nativeSessionHistory);
    putOptional(j, "userMessageCount", userMessageCount);
    putOptional(j, "zent", zent);
    return j;
}

Json SessionMetadata::encode() const {
    Json current = encodeFields();
    if (!source_)
        return current;
    return source_->merged(current, documentKeys);
}

const Json* SessionMetadata::sourceDocument() const {
    return source_ ? &source_->stored() : nullptr;
}

bool SessionMetadata::hasDshResumeID() const {
    return dshCanResume(flavor, dshSession);
}

bool SessionMetadata::hasACPResumeID() const {
    return acpSession && acpSession->canResume();
}

bool SessionMetadata::acpSessionNotResumable() const {
    return acpSession && !acpSession->resumeSupported;
}

bool SessionMetadata::hasBackendResumeID() const {
    if (flavor == "openclaw")
        return openclawSessionKey.has_value();
    if (claudeSessionId || codexThreadId)
        return true;
    if (dshCanResume(flavor, dshSession))
        return true;
    return hasACPResumeID();
}

std::optional<std::string> SessionMetadata::customAgentName() const {
    if (!customAcp || customAcp->id.empty() || !flavor)
        return std::nullopt;
    if (platform::text::lowercased(*flavor) != "custom:" + platform::text::lowercased(customAcp->id))
        return std::nullopt;
    std::string normalised = platform::text::collapse(customAcp->name, platform::text::isWhiteSpace);
    if (normalised.empty())
        return std::nullopt;
    // A bare id, or the flavor itself, is no display name.
    if (domain::UUID::fromString(normalised))
        return std::nullopt;
    if (platform::text::lowercased(normalised).starts_with("custom:"))
        return std::nullopt;
    return platform::text::prefixCharacters(normalised, customAgentNameLimit);
}

auto SessionMetadata::fields() const {
    return std::tie(path, host, summary, flavor, customAcp, firstPromptTitle, replyPreview, version, name, os,
                    machineId, startedBy, lifecycleState, bot, permissionMode, modelMode, effortLevel,
                    claudeSessionId, codexThreadId, piSessionId, openclawSessionKey, slashCommands, skills,
                    slashCatalog, zentrovaMirror, nativeMirror, nameCustom, hostPid, dshSession, acpSession,
                    phoneFiles, steerSupported, parentSessionId, adoption, continuesSessionId, forkedFrom,
                    background, nativeSessionHistory, userMessageCount, zent);
}

bool operator==(const SessionMetadata& a, const SessionMetadata& b) {
    return a.fields() == b.fields();
}

void to_json(Json& j, const SessionMetadata& v) {
    j = v.encode();
}

void from_json(const Json& j, SessionMetadata& v) {
    v = SessionMetadata::decode(j);
}

} // namespace zentrova::kit

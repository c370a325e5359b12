/*
 * Turns a normalisation result into JSON and compares it with a stored record. A session fixture
 * is read by load into options and raw messages; a result made from such a session goes to
 * compareWithExpected, which encodes it, prints it and either rewrites the record or hands both
 * texts to difference. The encoders keep no state, and each builds its own value from the
 * structure it is given. Chat items pass through one visitor, while tool projections and subagent
 * nodes have their own functions. Paths are relative, so the working directory decides which
 * fixtures are read and written.
 */
#include "NormalizationGolden.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "domain/Zent/ZentScheduleCreated.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zentrova::kit::golden {

namespace {

using platform::Json;

const std::string folder = "tests/fixtures/sessions/";

// A file that cannot be opened gives an empty string, because nothing is copied from its buffer.
// compareWithExpected relies on this to report an absent record. Binary mode keeps the bytes as
// stored, without newline translation.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// An absent value is written as an explicit null, so the key stays in the record and a field that
// loses its value shows as a changed line. A present zero stays 0 and a present empty string stays
// "", both distinct from null.
template <typename T>
Json optional(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Enumerators are stored by their table name, so the record depends on the wire word and not on
// the numeric order of the enum.
template <typename Table, typename E>
Json wire(const Table& table, E value) {
    return Json(std::string(table.name(value)));
}

// There is no default label, so a compiler that checks switches over enums can point at a new kind
// without a word here. The return after the switch is reached only by a value outside the four
// cases.
std::string harnessKind(HarnessMessageKind kind) {
    switch (kind) {
    case HarnessMessageKind::taskNotification:
        return "taskNotification";
    case HarnessMessageKind::agentMessage:
        return "agentMessage";
    case HarnessMessageKind::historyGap:
        return "historyGap";
    case HarnessMessageKind::unsupportedFormat:
        return "unsupportedFormat";
    }
    return "";
}

// Starting from Json::array() makes an empty list come out as [] instead of null. The edits keep
// their order, so a reordering counts as a difference.
Json encodeEdits(const std::vector<FileEdit>& edits) {
    Json out = Json::array();
    for (const auto& edit : edits)
        out.push_back({{"path", edit.path},
                       {"added", edit.added},
                       {"removed", edit.removed},
                       {"diff", optional(edit.diff)}});
    return out;
}

// The projection does not carry the id of its tool; encode(result) supplies that as the key under
// which this object is stored.
Json encodeProjection(const ToolCallSummaryProjection& p) {
    return {{"kind", wire(toolCallSummaryKindNames, p.kind)},
            {"title", optional(p.title)},
            {"command", optional(p.command)},
            {"path", optional(p.path)},
            {"url", optional(p.url)},
            {"files", p.files},
            {"additions", optional(p.additions)},
            {"deletions", optional(p.deletions)},
            {"exitCode", optional(p.exitCode)},
            {"resultLine", optional(p.resultLine)},
            {"isError", p.isError}};
}

// The tree is written flat: a node names its parent and children by id and does not contain them.
// Calls and approvals, which belong to one node, are nested in it. Their arrays are built first
// because the object literal at the end takes them as finished values.
Json encodeNode(const SubagentNode& n) {
    Json calls = Json::array();
    for (const auto& c : n.toolCalls)
        calls.push_back({{"id", c.id},
                         {"callId", c.callId},
                         {"name", c.name},
                         {"title", c.title},
                         {"argsSummary", c.argsSummary},
                         {"status", wire(toolCallStatusNames, c.status)},
                         {"resultPreview", optional(c.resultPreview)},
                         {"isError", c.isError}});
    Json approvals = Json::array();
    for (const auto& a : n.approvals)
        approvals.push_back({{"id", a.id},
                             {"requestId", a.requestId},
                             {"tool", a.tool},
                             {"argsSummary", a.argsSummary},
                             {"state", wire(approvalStateNames, a.state)},
                             {"parentSessionId", optional(a.parentSessionId)},
                             {"runId", optional(a.runId)},
                             {"attemptId", optional(a.attemptId)},
                             {"nativeChildId", optional(a.nativeChildId)}});
    return {{"id", n.id},
            {"parentSessionId", optional(n.parentSessionId)},
            {"runId", n.runId},
            {"attemptId", n.attemptId},
            {"nativeChildId", n.nativeChildId},
            {"toolUseId", optional(n.toolUseId)},
            {"parentChildId", optional(n.parentChildId)},
            {"title", optional(n.title)},
            {"status", wire(subagentStatusNames, n.status)},
            {"toolCalls", calls},
            {"approvals", approvals},
            {"outputText", n.outputText},
            {"resultRef", optional(n.resultRef)},
            {"failure", optional(n.failure)},
            {"seq", n.seq},
            {"observedAt", n.observedAt},
            {"childIds", n.childIds},
            {"startedAt", n.startedAt}};
}

// The visitor that encode(item) applies to the payload variant. It needs an overload for each
// alternative, so a payload type added to the variant without one stops the build instead of being
// left out of the record. The "kind" word each overload writes tells the shapes apart.
struct ItemEncoder {
    Json operator()(const ChatItem::UserText& v) const {
        return {{"kind", "userText"},
                {"id", v.id},
                {"text", v.text},
                {"localId", optional(v.localId)},
                {"sendState", wire(messageSendStateNames, v.sendState)},
                {"failureReason", optional(v.failureReason)}};
    }
    Json operator()(const ChatItem::AgentText& v) const {
        return {{"kind", "agentText"}, {"id", v.id}, {"text", v.text}, {"isThinking", v.isThinking}};
    }
    Json operator()(const ChatItem::Plan& v) const {
        Json entries = Json::array();
        for (const auto& e : v.entries)
            entries.push_back({{"id", e.id},
                               {"content", e.content},
                               {"status", wire(planEntryStatusNames, e.status)},
                               {"priority", optional(e.priority)}});
        return {
            {"kind", "plan"}, {"id", v.id}, {"entries", entries}, {"explanation", optional(v.explanation)}};
    }
    Json operator()(const ChatItem::ToolCall& v) const {
        // Kept in a variable and not returned at once, since a schedule may still be added to it
        // below.
        Json out{{"kind", "toolCall"},
                 {"id", v.id},
                 {"callId", optional(v.callId)},
                 {"name", v.name},
                 {"title", v.title},
                 {"argsSummary", v.argsSummary},
                 {"status", wire(toolCallStatusNames, v.status)},
                 {"resultPreview", optional(v.resultPreview)},
                 {"fileEdits", encodeEdits(v.fileEdits)},
                 {"resultRaw", optional(v.resultRaw)}};
        // The schedule the assistant's tool announces, as the conversation shows it.
        if (const auto created = domain::ZentScheduleCreated::parse(v.name, v.resultRaw)) {
            // Stays null when the schedule has no known next run. Otherwise it is whole
            // milliseconds since the clock's epoch, with smaller units cut off: a time 2.0009 s
            // after the epoch is written as 2000.
            Json next = nullptr;
            if (created->nextRunAt)
                next = std::chrono::duration_cast<std::chrono::milliseconds>(
                           created->nextRunAt->time_since_epoch())
                           .count();
            // This key exists only when the parser recognised a schedule in the call's name and
            // raw result. Other tool calls lack it altogether, unlike the optional fields above,
            // which are written as null.
            out["scheduleCreated"] = {{"jobID", created->jobID},
                                      {"name", created->name},
                                      {"schedule", created->schedule},
                                      {"repeatText", optional(created->repeatText)},
                                      {"nextRunAtMs", next}};
        }
        return out;
    }
    Json operator()(const ChatItem::Attachment& v) const {
        return {{"kind", "attachment"},
                {"id", v.id},
                {"name", v.name},
                {"size", v.size},
                {"width", optional(v.width)},
                {"height", optional(v.height)},
                {"ref", v.ref}};
    }
    // The file writes itself through its own encode, so a change to that format also shows up in
    // these records.
    Json operator()(const ChatItem::IncomingFileItem& v) const {
        return {{"kind", "incomingFile"}, {"id", v.id}, {"file", v.file.encode()}};
    }
    Json operator()(const ChatItem::PreviewProposalItem& v) const {
        // The two forms are told apart by their keys, "path" or "port". Whatever is not a path is
        // taken to be a port, and std::get throws if the variant holds something else, so a third
        // form needs its own branch here.
        Json kind;
        if (const auto* path = std::get_if<PreviewProposal::Path>(&v.proposal.kind))
            kind = {
                {"path", path->path}, {"entry", optional(path->entry)}, {"isDirectory", path->isDirectory}};
        else
            kind = {{"port", std::get<PreviewProposal::Port>(v.proposal.kind).port}};
        return {{"kind", "previewProposal"},
                {"id", v.id},
                {"proposal", {{"id", v.proposal.id}, {"kind", kind}, {"title", v.proposal.title}}}};
    }
    Json operator()(const ChatItem::ApprovalRequest& v) const {
        return {{"kind", "approvalRequest"},
                {"id", v.id},
                {"tool", v.tool},
                {"argsSummary", v.argsSummary},
                {"state", wire(approvalStateNames, v.state)}};
    }
    // "kind" already names the item type, so the event's own kind goes under "eventKind".
    Json operator()(const ChatItem::Event& v) const {
        return {{"kind", "event"},
                {"id", v.id},
                {"eventKind", wire(chatEventKindNames, v.kind)},
                {"text", v.text}};
    }
    // The row has a kind of its own, which is why it is nested and not merged with the item's
    // keys.
    Json operator()(const ChatItem::Harness& v) const {
        return {
            {"kind", "harness"},
            {"id", v.id},
            {"row", {{"kind", harnessKind(v.row.kind)}, {"title", v.row.title}, {"rawText", v.row.rawText}}}};
    }
    Json operator()(const ChatItem::SlashCommand& v) const {
        return {{"kind", "slashCommand"},         {"id", v.id},
                {"command", optional(v.command)}, {"args", optional(v.args)},
                {"output", optional(v.output)},   {"isError", v.isError},
                {"truncated", v.truncated}};
    }
    Json operator()(const ChatItem::TerminalSnapshot& v) const {
        return {{"kind", "terminalSnapshot"}, {"id", v.id}, {"text", v.snapshot.text}};
    }
    Json operator()(const ChatItem::Undecryptable& v) const {
        return {{"kind", "undecryptable"}, {"id", v.id}};
    }
    Json operator()(const ChatItem::Unknown& v) const {
        return {{"kind", "unknown"}, {"id", v.id}, {"rawType", v.rawType}};
    }
};

// A missing key and an empty list both give an empty set, so a fixture may leave the key out.
// Duplicates collapse, and an element that is not a string makes get throw.
std::set<std::string, std::less<>> stringSet(const Json& json, const char* key) {
    std::set<std::string, std::less<>> out;
    if (auto it = json.find(key); it != json.end())
        for (const auto& element : *it)
            out.insert(element.get<std::string>());
    return out;
}

// The line ends are dropped, and a final newline does not start another line: "a\nb\n" and "a\nb"
// both give two entries.
std::vector<std::string> normalizationLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

// Each key may be missing, in which case the option keeps its default. A fixture therefore lists
// only what its session needs.
MessageNormalizationOptions decodeOptions(const Json& json) {
    MessageNormalizationOptions options;
    options.sendingLocalIds = stringSet(json, "sendingLocalIds");
    options.failedLocalIds = stringSet(json, "failedLocalIds");
    options.resentLocalIds = stringSet(json, "resentLocalIds");
    // An object whose keys are the ids the outcomes belong to. Each entry must have "state", as at
    // throws without it, while "reason" may be left out and then stays nullopt.
    if (auto it = json.find("approvalOutcomes"); it != json.end())
        for (const auto& [id, outcome] : it->items()) {
            ApprovalOutcome value{*approvalStateNames.parse(outcome.at("state").get<std::string>()),
                                  std::nullopt};
            if (outcome.contains("reason"))
                value.reason = outcome.at("reason").get<std::string>();
            options.approvalOutcomes.emplace(id, value);
        }
    if (auto it = json.find("parentSessionId"); it != json.end())
        options.parentSessionId = it->get<std::string>();
    return options;
}

// Takes the fixture's name without folder or extension. "options" may be absent, but "messages"
// must be there, since at throws otherwise. The messages keep the order of the file.
Session load(const std::string& name) {
    const Json json = platform::json::parse(readText(folder + name + ".json"));
    Session session;
    if (auto it = json.find("options"); it != json.end())
        session.options = decodeOptions(*it);
    for (const auto& message : json.at("messages"))
        session.messages.push_back(RawChatMessage::decode(message));
    return session;
}

Json encode(const ChatItem& item) {
    return std::visit(ItemEncoder{}, item.payload());
}

// Lists whose order matters, such as items and nodes, become arrays, so a change of order is a
// difference. Projections become an object, because they are looked up by id.
Json encode(const MessageNormalizationResult& result) {
    Json items = Json::array();
    for (const auto& item : result.items)
        items.push_back(encode(item));
    // Started as an object so that a result without projections is written as {} and not as null.
    Json projections = Json::object();
    for (const auto& [id, projection] : result.toolProjections)
        projections[id] = encodeProjection(projection);
    Json nodes = Json::array();
    for (const auto& node : result.subagentTree.nodes)
        nodes.push_back(encodeNode(node));
    const auto& u = result.usage;
    return {{"items", items},
            {"sourceMessageIDs", result.sourceMessageIDs},
            {"subagentTree",
             {{"parentSessionId", optional(result.subagentTree.parentSessionId)}, {"nodes", nodes}}},
            {"usage",
             {{"inputTokens", u.inputTokens},
              {"outputTokens", u.outputTokens},
              {"cacheReadTokens", u.cacheReadTokens},
              {"cacheCreationTokens", u.cacheCreationTokens},
              {"contextUsed", optional(u.contextUsed)},
              {"contextWindow", optional(u.contextWindow)}}},
            {"toolProjections", projections},
            {"unfinishedSettledCount", result.unfinishedSettledCount}};
}

std::string difference(const std::string& expected, const std::string& actual) {
    const auto a = normalizationLines(expected);
    const auto b = normalizationLines(actual);
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    // Both lists must be used up. When one is only the beginning of the other, head equals the
    // shorter size and the extra lines are reported below.
    if (head == a.size() && head == b.size())
        return "";
    std::size_t tail = 0;
    // The tail may not reach into lines already counted in the head. For expected x x and actual
    // x, head is 1 and nothing is left of the actual text, so tail stays 0 and "- 2: x" is
    // reported. Without the limit the same x would match twice and the index would run off the
    // front of the shorter list.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    std::string out;
    const std::size_t from = head >= 2 ? head - 2 : 0;
    for (std::size_t i = from; i < head; ++i)
        out += "  " + std::to_string(i + 1) + ": " + a[i] + "\n";
    for (std::size_t i = head; i < a.size() - tail; ++i)
        out += "- " + std::to_string(i + 1) + ": " + a[i] + "\n";
    // These numbers count lines of the actual text, those of the "-" lines count lines of the
    // expected text, both from 1.
    for (std::size_t i = head; i < b.size() - tail; ++i)
        out += "+ " + std::to_string(i + 1) + ": " + b[i] + "\n";
    // Trailing context is numbered as in the expected text. If one line was inserted after the
    // first of three, the last two are shown as 2 and 3, though they are 3 and 4 in the actual
    // text.
    for (std::size_t i = a.size() - tail; i < a.size() && i < a.size() - tail + 2; ++i)
        out += "  " + std::to_string(i + 1) + ": " + a[i] + "\n";
    return out;
}

// The record is chosen by the language resolved at the time of this call, so the result must have
// been made under the same language.
std::string compareWithExpected(const std::string& name, const MessageNormalizationResult& result) {
    // Titles and notices are made in the interface language, so each language has its own record.
    const bool english = domain::ZVLanguage::resolved() == domain::ZVLanguage::en;
    // Whatever language is not English shares the zh-Hans record.
    const std::string path = folder + name + (english ? ".expected.json" : ".expected.zh-Hans.json");
    const std::string actual = platform::json::writePretty(encode(result)) + "\n";
    // Only the exact value "1" switches to updating; an unset variable or another value leads to
    // the comparison. An update returns empty, so the calling test sees no difference in that run.
    if (const char* update = std::getenv("ZENTROVA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return "";
    }
    const std::string stored = readText(path);
    // Checked before parsing, so an absent record is reported with its path and not as a parse
    // error.
    if (stored.empty())
        return path + " is missing or empty";
    // The stored file is read and written again, so only its content counts, not its layout.
    const std::string expected = platform::json::writePretty(platform::json::parse(stored)) + "\n";
    return difference(expected, actual);
}

} // namespace zentrova::kit::golden

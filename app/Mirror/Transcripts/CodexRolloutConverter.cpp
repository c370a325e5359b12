/*
 * Walks the JSON lines of one rollout chunk and collects messages, reply signals, finished turns
 * and open prompts in a single result. The main loop sorts lines by type; user messages pass
 * through the content filter and then the prompt cutter, tool calls through one helper that shapes
 * them for display and another that tells whether they wait for the person. Messages are held as
 * entries until the loop ends, because a later token count can still change an earlier one, and
 * are encoded after that. Nothing is remembered between calls: what must outlive a chunk comes in
 * as a parameter and leaves in the result.
 */
#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentrova::app {

using platform::Json;
namespace text = platform::text;

namespace {

// Lets objectMember return a reference even when there is no object to refer to; it has static
// storage, so that reference does not dangle.
const Json emptyObject = Json::object();

std::string trimmed(std::string_view value) {
    return text::trim(value, text::isSpaceOrNewline);
}

// Looks at the very start of the text, so callers trim first; a leading space or line feed would
// hide a prefix.
bool startsWithInjected(std::string_view value) {
    for (auto prefix : CodexRolloutConverter::injectedPrefixes)
        if (text::startsWith(value, prefix))
            return true;
    return false;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Folds a non-object, a missing key and a JSON null into one null pointer, so callers need a
// single check. The pointer leads into `object` and is good only while that value lives unchanged.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// Does not convert: a number or boolean under the key counts as missing.
std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// An empty string counts as missing, so it cannot take the place of a real working directory,
// model or policy.
std::optional<std::string> nonEmptyString(const Json& object, std::string_view key) {
    auto value = stringMember(object, key);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

// The reference points into `object` or at the shared empty object. Reads on the result need no
// further check, since looking up a key in the empty object finds nothing.
const Json& objectMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_object() ? *value : emptyObject;
}

std::optional<CodexRolloutConverter::WallTime> isoDate(const std::optional<std::string>& stamp) {
    if (!stamp)
        return std::nullopt;
    return TranscriptConverter::isoDate(*stamp);
}

/// The arguments of a tool call as an object: JSON object text is parsed, other text is kept under
/// "input" when `keepText`, an object is used as it is.
Json argumentObject(const Json* arguments, bool keepText) {
    if (arguments == nullptr)
        return Json::object();
    if (arguments->is_string()) {
        const auto& raw = arguments->get_ref<const std::string&>();
        // Text that parses to something other than an object, such as `[1,2]` or `5`, is treated
        // like text that does not parse at all.
        if (auto parsed = platform::json::tryParse(raw); parsed && parsed->is_object())
            return std::move(*parsed);
        return keepText ? Json{{"input", raw}} : Json::object();
    }
    if (arguments->is_object())
        return *arguments;
    return Json::object();
}

// Turns an argument list into one command line to show. With "-lc" as the second word the third is
// the script itself, so ["bash","-lc","ls -la"] gives "ls -la"; otherwise ["git","status"] gives
// "git status". Words are joined without quoting. One element that is not a string voids the whole
// list, while an empty list gives an empty string.
std::optional<std::string> lineFromStrings(const Json& list) {
    std::vector<std::string> words;
    for (const auto& element : list) {
        if (!element.is_string())
            return std::nullopt;
        words.push_back(element.get<std::string>());
    }
    if (words.size() > 2 && words[1] == "-lc")
        return words[2];
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            joined += ' ';
        joined += words[i];
    }
    return joined;
}

std::string localId(const std::string& sessionId, std::int64_t line) {
    return "codex-" + sessionId + "-" + std::to_string(line);
}

// Cuts the text to the limit before writing. A text the JSON writer refuses gives none instead of
// an exception, so one bad prompt does not stop the chunk.
std::optional<std::string> userRecord(const std::string& said) {
    try {
        return platform::json::writeCompact(
            Json{{"role", "user"},
                 {"content",
                  Json{{"type", "text"},
                       {"text", TranscriptConverter::truncate(said, CodexRolloutConverter::userTextLimit)}}},
                 {"meta", Json{{"sentFrom", std::string(TranscriptConverter::sentFrom)}}}});
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

// A message waiting for the end of the chunk. With `user` set, `text` holds a typed prompt and
// `data` stays null; otherwise `data` holds the finished record and `text` is empty. Tool results
// have the role "user" but are not typed, so they leave `user` false.
struct Entry {
    std::int64_t line = 0;
    bool user = false;
    std::string text;
    Json data;
};

} // namespace

// Accepts a bare string or a list of content items. Text items and "[image]" placeholders are
// joined with line feeds, items of other types are passed over, and any other value gives an empty
// string.
std::string CodexRolloutConverter::plainText(const Json* value) {
    if (value == nullptr)
        return {};
    if (value->is_string())
        return value->get<std::string>();
    if (!value->is_array())
        return {};
    std::string out;
    // A flag rather than a test for empty output: an empty first piece still counts, so "" and "a"
    // give a line feed followed by "a".
    bool first = true;
    for (const auto& item : *value) {
        if (!item.is_object())
            continue;
        const auto type = stringMember(item, "type").value_or("");
        std::optional<std::string> piece;
        if (type == "input_text" || type == "output_text" || type == "text")
            piece = stringMember(item, "text");
        else if (type == "input_image" || type == "image")
            piece = "[image]";
        if (!piece)
            continue;
        if (!first)
            out += '\n';
        out += *piece;
        first = false;
    }
    return out;
}

// Reads a user message without the items that were not typed. Where the payload names a kind per
// item, the kind decides; otherwise the item's opening words do. Content that is no list is
// returned unfiltered, and typedPrompt applies the prefix check to it later.
std::string CodexRolloutConverter::userContent(const Json& payload) {
    const Json* content = member(payload, "content");
    if (content == nullptr || !content->is_array())
        return plainText(content);
    std::vector<std::string> kinds;
    bool haveKinds = false;
    if (const Json* passthrough = member(payload, "internal_chat_message_metadata_passthrough");
        passthrough != nullptr && passthrough->is_object()) {
        if (auto list = platform::json::tolerantStrings(*passthrough, "content_item_kinds")) {
            kinds = std::move(*list);
            haveKinds = true;
        }
    }
    // Kinds are matched to items by position, so a list of another length says nothing reliable
    // about any item; then all items fall back to the prefix check. With equal lengths, an empty
    // kind sends just its own item there.
    const bool useKinds = haveKinds && kinds.size() == content->size();
    std::string out;
    bool first = true;
    for (std::size_t i = 0; i < content->size(); ++i) {
        // Wrapping the item in a list of one lets plainText apply its rules for item types to it
        // alone.
        const Json single = Json::array({(*content)[i]});
        std::string itemText = plainText(&single);
        bool keep;
        if (useKinds && !kinds[i].empty())
            keep = text::startsWith(kinds[i], "user.") && kinds[i] != "user.heartbeat";
        else
            keep = !startsWithInjected(trimmed(itemText));
        if (!keep)
            continue;
        if (!first)
            out += '\n';
        out += itemText;
        first = false;
    }
    return out;
}

std::optional<std::string> CodexRolloutConverter::typedPrompt(std::string_view value) {
    std::string prompt = trimmed(value);
    if (const auto marker = prompt.find(systemMarker); marker != std::string::npos)
        prompt = trimmed(std::string_view(prompt).substr(0, marker));
    if (const auto marker = prompt.find(requestMarker); marker != std::string::npos)
        prompt = trimmed(std::string_view(prompt).substr(marker + requestMarker.size()));
    if (prompt.empty() || startsWithInjected(prompt))
        return std::nullopt;
    return prompt;
}

// Calls of other tools keep their name and arguments. A shell call {"cmd":"ls","workdir":"/src"}
// becomes "Bash" with {"command":"ls","description":"/src"}; its other arguments are not carried
// over.
std::pair<std::string, Json> CodexRolloutConverter::toolInput(const std::string& name,
                                                              const Json* arguments) {
    Json input = argumentObject(arguments, true);
    if (!listed(shellToolNames, name))
        return {name, std::move(input)};
    // The command may sit under either key, as a string or as a list of words. A string is looked
    // for first, with "cmd" ahead of "command".
    const Json* value = member(input, "cmd");
    if (value == nullptr)
        value = member(input, "command");
    std::optional<std::string> command;
    if (value != nullptr && value->is_string()) {
        command = value->get<std::string>();
    } else {
        value = member(input, "command");
        if (value == nullptr)
            value = member(input, "cmd");
        if (value != nullptr && value->is_array())
            command = lineFromStrings(*value);
    }
    // A shell call whose command cannot be read keeps its own name and full input, so the call
    // still shows up in the transcript.
    if (!command)
        return {name, std::move(input)};
    Json rendered{{"command", *command}};
    if (auto workdir = stringMember(input, "workdir"))
        rendered["description"] = *workdir;
    return {"Bash", std::move(rendered)};
}

// Tells whether a tool call makes the thread wait for the person, and with what text. None means
// it does not wait; a pair without text means it waits but gives no readable wording.
std::optional<std::pair<MirrorTransitionKind, std::optional<std::string>>>
CodexRolloutConverter::promptRequest(const std::string& name, const Json* arguments) {
    // Text that is not a JSON object is dropped here, as it can hold neither questions nor
    // escalation flags.
    const Json input = argumentObject(arguments, false);
    if (listed(questionToolNames, name)) {
        std::optional<std::string> question;
        // Only the first question supplies the text. A call without a readable one still counts as
        // a question.
        if (const Json* questions = member(input, "questions");
            questions != nullptr && questions->is_array() && !questions->empty()) {
            if (auto first = stringMember((*questions)[0], "question"))
                question = trimmed(*first);
        }
        return std::pair{MirrorTransitionKind::question, question};
    }
    if (!listed(shellToolNames, name))
        return std::nullopt;
    // A shell call waits for approval only when it asks for escalation, either with the string
    // "require_escalated" or with a boolean flag set to true. A flag given as the string "true"
    // does not count.
    const Json* escalation = member(input, "sandbox_permissions");
    bool escalated = escalation != nullptr && escalation->is_string() && *escalation == "require_escalated";
    if (!escalated) {
        const Json* flag = member(input, "with_escalated_permissions");
        escalated = flag != nullptr && flag->is_boolean() && flag->get<bool>();
    }
    if (!escalated)
        return std::nullopt;
    // The stated justification is preferred; when it is missing or blank, the command itself is
    // shown, in the same form toolInput gives the message.
    std::optional<std::string> reason;
    if (auto justification = stringMember(input, "justification");
        justification && !trimmed(*justification).empty())
        reason = trimmed(*justification);
    else
        reason = stringMember(toolInput(name, arguments).second, "command");
    return std::pair{MirrorTransitionKind::permission, reason};
}

// Reduces a tool's output to text. A string may be a JSON envelope such as
// {"output":"ok","metadata":{}}, which gives "ok". A list gives its text pieces joined by line
// feeds. Whatever holds no text that way is written out as compact JSON.
std::string CodexRolloutConverter::outputText(const Json* value) {
    if (value == nullptr)
        return {};
    if (value->is_string()) {
        const auto& raw = value->get_ref<const std::string&>();
        // A quick text test, so that ordinary output is not parsed as JSON. An envelope must also
        // have an object under "metadata" and a string under "output"; otherwise the raw string is
        // kept, which leaves output that merely looks like JSON untouched.
        if (text::startsWith(raw, "{") && raw.find("\"metadata\"") != std::string::npos) {
            if (auto parsed = platform::json::tryParse(raw); parsed && parsed->is_object()) {
                const Json* metadata = member(*parsed, "metadata");
                if (metadata != nullptr && metadata->is_object())
                    if (auto output = stringMember(*parsed, "output"))
                        return *output;
            }
        }
        return raw;
    }
    if (value->is_array()) {
        std::string out;
        bool any = false;
        for (const auto& item : *value) {
            auto piece = item.is_object() ? stringMember(item, "text") : std::nullopt;
            if (!piece)
                continue;
            if (any)
                out += '\n';
            out += *piece;
            any = true;
        }
        if (any)
            return out;
    }
    try {
        return platform::json::writeCompact(*value);
    } catch (const platform::JsonError&) {
        return {};
    }
}

// A count that is missing or not a number is read as 0. When all four are 0 the result is none, so
// an empty report neither replaces an earlier total nor uses up the message waiting for its usage.
std::optional<CodexRolloutConverter::TokenUsage> CodexRolloutConverter::usage(const Json* value) {
    if (value == nullptr || !value->is_object())
        return std::nullopt;
    const auto count = [&](std::string_view key) -> std::int64_t {
        const Json* number = member(*value, key);
        if (number == nullptr)
            return 0;
        return platform::json::truncatedNumber(*number).value_or(0);
    };
    TokenUsage usage{count("input_tokens"), count("output_tokens"), count("cached_input_tokens"),
                     count("total_tokens")};
    if (usage == TokenUsage{})
        return std::nullopt;
    return usage;
}

// Goes through the lines once in order, since later lines depend on earlier ones for the model,
// the turn state and the message that gets the token usage. `model` is the one known before this
// chunk and holds until a turn context names another.
CodexRolloutConverter::ChunkResult CodexRolloutConverter::convert(const std::vector<std::string>& lines,
                                                                  std::int64_t firstLine,
                                                                  const std::string& sessionId,
                                                                  const std::optional<std::string>& model) {
    ChunkResult result;
    result.model = model;
    std::vector<Entry> entries;
    // The entry of the assistant message that the next token count belongs to; none when past the end.
    // (A plain index: GCC 12 -O3 misreads an optional one as used uninitialised.)
    std::size_t pendingAssistant = std::numeric_limits<std::size_t>::max();

    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Skipped lines count too, so numbers stay in step with the file: with `firstLine` 100,
        // the fourth line is 103 even if the three before it could not be parsed.
        const std::int64_t n = firstLine + std::int64_t(i);
        auto parsed = platform::json::tryParse(lines[i]);
        if (!parsed || !parsed->is_object())
            continue;
        const auto type = stringMember(*parsed, "type");
        if (!type)
            continue;
        // Refers into `parsed`, which lives for this round of the loop. A line without a payload
        // object gets the empty one, and the reads below find nothing.
        const Json& payload = objectMember(*parsed, "payload");
        const auto timestamp = stringMember(*parsed, "timestamp");
        const auto payloadType = stringMember(payload, "type").value_or("");
        const std::string uuid = localId(sessionId, n);
        // The common frame of agent records; "timestamp" is left out, not set to null, when the
        // line has none.
        const auto agentData = [&](std::string dataType) {
            Json data{{"type", std::move(dataType)}, {"uuid", uuid}};
            if (timestamp)
                data["timestamp"] = *timestamp;
            return data;
        };
        // Evaluated when a message is built, so a turn context further up in the same chunk
        // already counts.
        const auto currentModel = [&] { return result.model.value_or("codex"); };

        if (*type == "session_meta") {
            // The first working directory in the chunk is kept, whereas model and approval policy
            // below take the latest value.
            if (!result.cwd)
                result.cwd = nonEmptyString(payload, "cwd");
        } else if (*type == "turn_context") {
            if (!result.cwd)
                result.cwd = nonEmptyString(payload, "cwd");
            if (auto named = nonEmptyString(payload, "model"))
                result.model = named;
            if (auto policy = nonEmptyString(payload, "approval_policy"))
                result.approvalPolicy = policy;
        } else if (*type == "event_msg") {
            if (payloadType == "task_started") {
                // Overwritten by each start or end of a turn, so the last such event in the chunk
                // decides. It stays unset when there is none, which is different from false.
                result.turnOpen = true;
                result.replySignals.push_back(MirrorReplySignal::clear());
            } else if (payloadType == "turn_aborted") {
                result.turnOpen = false;
                result.replySignals.push_back(MirrorReplySignal::clear());
            } else if (payloadType == "task_complete") {
                result.turnOpen = false;
                MirrorTurnCompletion completion;
                // Without a turn id the line number serves as key, such as "line-103", which comes
                // out the same if the line is read again.
                completion.key = stringMember(payload, "turn_id").value_or("line-" + std::to_string(n));
                // A numeric completion time is taken as seconds since the epoch, fractions
                // included; otherwise the line's own timestamp is used, which may be missing as
                // well.
                if (const Json* completed = member(payload, "completed_at");
                    completed && completed->is_number())
                    completion.at = WallTime(std::chrono::duration_cast<WallTime::duration>(
                        std::chrono::duration<double>(completed->get<double>())));
                else
                    completion.at = isoDate(timestamp);
                const Json* error = member(payload, "error");
                // Blank text becomes none, so a completion does not carry an empty message.
                const auto textOf = [](std::optional<std::string> raw) -> std::optional<std::string> {
                    if (!raw)
                        return std::nullopt;
                    std::string cut = trimmed(*raw);
                    if (cut.empty())
                        return std::nullopt;
                    return cut;
                };
                // A failed turn is still recorded as a completion, but it sends a clear signal
                // where a successful one sends finished.
                if (error != nullptr && error->is_object()) {
                    completion.kind = MirrorTransitionKind::error;
                    completion.text = textOf(stringMember(*error, "message"));
                    result.replySignals.push_back(MirrorReplySignal::clear());
                } else {
                    completion.kind = MirrorTransitionKind::done;
                    completion.text = textOf(stringMember(payload, "last_agent_message"));
                    result.replySignals.push_back(MirrorReplySignal::finished());
                }
                result.completions.push_back(std::move(completion));
            } else if (payloadType == "token_count") {
                const Json& info = objectMember(payload, "info");
                if (auto total = usage(member(info, "total_token_usage")))
                    result.totalUsage = total;
                // The last usage belongs to the latest assistant text in this chunk. A tool call
                // in between does not change that, because tool entries leave the index alone. If
                // the message lay in an earlier chunk, the index is still past the end and the
                // count is not attached.
                if (auto last = usage(member(info, "last_token_usage"));
                    last && pendingAssistant < entries.size()) {
                    Json& message = entries[pendingAssistant].data["message"];
                    if (!message.is_object())
                        message = Json::object();
                    message["usage"] = Json{{"input_tokens", last->input},
                                            {"output_tokens", last->output},
                                            {"cache_read_input_tokens", last->cachedInput}};
                    // Uses up the slot, so a second count before the next assistant text cannot
                    // overwrite the first.
                    pendingAssistant = std::numeric_limits<std::size_t>::max();
                }
            }
        } else if (*type == "response_item") {
            if (payloadType == "message") {
                const auto role = stringMember(payload, "role").value_or("");
                if (role == "assistant") {
                    // A message with nothing but white space is passed over entirely: it gives no
                    // entry and no signal, and a token count after it still goes to the message
                    // before.
                    const std::string said = trimmed(plainText(member(payload, "content")));
                    if (said.empty())
                        continue;
                    result.sawAssistant = true;
                    result.lastAssistantText = said;
                    // Commentary does not count as the reply. A message without a phase does.
                    if (stringMember(payload, "phase") == "commentary")
                        result.replySignals.push_back(MirrorReplySignal::clear());
                    else
                        result.replySignals.push_back(MirrorReplySignal::reply(n, said));
                    Json data = agentData("assistant");
                    data["message"] =
                        Json{{"id", stringMember(payload, "id").value_or(uuid)},
                             {"role", "assistant"},
                             {"model", currentModel()},
                             {"content", Json::array({Json{{"type", "text"}, {"text", said}}})}};
                    // Taken before the push, so it is the position the new entry gets. An index
                    // stays valid when the vector grows; a pointer to the entry would not.
                    pendingAssistant = entries.size();
                    entries.push_back({n, false, {}, std::move(data)});
                } else if (role == "user") {
                    // Searches the unfiltered content, because userContent may drop the item
                    // holding the marker and typedPrompt cuts it away. The flag is therefore set
                    // even when no typed prompt remains.
                    if (plainText(member(payload, "content")).find(systemMarker) != std::string::npos)
                        result.driverIsPelto = true;
                    // A message made up of injected context alone gives no entry and no signal, so
                    // it does not pass for something the person said.
                    if (auto prompt = typedPrompt(userContent(payload))) {
                        // Copied here because the entry two lines down takes the string over by
                        // move.
                        result.userTexts.push_back(*prompt);
                        result.replySignals.push_back(MirrorReplySignal::clear());
                        entries.push_back({n, true, std::move(*prompt), {}});
                    }
                }
            } else if (payloadType == "local_shell_call") {
                result.replySignals.push_back(MirrorReplySignal::clear());
                result.sawAssistant = true;
                // This kind of call keeps its command in an "action" object. It is rebuilt with
                // the keys toolInput reads, "working_directory" becoming "workdir", and passed
                // under a listed shell name so that it is displayed like other shell calls.
                const Json& action = objectMember(payload, "action");
                Json arguments = Json::object();
                if (const Json* command = member(action, "command"))
                    arguments["command"] = *command;
                if (const Json* workdir = member(action, "working_directory"))
                    arguments["workdir"] = *workdir;
                const std::string callId =
                    stringMember(payload, "call_id").value_or(stringMember(payload, "id").value_or(uuid));
                auto [name, input] = toolInput("local_shell", &arguments);
                Json data = agentData("assistant");
                data["message"] = Json{{"id", uuid},
                                       {"role", "assistant"},
                                       {"model", currentModel()},
                                       {"content", Json::array({Json{{"type", "tool_use"},
                                                                     {"id", callId},
                                                                     {"name", std::move(name)},
                                                                     {"input", std::move(input)}}})}};
                entries.push_back({n, false, {}, std::move(data)});
            } else if (payloadType == "function_call" || payloadType == "custom_tool_call") {
                // Sent before the name is checked, so a call without a name still clears although
                // it gives no message. The output branch below does the same for a missing call
                // id.
                result.replySignals.push_back(MirrorReplySignal::clear());
                const auto name = stringMember(payload, "name");
                if (!name)
                    continue;
                // A call of this system's own tools is what terminal agents are meant to make; it says
                // nothing about who drives the thread, so only the user message marker counts.
                const std::string callId = stringMember(payload, "call_id").value_or(uuid);
                // Either key may hold the arguments; "arguments" goes first.
                const Json* arguments = member(payload, "arguments");
                if (arguments == nullptr)
                    arguments = member(payload, "input");
                auto [shown, input] = toolInput(*name, arguments);
                // Needs the tool's original name: the display name "Bash" is not in the list of
                // shell tools, so an escalated call would go unnoticed.
                if (auto request = promptRequest(*name, arguments))
                    result.openPrompts.push_back(
                        {callId, request->first, request->second, isoDate(timestamp)});
                result.sawAssistant = true;
                Json data = agentData("assistant");
                data["message"] = Json{{"id", uuid},
                                       {"role", "assistant"},
                                       {"model", currentModel()},
                                       {"content", Json::array({Json{{"type", "tool_use"},
                                                                     {"id", callId},
                                                                     {"name", std::move(shown)},
                                                                     {"input", std::move(input)}}})}};
                entries.push_back({n, false, {}, std::move(data)});
            } else if (payloadType == "function_call_output" || payloadType == "custom_tool_call_output") {
                result.replySignals.push_back(MirrorReplySignal::clear());
                const auto callId = stringMember(payload, "call_id");
                // Without a call id the output cannot be tied to its call, neither as a tool
                // result nor to close a prompt.
                if (!callId)
                    continue;
                // Recorded even if the call was not seen in this chunk, so a prompt opened in an
                // earlier one can be closed by the caller.
                result.closedCalls.insert(*callId);
                Json data = agentData("user");
                data["message"] = Json{
                    {"role", "user"},
                    {"content", Json::array({Json{{"type", "tool_result"},
                                                  {"tool_use_id", *callId},
                                                  {"content", outputText(member(payload, "output"))}}})}};
                entries.push_back({n, false, {}, std::move(data)});
            }
        }
    }

    // Done after the loop, once all outputs are known: a prompt asked and answered within the
    // chunk is not reported as open. The closed ids themselves stay in the result.
    std::erase_if(result.openPrompts,
                  [&](const OpenPrompt& prompt) { return result.closedCalls.count(prompt.callId) > 0; });
    result.items.reserve(entries.size());
    // Encoding waits until here so that token usage added to earlier entries is included. Entries
    // were pushed in reading order, one per line at most, so the items come out sorted by line
    // without repeats.
    for (auto& entry : entries) {
        if (entry.user) {
            // A prompt that cannot be written gives no item, but its text is already in
            // `userTexts`.
            if (auto record = userRecord(entry.text))
                result.items.push_back({entry.line, TranscriptConverter::Output::of(std::move(*record))});
        } else {
            result.items.push_back({entry.line, TranscriptConverter::encode(entry.data)});
        }
    }
    return result;
}

// Gives other converters the same record, limit and failure rule that convert uses for typed
// prompts.
std::optional<std::string> CodexRolloutConverter::userPromptRecord(const std::string& said) {
    return userRecord(said);
}

Json CodexRolloutConverter::toolArguments(const Json* arguments, bool keepText) {
    return argumentObject(arguments, keepText);
}

} // namespace zentrova::app

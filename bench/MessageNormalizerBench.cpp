// The transcript normaliser at session size: a full pass over a synthetic 10,000-message session (user
// texts, Claude Code lines, Codex events, ACP updates and session envelopes; a fifth of the messages are
// tool calls, each with its result; turns; sub-agents with tool calls and text), and an incremental call
// that adds one message to that session. The anchor is the bookkeeping every call needs anyway: a sorted
// copy of the messages compared field by field with the list. Medians of five rounds.

#include "kit/Messages/IncrementalMessageNormalizer.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/RawChatMessage.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace zentrova::kit;

constexpr int rounds = 5;
// Volatile, so the compiler has to carry out each write and cannot drop the timed work whose
// result feeds it.
volatile std::size_t sink = 0;

// Returns the mean over repeat runs, so one call yields one sample. repeat must be at least 1, as
// it is the divisor.
double millisecondsOf(const std::function<void()>& work, int repeat) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i)
        work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           repeat;
}

// Sorts its own copy, so the caller's samples keep their order. With five values it returns the
// one at index 2; an empty list has no such element and must not be passed in.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// seq also sets the id and createdAt, which grows by 1,000 per message, so both sort keys of the
// anchor agree. content has to be JSON that decodes, since the result is dereferenced directly.
RawChatMessage make(std::int64_t seq, std::string role, const std::string& content,
                    std::optional<std::string> localId = std::nullopt) {
    return RawChatMessage{"msg-" + std::to_string(seq),
                          seq,
                          std::move(localId),
                          1'700'000'000'000 + seq * 1000,
                          std::move(role),
                          *MessageJSONValue::decodeText(content),
                          false};
}

/// Groups of ten messages: one user text, prose of each flavour, two tool calls with their results
/// (so a fifth of all messages are calls and a fifth results), turn boundaries and a sub-agent event.
std::vector<RawChatMessage> session(std::size_t count) {
    std::vector<RawChatMessage> out;
    std::int64_t seq = 0;
    std::size_t group = 0;
    while (out.size() < count) {
        const std::string g = std::to_string(group);
        const std::string call = "call-" + g;
        // Twenty groups share a sub-agent: groups 0 to 19 belong to task-0, and group 20 opens
        // task-1. The first group of each twenty sends the start event and the other 19 a tool
        // call, so 10,000 messages hold 50 sub-agents and 950 such calls.
        const std::string sub = "task-" + std::to_string(group / 20);
        // The raw strings break off where an id is spliced in. Shared ids tie the messages of a
        // group together: in group 0, call-0 links the tool_use to its tool_result, acp-0 the Bash
        // call to its output, and t0 the start of the turn to its end.
        const std::vector<std::pair<std::string, std::string>> templates = {
            {"user", R"({"text":"Please look at step )" + g + R"("})"},
            {"session", R"({"data":{"turn":"t)" + g + R"(","ev":{"t":"turn-start"}}})"},
            {"agent",
             R"({"type":"output","data":{"type":"assistant","message":{"id":"a)" + g +
                 R"(","content":[{"type":"text","text":"Reading the file. "},{"type":"tool_use","id":")" +
                 call + R"(","name":"Read","input":{"file_path":"src/file)" + g + R"(.c"}}]}}})"},
            {"agent",
             R"({"type":"output","data":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":")" +
                 call + R"(","content":"line 1\nline 2\nline 3"}]}}})"},
            {"agent", R"({"type":"codex","data":{"type":"message","message":"Running the tests."}})"},
            {"agent", R"({"type":"acp","data":{"type":"tool_call","callId":"acp-)" + g +
                          R"(","name":"Bash","input":{"command":"make test )" + g + R"("}}})"},
            {"agent", R"({"type":"acp","data":{"type":"terminal-output","callId":"acp-)" + g +
                          R"(","data":{"stdout":"ok\n","exitCode":0}}})"},
            {"session", group % 20 == 0
                            ? R"({"data":{"subagent":")" + sub +
                                  R"(","ev":{"t":"subagent-start","title":"Check )" + g + R"("}}})"
                            : R"({"data":{"subagent":")" + sub +
                                  R"(","ev":{"t":"tool-call-start","call":"s)" + g +
                                  R"(","name":"Grep","args":{"pattern":"TODO"}}}})"},
            {"session", R"({"data":{"subagent":")" + sub + R"(","ev":{"t":"subagent-text","text":"Found )" +
                            g + R"( places. "}}})"},
            {"session", R"({"data":{"turn":"t)" + g +
                            R"(","usage":{"input_tokens":100,"output_tokens":20},"ev":{"t":"turn-end"}}})"},
        };
        for (const auto& [role, content] : templates) {
            // Stops inside a group when count is no multiple of ten: 13 would end on a tool call
            // whose result is left out.
            if (out.size() == count)
                break;
            ++seq;
            out.push_back(make(seq, role, content,
                               role == "user" ? std::optional<std::string>("l" + g) : std::nullopt));
        }
        ++group;
    }
    return out;
}

// The lists passed in are already in order with unique seq values, so the comparison finds no
// difference and reads to the end; an unsorted list would stop it early and make the anchor
// cheaper.
void anchor(const std::vector<RawChatMessage>& messages) {
    std::vector<RawChatMessage> copy = messages;
    std::stable_sort(copy.begin(), copy.end(), [](const RawChatMessage& a, const RawChatMessage& b) {
        return a.seq != b.seq ? a.seq < b.seq : a.createdAt < b.createdAt;
    });
    sink = sink + static_cast<std::size_t>(std::equal(copy.begin(), copy.end(), messages.begin()));
}

} // namespace

int main() {
    const auto messages = session(10'000);
    auto grown = messages;
    grown.push_back(
        make(10'001, "agent", R"({"type":"codex","data":{"type":"message","message":"One more."}})"));

    std::printf("Transcript normaliser, %zu messages; medians of %d rounds\n", messages.size(), rounds);
    std::printf("%-44s %10s %10s %14s %10s\n", "case", "ms", "anchor ms", "x anchor time", "budget ms");

    std::vector<double> full, fullAnchor;
    for (int round = 0; round < rounds; ++round) {
        fullAnchor.push_back(millisecondsOf([&] { anchor(messages); }, 3));
        full.push_back(millisecondsOf(
            [&] { sink = sink + MessageNormalizer::normalizeWithSubagents(messages).items.size(); }, 3));
    }
    std::printf("%-44s %10.2f %10.2f %14.1f %10.1f\n", "full pass", median(full), median(fullAnchor),
                median(full) / median(fullAnchor), 150.0);

    std::vector<double> incremental, incrementalAnchor;
    IncrementalMessageNormalizer normalizer;
    for (int round = 0; round < rounds; ++round) {
        incrementalAnchor.push_back(millisecondsOf([&] { anchor(grown); }, 3));
        double total = 0;
        for (int i = 0; i < 3; ++i) {
            // Untimed: it takes the normaliser back to the 10,000 messages, so the timed call
            // finds just one to add. That call has a repeat of 1 for the same reason, as a second
            // one with grown would have nothing new.
            normalizer.normalize(messages);
            total += millisecondsOf([&] { sink = sink + normalizer.normalize(grown).items.size(); }, 1);
            // Confirms that the timed call took the incremental path. On a mismatch it prints a
            // line, but the sample still counts.
            if (normalizer.lastStats().processed != 1 || normalizer.lastStats().fullRebuild)
                std::printf("unexpected stats\n");
        }
        incremental.push_back(total / 3);
    }
    // The budget is printed beside the result, not compared with it, so a slow run still exits
    // with 0.
    std::printf("%-44s %10.2f %10.2f %14.1f %10.1f\n", "incremental call, one new message",
                median(incremental), median(incrementalAnchor),
                median(incremental) / median(incrementalAnchor), 20.0);
    return 0;
}

/*
 * Generates transcript files from a seeded random sequence and works out, while writing, what a
 * correct reader should sum up. Each file's text is built in memory from exchanges until its share
 * of the bytes is reached, then written in one go. Every line goes through the same append step,
 * which extends the text and the expected totals together, so the two cannot drift apart.
 * Generator state, seen keys and totals belong to one instance per write call; adding or removing
 * a random draw changes everything generated after it.
 */
#pragma once
// A synthetic Claude Code configuration folder for the transcript scan's measurements: project folders
// of ".jsonl" transcripts with user prompts, large tool results and assistant lines, and for some
// sessions a sub-agent's transcript in <project>/<session>/subagents/agent-<id>.jsonl. Some assistant
// messages span several lines with one message and request id, a few lines carry no request id, and
// every third transcript begins with the opening lines of the one before it (a resumed session), so
// message and request pairs repeat across files. The writer keeps the per-model totals that a reader
// counting each message and request pair once must find. Header-only: the benchmark and the app tests
// share it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app::usagetest {

class ClaudeTranscriptTree {
public:
    struct Totals {
        std::int64_t input = 0;
        std::int64_t output = 0;
        std::int64_t cacheWrite = 0;
        std::int64_t cacheRead = 0;
        // Lets a test compare whole per-model maps with one equality check.
        friend bool operator==(const Totals&, const Totals&) = default;
    };
    using ModelTotals = std::map<std::string, Totals>;

    // Callers fill this by position, as in {200, 100'000'000, 50, 7}, so the order of the fields
    // is part of the interface. `projects` must be above zero because file numbers are taken
    // modulo it.
    struct Shape {
        int transcripts = 2000;
        // A target for all files together, not an exact size: a file ends with the exchange that
        // crosses its share.
        std::int64_t bytes = 1'000'000'000;
        int projects = 50;
        std::uint64_t seed = 1;
        /// Every n-th session has a sub-agent, whose transcript takes a tenth of the session's bytes
        /// (0: none).
        int subagentEvery = 4;
    };

    // `lines` and `usageLines` count repeated lines too, while `totals` holds each message and
    // request pair once. A reader that skips repeats must therefore be compared with `totals`.
    struct Written {
        std::int64_t bytes = 0;
        std::int64_t lines = 0;
        std::int64_t usageLines = 0;
        int subagentTranscripts = 0;
        ModelTotals totals;
    };

    /// Writes the transcripts under `configDir`/projects and returns what they hold.
    static Written write(const std::filesystem::path& configDir, const Shape& shape) {
        ClaudeTranscriptTree tree(shape.seed);
        Written written;
        // The max avoids a division by zero when no transcripts are asked for. With 100'000'000
        // bytes and 200 transcripts, each file gets 500'000.
        const std::int64_t perFile = shape.bytes / std::max(shape.transcripts, 1);
        std::vector<Line> previousOpening;
        for (int file = 0; file < shape.transcripts; ++file) {
            // Files are dealt to the projects in turn: with 50 projects, file 53 goes to project
            // 3.
            const auto folder =
                configDir / "projects" / ("-home-dev-project-" + std::to_string(file % shape.projects));
            std::filesystem::create_directories(folder);
            const std::string session = tree.uuid();
            std::string text;
            // The extra 64 KiB leaves room for the last exchange, which may run past the share,
            // without growing the string again.
            text.reserve(static_cast<std::size_t>(perFile) + 65536);
            std::vector<Line> opening;
            // Files 1, 4, 7 and so on replay the openings of files 0, 3, 6. The lines keep their
            // old session id and keys, so keyed usage is not added again, but a line without a key
            // counts a second time.
            if (file % 3 == 1)
                for (const auto& line : previousOpening)
                    tree.append(text, line, written);
            // Files start 2'600 s apart, so the starts of 200 files spread over 517'400 s, almost
            // six days. That gives a daily report several days to split.
            const std::int64_t baseSeconds = 1'788'220'800 + static_cast<std::int64_t>(file) * 2'600;
            const bool withAgent = shape.subagentEvery > 0 && file % shape.subagentEvery == 0;
            // Taken out of the session's share, not added to it: of 500'000 bytes, 50'000 go to
            // the sub-agent and 450'000 to the main transcript.
            const std::int64_t agentBytes = withAgent ? perFile / 10 : 0;
            std::int64_t seconds = baseSeconds;
            // Replayed lines already in the text count towards the share.
            while (static_cast<std::int64_t>(text.size()) < perFile - agentBytes) {
                // Steps of 1 to 40 s keep the exchanges in rising time order.
                seconds += 1 + static_cast<std::int64_t>(tree.next() % 40);
                for (auto& line : tree.exchange(session, file % shape.projects, seconds)) {
                    // This must come before the line is moved into `opening`, which leaves it
                    // without its text.
                    tree.append(text, line, written);
                    if (static_cast<std::int64_t>(text.size()) < perFile / 5)
                        opening.push_back(std::move(line));
                }
            }
            // Replaced after every file, so a replay can only draw on the file directly before it.
            previousOpening = std::move(opening);
            std::ofstream(folder / (session + ".jsonl"), std::ios::binary) << text;
            written.bytes += static_cast<std::int64_t>(text.size());
            if (withAgent) {
                const auto agents = folder / session / "subagents";
                std::filesystem::create_directories(agents);
                std::string agent;
                // The sub-agent starts 30 s after the session's base time and then advances in
                // steps of 1 to 20 s.
                std::int64_t at = baseSeconds + 30;
                while (static_cast<std::int64_t>(agent.size()) < agentBytes) {
                    at += 1 + static_cast<std::int64_t>(tree.next() % 20);
                    for (auto& line : tree.exchange(session, file % shape.projects, at, true))
                        tree.append(agent, line, written);
                }
                std::ofstream(agents / ("agent-" + tree.hex(8) + ".jsonl"), std::ios::binary) << agent;
                written.bytes += static_cast<std::int64_t>(agent.size());
                ++written.subagentTranscripts;
            }
        }
        // Moved out last, as the instance's totals are not usable afterwards.
        written.totals = std::move(tree.totals_);
        return written;
    }

private:
    struct Usage {
        std::string model;
        // Message and request id joined by a colon. Empty when the line has no request id, which
        // means it is counted each time it appears.
        std::string key;
        Totals counts;
    };
    // `usage` is empty for user lines, and such lines only add to the line count.
    struct Line {
        std::string text;
        std::optional<Usage> usage;
    };

    explicit ClaudeTranscriptTree(std::uint64_t seed)
        : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    // Advances the state by a fixed step and returns a scrambled copy. The arithmetic relies on
    // unsigned 64-bit wraparound.
    std::uint64_t next() {
        // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uses one draw per digit, so changing a length also shifts all later values.
    std::string hex(int digits) {
        static constexpr char alphabet[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < digits; ++i)
            out += alphabet[next() % 16];
        return out;
    }

    // The fixed "4" and "a" stand where a random UUID carries its version and variant.
    std::string uuid() { return hex(8) + "-" + hex(4) + "-4" + hex(3) + "-a" + hex(3) + "-" + hex(12); }

    // Prose as a JSON string body: words, now and then an escaped line break or quote, accents and
    // Chinese characters.
    std::string prose(std::size_t bytes) {
        static const char* const words[] = {
            "the",   "function", "returns", "value",   "build", "test",  "usage",
            "file",  "error",    "config",  "request", "model", "parse", "line",
            "token", "cache",    "fix",     "café",    "naïve", "代码",  "用量",
        };
        std::string out;
        // The size is checked only between pieces, so the result can run slightly over `bytes`,
        // but an escape or a multi-byte character is never cut in half.
        while (out.size() < bytes) {
            // Three of 40 picks give an escape. The doubled backslashes put the escape itself into
            // the text, so a line break in the prose does not split the transcript line.
            const auto pick = next() % 40;
            if (pick == 0)
                out += "\\n";
            else if (pick == 1)
                out += "\\\"quoted\\\" ";
            else if (pick == 2)
                out += "\\u00e9 ";
            else {
                // The count comes from the array, so words can be added without touching this.
                out += words[next() % (sizeof words / sizeof *words)];
                out += ' ';
            }
        }
        return out;
    }

    // gmtime_r gives UTC, which the trailing Z promises. `millis` must lie within 0 to 999 to keep
    // three digits.
    static std::string isoTime(std::int64_t seconds, int millis) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
        return buffer;
    }

    // Returns an unfinished object that ends in a comma; the caller has to add at least one field
    // and the closing brace.
    std::string envelope(const std::string& session, int project, bool sidechain) {
        return R"({"parentUuid":")" + uuid() + R"(","isSidechain":)" + (sidechain ? "true" : "false") +
               R"(,"userType":"external","cwd":"/home/dev/project-)" + std::to_string(project) +
               R"(","sessionId":")" + session + R"(","version":"1.0.90","gitBranch":"main",)";
    }

    // One prompt, tool results and the assistant's answer of one to three lines.
    std::vector<Line> exchange(const std::string& session, int project, std::int64_t seconds,
                               bool sidechain = false) {
        static const char* const models[] = {"claude-sonnet-4-20250514", "claude-opus-4-1-20250805",
                                             "claude-3-5-haiku-20241022"};
        std::vector<Line> lines;
        lines.push_back({envelope(session, project, sidechain) +
                             R"("type":"user","message":{"role":"user","content":")" +
                             prose(80 + next() % 600) + R"("},"uuid":")" + uuid() + R"(","timestamp":")" +
                             isoTime(seconds, static_cast<int>(next() % 1000)) + R"("})",
                         std::nullopt});
        // About half of the exchanges carry a tool result, with a body of at least 1'000 bytes.
        if (next() % 2 == 0)
            lines.push_back(
                {envelope(session, project, sidechain) +
                     R"("type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_)" + hex(24) +
                     R"(","type":"tool_result","content":")" + prose(1000 + next() % 12000) +
                     R"(","is_error":false}]},"uuid":")" + uuid() + R"(","timestamp":")" +
                     isoTime(seconds, static_cast<int>(next() % 1000)) + R"("})",
                 std::nullopt});
        Usage usage;
        // The 3 must match the number of models above.
        usage.model = models[next() % 3];
        usage.counts.input = static_cast<std::int64_t>(next() % 5000);
        // At least one output token, so no usage is all zeros.
        usage.counts.output = static_cast<std::int64_t>(1 + next() % 2000);
        usage.counts.cacheWrite = static_cast<std::int64_t>(next() % 20000);
        usage.counts.cacheRead = static_cast<std::int64_t>(next() % 200000);
        // Drawn once before the loop, so all lines of this answer share the ids and form one
        // message.
        const std::string messageId = "msg_01" + hex(22);
        const bool withRequest = next() % 100 != 0;
        const std::string requestId = withRequest ? "req_011" + hex(21) : std::string();
        // Without a request id the key stays empty and each line counts: an answer of three lines
        // with 100 output tokens adds 300, with a request id only 100.
        usage.key = withRequest ? messageId + ":" + requestId : std::string();
        const int parts = 1 + static_cast<int>(next() % 3);
        for (int part = 0; part < parts; ++part) {
            // Each line repeats the full counts of the message, so a reader that just adds up
            // lines gets too much.
            std::string line = envelope(session, project, sidechain) + R"("message":{"id":")" + messageId +
                               R"(","type":"message","role":"assistant","model":")" + usage.model +
                               R"(","content":[{"type":"text","text":")" + prose(60 + next() % 1500) +
                               R"("}],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":)" +
                               std::to_string(usage.counts.input) + R"(,"cache_creation_input_tokens":)" +
                               std::to_string(usage.counts.cacheWrite) + R"(,"cache_read_input_tokens":)" +
                               std::to_string(usage.counts.cacheRead) +
                               R"(,"cache_creation":{"ephemeral_5m_input_tokens":)" +
                               std::to_string(usage.counts.cacheWrite) +
                               R"(,"ephemeral_1h_input_tokens":0},"output_tokens":)" +
                               std::to_string(usage.counts.output) + R"(,"service_tier":"standard"}},)";
            if (withRequest)
                line += R"("requestId":")" + requestId + R"(",)";
            line += R"("type":"assistant","uuid":")" + uuid() + R"(","timestamp":")" +
                    isoTime(seconds + 1, static_cast<int>(next() % 1000)) + R"("})";
            // `usage` is copied, because the next part needs it again.
            lines.push_back({std::move(line), usage});
        }
        return lines;
    }

    // Appends a line and counts its usage as a reader that counts each pair once would.
    void append(std::string& text, const Line& line, Written& written) {
        text += line.text;
        text += '\n';
        ++written.lines;
        if (!line.usage)
            return;
        ++written.usageLines;
        const Usage& usage = *line.usage;
        // The order of the tests matters: an empty key never enters the set, otherwise the second
        // line without a request id would be dropped as a repeat.
        if (!usage.key.empty() && !seen_.insert(usage.key).second)
            return;
        auto& into = totals_[usage.model];
        into.input += usage.counts.input;
        into.output += usage.counts.output;
        into.cacheWrite += usage.counts.cacheWrite;
        into.cacheRead += usage.counts.cacheRead;
    }

    std::uint64_t state_;
    // Spans all files of one write call, sub-agent transcripts included, because repeats cross
    // file borders.
    std::set<std::string> seen_;
    ModelTotals totals_;
};

} // namespace zentrova::app::usagetest

// The phone's transcript texts at their sizes: a two-term query over 1,000 indexed sessions with
// 20,000 characters of message text each (budget 100 ms), and the export's secret and path redaction
// of a 1 MB transcript (budget 100 ms). The query's anchor is a plain substring scan for both terms
// over the same folded texts; the redaction's is the same redaction done plainly, every secret rule
// run over the whole text by the same matcher, then the same path pass; medians of five rounds.

#include "kit/Messages/PathRedactor.hpp"
#include "kit/Messages/SecretRedactor.hpp"
#include "kit/Search/SessionSearchIndex.hpp"
#include "platform/text/Pattern.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using zentrova::kit::PathRedactor;
using zentrova::kit::SecretRedactor;
using zentrova::kit::SessionSearchDocument;
using zentrova::kit::SessionSearchField;
using zentrova::kit::SessionSearchIndex;

constexpr int rounds = 5;

volatile std::size_t sink = 0;

double millisecondsOf(const std::function<void()>& work, int repeat) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i)
        work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           repeat;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char* const words[] = {"build",  "the",          "server",       "failed",       "because",
                             "config", "missing",      "retry",        "update",       "module",
                             "tests",  "passed",       "review",       "change",       "output",
                             "logs",   "\u6784\u5EFA", "\u5931\u8D25", "\u6D4B\u8BD5", "\u670D\u52A1"};

// About `characters` characters of transcript words; session `n` mentions the query's terms when it
// is even, and only one of them otherwise.
std::string messageText(int n, std::size_t characters) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t w = static_cast<std::size_t>(n) * 7; count < characters; w = w * 31 + 17) {
        const std::string word = words[w % std::size(words)];
        out += word;
        out += w % 11 == 0 ? "\n" : " ";
        count += word.size() > 3 && static_cast<unsigned char>(word[0]) >= 0x80 ? 3 : word.size() + 1;
        if (count > characters / 2 && count < characters / 2 + 8)
            out += n % 2 == 0 ? "deploy the parser " : "deploy ";
    }
    return out;
}

} // namespace

int main() {
    SessionSearchIndex index;
    std::vector<std::string> folded;
    for (int n = 0; n < 1000; ++n) {
        SessionSearchDocument document;
        document.sessionId = "session-" + std::to_string(n);
        document.title = "Session " + std::to_string(n);
        document.agentName = "Codex";
        document.agentKey = "codex";
        document.projectPath = "/home/me/src/project-" + std::to_string(n % 40);
        document.updatedAt = 1'760'000'000'000 - n * 60'000;
        index.update(document);
        const std::string text = messageText(n, 20000);
        index.updateMessageText(text, document.sessionId);
        folded.push_back(SessionSearchIndex::normalize(*index.messageText(document.sessionId)));
    }

    std::string transcript;
    for (int line = 0; transcript.size() < 1024 * 1024; ++line)
        transcript += "step " + std::to_string(line) + ": edit /Users/me/app/src/file" +
                      std::to_string(line % 97) + ".c and run `make test` with token sk-" +
                      std::string(24, 'a' + line % 26) +
                      " see https://example.com/docs/page password=hunter" + std::to_string(line) +
                      " \u6784\u5EFA\u5B8C\u6210\n";

    std::size_t hits = 0;
    std::printf("Kit texts; medians of %d rounds\n", rounds);
    std::printf("%-46s %10s %10s %14s %10s\n", "case", "ms", "anchor ms", "x anchor time", "budget ms");
    const auto report = [](const char* name, const std::function<void()>& work,
                           const std::function<void()>& anchor, int repeat, double budget) {
        std::vector<double> w, a;
        for (int round = 0; round < rounds; ++round) {
            a.push_back(millisecondsOf(anchor, repeat));
            w.push_back(millisecondsOf(work, repeat));
        }
        std::printf("%-46s %10.3f %10.3f %14.1f %10.1f\n", name, median(w), median(a), median(w) / median(a),
                    budget);
    };

    report(
        "two-term query, 1,000 sessions x 20,000 chars",
        [&] {
            const auto results = index.search("deploy parser", SessionSearchField::all, 50);
            hits = results.size();
            sink = sink + hits;
        },
        [&] {
            std::size_t found = 0;
            for (const auto& text : folded)
                found += text.find("deploy") != std::string::npos && text.find("parser") != std::string::npos;
            sink = sink + found;
        },
        5, 100.0);
    report(
        "redaction of a 1 MB transcript",
        [&] { sink = sink + PathRedactor::redact(SecretRedactor::redact(transcript)).size(); },
        [&] {
            std::vector<zentrova::platform::text::Pattern::Rule> every;
            for (const auto& [pattern, replacement] : SecretRedactor::regexes())
                every.push_back({&pattern, replacement});
            sink =
                sink + PathRedactor::redact(zentrova::platform::text::Pattern::replaceEach(transcript, every))
                           .size();
        },
        3, 100.0);
    std::printf("query results: %zu\n", hits);
    return 0;
}

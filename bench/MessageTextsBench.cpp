// Transcript texts at their sizes: the slash-command parser on a hostile 40,000-character text (an
// unclosed command name followed by white space, which a person can type), the preview of a 5 MB tool
// output and the diff of a 20,000-line edit. Each runs beside an anchor that reads the same bytes once
// (counting line feeds), so the ratio shows the cost is linear. Medians of five rounds.

#include "kit/Messages/EditDiffBuilder.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/SlashCommandTextParser.hpp"
#include "platform/text/Pattern.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using zentrova::kit::EditDiffBuilder;
using zentrova::kit::MessageNormalizer;
using zentrova::kit::SlashCommandTextParser;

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

/// The anchor: one pass over the bytes.
void countLines(const std::string& text) {
    sink = sink + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct Case {
    const char* name;
    const std::string* input;
    std::function<void()> work;
    int repeat;
    double budget;
};

} // namespace

int main() {
    const std::string hostile = "<command-name>" + std::string(40000 - 14, ' ');
    std::string output;
    output.reserve(5 * 1024 * 1024 + 100);
    for (int line = 0; output.size() < 5 * 1024 * 1024; ++line)
        output += "\x1B[32mok\x1B[0m test " + std::to_string(line) +
                  " passed in 12 ms \x1B]8;;x\x1B\\link\x1B]8;;\x1B\\\n";
    std::string oldText, newText;
    for (int line = 0; line < 20000; ++line) {
        const std::string text =
            "    value_" + std::to_string(line) + " = compute(" + std::to_string(line) + ");\n";
        oldText += text;
        newText += line == 10000 ? "    changed();\n" : text;
    }
    const std::string editBytes = oldText + newText;
    // The backtracking pattern that the parser's scan replaced, on the same kind of text cut to 600
    // characters: already far slower than the scan on the whole text.
    const zentrova::platform::text::Pattern replaced(R"(<command-name>\s*([^<]*?)\s*</command-name>)");
    const std::string shortHostile = hostile.substr(0, 600);

    const std::vector<Case> cases = {
        {"slash parser, hostile 40,000 characters", &hostile,
         [&] {
             sink = sink + SlashCommandTextParser::command(hostile).has_value() +
                    SlashCommandTextParser::output(hostile).has_value();
         },
         200, 1.0},
        {"replaced pattern, hostile 600 characters", &shortHostile,
         [&] { sink = sink + replaced.find(shortHostile); }, 1, 1.0},
        {"preview of a 5 MB tool output", &output,
         [&] {
             MessageNormalizer::DecodedToolResult result;
             result.text = MessageNormalizer::stripControlCharacters(output);
             sink = sink + MessageNormalizer::resultPreviewText(result)->size();
         },
         3, 30.0},
        {"diff of a 20,000-line edit", &editBytes,
         [&] { sink = sink + EditDiffBuilder::diff(oldText, newText).size(); }, 10, 10.0},
    };

    std::printf("Transcript texts; medians of %d rounds\n", rounds);
    std::printf("%-42s %12s %12s %14s %10s\n", "case", "ms", "anchor ms", "x anchor time", "budget ms");
    for (const auto& c : cases) {
        std::vector<double> work, anchor;
        for (int round = 0; round < rounds; ++round) {
            anchor.push_back(millisecondsOf([&] { countLines(*c.input); }, c.repeat));
            work.push_back(millisecondsOf(c.work, c.repeat));
        }
        const double w = median(work);
        const double a = median(anchor);
        std::printf("%-42s %12.4f %12.4f %14.1f %10.1f\n", c.name, w, a, w / a, c.budget);
    }
    return 0;
}

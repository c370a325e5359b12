// The two costs of diff comments that grow with use. Building the review message for 60 selected
// comments with 600-character excerpts at the comments model's limits (budget 20 ms), against the
// anchor of joining the same excerpts into one string and counting its characters (the message's
// limits are in characters, so it cannot do less). One draft-store change with 50 sessions of 100
// drafts in the document, against the anchor of writing the same document as compact JSON and
// storing it once in the system defaults store. Medians of rounds; each figure is printed beside its
// anchor with their ratio.

#include "bench/BenchTiming.hpp"
#include "kit/Comments/DiffCommentDraftStore.hpp"
#include "kit/Comments/DiffCommentsModel.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zentrova::kit;
using zentrova::platform::DefaultsValue;
using zentrova::platform::SystemDefaultsStore;

volatile std::size_t sink = 0;

std::vector<DiffComment> sixtyComments() {
    std::vector<DiffComment> out;
    for (int i = 0; i < 60; ++i) {
        std::string excerpt;
        for (int line = 0; excerpt.size() < 600; ++line)
            excerpt += "    let value" + std::to_string(line) + " = compute(" + std::to_string(i) + ");\n";
        excerpt.resize(600);
        out.push_back(DiffComment{.id = "comment-" + std::to_string(i),
                                  .path = "src/module" + std::to_string(i % 7) + ".ts",
                                  .side = i % 3 == 0 ? DiffSide::old : DiffSide::new_,
                                  .lineRange = DiffLineRange(i + 1, i + 4),
                                  .snippet = excerpt,
                                  .contentHash = "cbf29ce484222325",
                                  .fileRevision = "rev",
                                  .text = "please rename this and keep the behaviour",
                                  .createdAt = 1'760'000'000'000 + i});
    }
    return out;
}

void printFigure(const char* what, double figure, const char* anchorName, double anchor) {
    std::printf("%-44s %9.3f ms   anchor (%s) %9.3f ms   ratio %8.1f\n", what, figure, anchorName, anchor,
                anchor > 0 ? figure / anchor : 0.0);
}

} // namespace

int main() {
    namespace bench = zentrova::bench;
    const auto comments = sixtyComments();
    const double message = bench::timed(5, 5, [&] {
        sink =
            sink + DiffCommentFormatter::message(comments, {}, DiffCommentsModel::messageOptions).text.size();
    });
    const double joined = bench::timed(5, 5, [&] {
        std::string all;
        for (const auto& c : comments)
            all += c.snippet;
        sink = sink + zentrova::platform::text::characterCount(all);
    });
    printFigure("review message, 60 comments x 600 chars", message, "join + count", joined);
    std::printf("budget 20 ms: %s\n", message <= 20.0 ? "met" : "not met");

    char pattern[] = "/tmp/zv-diffcomments-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr)
        return 1;
    const std::filesystem::path folder(made);
    {
        SystemDefaultsStore defaults(folder, "bench");
        const DiffCommentScope scope{
            .accountID = "acct", .serverURL = "https://relay", .machineID = "m", .workspace = "/w"};
        for (int s = 0; s < 50; ++s) {
            std::vector<DiffComment> drafts;
            for (int d = 0; d < 100; ++d) {
                auto c = comments[static_cast<std::size_t>(d % 60)];
                c.id = "s" + std::to_string(s) + "-d" + std::to_string(d);
                c.snippet.resize(120);
                drafts.push_back(std::move(c));
            }
            DiffCommentDraftStore(scope, "session-" + std::to_string(s), defaults).add(drafts, true);
        }
        DiffCommentDraftStore store(scope, "session-7", defaults);
        bool selected = false;
        const double change = bench::timed(5, 3, [&] {
            selected = !selected;
            store.setSelected(selected, "s7-d42");
        });
        const auto data = *defaults.dataValue(DiffCommentDraftStore::defaultsKey);
        const auto document = zentrova::platform::Json::parse(std::string(data.begin(), data.end()));
        const double write = bench::timed(5, 3, [&] {
            const std::string text = zentrova::platform::json::writeCompact(document);
            defaults.set("bench.anchor", DefaultsValue(DefaultsValue::Data(text.begin(), text.end())));
        });
        printFigure("draft-store change, 50 sessions x 100 drafts", change, "writeCompact + set", write);
    }
    std::filesystem::remove_all(folder);
    return 0;
}

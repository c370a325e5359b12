/*
 * Checks the exact CSV text made from a snapshot: a header, then for each section its day lines
 * and after them its model lines, which leave the day empty. The range limits the day lines, and
 * outside text is brought into a form that keeps six columns per line. A section without series or
 * models adds no line.
 */
#include "kit/Usage/UsageCSVExporter.hpp"

#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;

namespace {

// 10 March 2026, 09:00 in Shanghai.
const auto csvNow = utc(2026, 3, 10, 1);

UsageSnapshotV2 csvSnapshotOf(std::vector<UsageAgentSection> sections) {
    UsageSnapshotV2 s;
    s.machineId = "m";
    s.collectedAt = csvNow;
    s.agents = std::move(sections);
    return s;
}

std::string csv(std::vector<UsageAgentSection> sections, UsageRange range = UsageRange::seven) {
    return UsageCSVExporter::csv(csvSnapshotOf(std::move(sections)), range, csvNow, shanghai());
}

} // namespace

TEST(UsageCSVExporterTest, EmptySnapshotIsTheHeaderLine) {
    EXPECT_EQ(csv({}), "day,agent,model,tokens,cost,requests\n");
}

TEST(UsageCSVExporterTest, DayLinesFromTheFirstDayOfTheRange) {
    auto s = section("codex");
    s.series = {{"day", "2026-02-24", 1},    {"day", "2026-02-25", 2},
                {"day", "2026-03-03", 3},    {"day", "2026-03-04", 1500, 900, 7},
                {"day", "2026-03-05", 1500}, {"day", "2026-03-12"},
                {"hour", "2026-03-06", 5}};
    // Today is one of the seven days, so on 10 March the range starts on the 4th; later days are
    // not cut off, as the 12th shows. Hourly entries are left out. Where an entry has both 1500
    // and 900, the 900 fills the token column.
    EXPECT_EQ(csv({s}), "day,agent,model,tokens,cost,requests\n"
                        "2026-03-04,codex,,900,,7\n"
                        "2026-03-05,codex,,1500,,\n"
                        "2026-03-12,codex,,,,\n");
    const auto fourteen = csv({s}, UsageRange::fourteen);
    // Fourteen days up to 10 March, today included, begin on 25 February.
    EXPECT_EQ(fourteen.find("2026-02-24"), std::string::npos);
    EXPECT_NE(fourteen.find("2026-02-25,codex,,2,,\n"), std::string::npos);
}

TEST(UsageCSVExporterTest, ModelLinesAndNumberForms) {
    auto s = section("claude");
    s.models = {{"opus-4", std::nullopt, 1200, 3, {}, {}, {}, {}, 12.0},
                {"tiny", std::nullopt, std::nullopt, std::nullopt, {}, {}, {}, {}, 0.004},
                {"  \t ", std::nullopt, -5},
                {"a,b\nc\"d", std::nullopt, 1, 1, {}, {}, {}, {}, 2.345}};
    s.series = {{"day", "2026-03-09", 10}};
    auto other = section("Bad-ID");
    other.models = {{"m", std::nullopt, 1}};
    auto empty = section("");
    empty.series = {{"day", "2026-03-09", 4}};
    // Costs are plain numbers with two decimals, so 0.004 becomes 0.00, and an absent value leaves
    // its cell empty. A comma, a line break and a quote in a name each become a hyphen, a blank
    // model name becomes empty, and an id that is refused or empty is written as unknown.
    EXPECT_EQ(csv({s, other, empty, section("claude")}), "day,agent,model,tokens,cost,requests\n"
                                                         "2026-03-09,claude,,10,,\n"
                                                         ",claude,opus-4,1200,12.00,3\n"
                                                         ",claude,tiny,,0.00,\n"
                                                         ",claude,,-5,,\n"
                                                         ",claude,a-b-c-d,1,2.35,1\n"
                                                         ",unknown,m,1,,\n"
                                                         "2026-03-09,unknown,,4,,\n");
}

// Text that is not a day could carry a comma or a line break into the columns; a name a spreadsheet
// would run as a formula is written as text.
TEST(UsageCSVExporterTest, OutsideTextCannotShiftColumnsOrRunAsAFormula) {
    auto s = section("codex");
    s.series = {{"day", "2026-03-09,evil", 1},
                {"day", "2026-03-09\n1,2", 2},
                {"day", "2026-3-9", 3},
                {"day", "2026-03-0x", 4},
                {"day", "2026-03-09", 5}};
    s.models = {{"=HYPERLINK(1)", std::nullopt, 1},
                {"+1", std::nullopt, 2},
                {"-2", std::nullopt, 3},
                {"@SUM(A1)", std::nullopt, 4},
                {"gpt-5", std::nullopt, 5}};
    auto risky = section("-x");
    risky.models = {{"m", std::nullopt, 6}};
    // Only the strictly written day survives; 2026-3-9 is dropped here although
    // UsageTimeFormat::day reads that form. The leading equals sign becomes a hyphen and the name
    // still gets the apostrophe, as does the agent id -x.
    EXPECT_EQ(csv({s, risky}), "day,agent,model,tokens,cost,requests\n"
                               "2026-03-09,codex,,5,,\n"
                               ",codex,'-HYPERLINK(1),1,,\n"
                               ",codex,'+1,2,,\n"
                               ",codex,'-2,3,,\n"
                               ",codex,'@SUM(A1),4,,\n"
                               ",codex,gpt-5,5,,\n"
                               ",'-x,m,6,,\n");
}

/*
 * Checks the document that carries visibility overrides between devices: reading and writing its
 * JSON, merging two copies, dropping withdrawn rows, and sealing it for the relay. Parsing is
 * lenient about single rows and fields but strict about the document's shape and version. A merge
 * picks one winner per row by update time and then by device, so withdrawn rows have to stay until
 * the merge is done. Members that the code doesn't know travel along with the document or with the
 * row they came from.
 */
#include "store/Visibility/VisibilityOverrideDocument.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "store/Visibility/VisibilityOverrideCodec.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using zentrova::db::VisibilityOverrideMode;
using zentrova::kit::UsageSnapshotCodecError;
using zentrova::platform::Bytes;

namespace {

// The creation time is fixed at 1, the row version at 1 and the revision at 0, leaving the values
// that decide a merge to the caller. A deletion time marks the row as withdrawn.
VisibilityOverrideRow row(const std::string& type, const std::string& id, const std::string& mode,
                          std::int64_t updated, const std::string& device = "",
                          std::optional<std::int64_t> deleted = std::nullopt) {
    return {type, id, mode, 1, updated, deleted, device, 1, 0};
}

// Returns the error as a value, so tests can compare its kind together with its number. If nothing
// is thrown, the failure is recorded first, so the returned filler can't make a test pass.
// Exceptions of other types pass through to the test framework.
UsageSnapshotCodecError codecError(const std::function<void()>& run) {
    try {
        run();
    } catch (const UsageSnapshotCodecError& e) {
        return e;
    }
    ADD_FAILURE() << "no codec error";
    return UsageSnapshotCodecError::invalidBase64();
}

} // namespace

TEST(VisibilityOverrideDocumentTest, UnknownMembersSurviveAReadAndWrite) {
    const std::string json =
        R"({"v":1,"future":{"a":[1,1.5]},"":"empty","rows":[)"
        R"({"entity_type":"agent","entity_id":"codex","mode":"hide","updated_ms":5,"tint":"red"},)"
        R"({"entity_type":"agent","entity_id":"x","tint":"lost"},)"
        R"({"entity_type":"agent","entity_id":7,"mode":"show"},"junk",)"
        R"({"entity_type":"device","entity_id":"d","mode":"auto","created_ms":"bad","v":2.9,"rev":-3.7}]})";
    const auto doc = VisibilityOverrideCodec::parse(json);
    // Two of the five entries are usable. The others lack a mode, have a number as their id or are
    // no object, and each is skipped without rejecting the document.
    ASSERT_EQ(doc.rows.size(), 2u);
    // Fields missing from the JSON take defaults: creation time 0, row version 1 and revision 0.
    EXPECT_EQ(doc.rows[0], (VisibilityOverrideRow{"agent", "codex", "hide", 0, 5, std::nullopt, "", 1, 0}));
    // Fractions are cut towards zero, so 2.9 becomes 2 and -3.7 becomes -3. A creation time that
    // is text falls back to 0 and doesn't cost the row.
    EXPECT_EQ(doc.rows[1].v, 2);
    EXPECT_EQ(doc.rows[1].rev, -3);
    EXPECT_EQ(doc.rows[1].createdMs, 0);
    // Just the "codex" row had an unknown member. The "tint" of the skipped row is gone along with
    // that row.
    EXPECT_EQ(doc.rowExtras.size(), 1u);
    EXPECT_TRUE(doc.extra.contains(""));

    // Members are written in sorted order, so equal documents give equal text. The row's "tint"
    // returns to its own row, and a row that isn't withdrawn gets no deletion member.
    EXPECT_EQ(VisibilityOverrideCodec::encodeJSON(doc),
              R"({"future":{"a":[1,1.5]},"rows":[{"created_ms":0,"entity_id":"codex","entity_type":"agent",)"
              R"("mode":"hide","origin_device_id":"","rev":0,"tint":"red","updated_ms":5,"v":1},)"
              R"({"created_ms":0,"entity_id":"d","entity_type":"device","mode":"auto","origin_device_id":"",)"
              R"("rev":-3,"updated_ms":0,"v":2}],"v":1})");
}

TEST(VisibilityOverrideDocumentTest, VersionsAndNumbers) {
    EXPECT_EQ(VisibilityOverrideCodec::parse(R"({"rows":[]})").v, 1);
    // A version given as text is not converted, so the default applies, as it does when the
    // version is missing.
    EXPECT_EQ(VisibilityOverrideCodec::parse(R"({"v":"2"})").v, 1);
    EXPECT_EQ(VisibilityOverrideCodec::parse(R"({"v":2})").v, 2);
    EXPECT_EQ(VisibilityOverrideCodec::parse(R"({"v":1e300})").v, 1); // beyond 64 bits: the default
    // Zero is a readable number, so it isn't replaced by the default: it is rejected, and the
    // error carries it.
    EXPECT_EQ(codecError([] { VisibilityOverrideCodec::parse(R"({"v":0})"); }),
              UsageSnapshotCodecError::unsupportedSchema(0));
    EXPECT_ANY_THROW(VisibilityOverrideCodec::parse("[]"));

    struct Case {
        double number;
        const char* written;
    };
    // Whole numbers lose their fraction, so 1.0 is written as 1, but 2^53 is written in exponent
    // form instead of as an integer.
    for (const Case c : {Case{1.0, "1"}, Case{1.5, "1.5"}, Case{-2.0, "-2"},
                         Case{9007199254740992.0, "9.007199254740992e+15"}}) {
        VisibilityOverrideDocument doc;
        doc.extra["n"] = c.number;
        EXPECT_EQ(zentrova::platform::json::writeCompact(doc.toJson()["n"]), c.written) << c.number;
    }
    // The conversion cuts towards zero and gives nothing for numbers beyond 64 bits or for text,
    // so callers can apply their own default.
    EXPECT_EQ(VisibilityJSONValue(-2.9).int64(), -2);
    EXPECT_FALSE(VisibilityJSONValue(1e300).int64());
    EXPECT_FALSE(VisibilityJSONValue("1").int64());
}

TEST(VisibilityOverrideDocumentTest, MergeIsLastWriterWinsPerRow) {
    // Extras are keyed by row type, the separator 0x1f and the row id. The literals are split
    // after the separator because a hex escape takes in every hex digit that follows: in "\x1fa"
    // the a would become part of the escape.
    VisibilityOverrideDocument mine({row("machine", "m", "show", 10, "b"), row("agent", "a", "hide", 10, "a"),
                                     row("agent", "z", "show", 3)},
                                    1, {{"shared", "mine"}, {"own", true}},
                                    {{"agent\x1f"
                                      "a",
                                      {{"x", 1.0}}},
                                     {"agent\x1f"
                                      "z",
                                      {{"y", 1.0}}}});
    // The cases cross over: at equal time 10, "a" comes from the later device here and "m" from
    // the later device in the other document. "z" is newer here, 9 against 3, and withdrawn, and
    // "new" exists on this side alone.
    VisibilityOverrideDocument theirs({row("agent", "a", "show", 10, "b"),
                                       row("machine", "m", "hide", 10, "a"),
                                       row("agent", "z", "show", 9, "", 9), row("module", "new", "hide", 1)},
                                      3, {{"shared", "theirs"}},
                                      {{"agent\x1f"
                                        "a",
                                        {{"x", 2.0}, {"w", 1.0}}},
                                       {"machine\x1f"
                                        "m",
                                        {{"lost", 1.0}}}});
    const auto merged = mine.merged(theirs);
    EXPECT_EQ(merged.v, 3);
    // Document members are united. Where both sides have the same name, the value from the
    // argument wins, so "shared" becomes "theirs".
    EXPECT_EQ(merged.extra, (VisibilityOverrideDocument::Members{{"shared", "theirs"}, {"own", true}}));
    std::vector<std::string> ids;
    for (const auto& r : merged.rows)
        ids.push_back(r.id());
    // The result holds the rows of both sides, sorted by key, which is why the checks below can
    // use fixed indexes.
    EXPECT_EQ(ids, (std::vector<std::string>{"agent\x1f"
                                             "a",
                                             "agent\x1f"
                                             "z",
                                             "machine\x1f"
                                             "m",
                                             "module\x1f"
                                             "new"}));
    EXPECT_EQ(merged.rows[0].mode, "show"); // equal time, device "b" sorts later
    EXPECT_EQ(merged.rows[2].mode, "show"); // equal time, ours "b" stays
    // A row's extras follow the winning row as a whole and are not mixed with those of the loser.
    EXPECT_EQ(merged.rowExtras.at("agent\x1f"
                                  "a"),
              (VisibilityOverrideDocument::Members{{"x", 2.0}, {"w", 1.0}}));
    // The other side's "m" row lost, so its extra is dropped too.
    EXPECT_FALSE(merged.rowExtras.contains("machine\x1f"
                                           "m"));
    EXPECT_TRUE(merged.rows[1].deletedMs); // the later withdrawal wins

    // Equal devices keep self's row.
    VisibilityOverrideDocument tie({row("agent", "a", "show", 10, "a")}, 1, {}, {});
    // Time and device are both equal here, so neither row beats the other and the existing "hide"
    // stays.
    EXPECT_EQ(mine.merged(tie).rows[0].mode, "hide");

    // Compacting removes the withdrawn "z" row and its extras, taking four rows to three. It has
    // to come after merging: had the other side dropped "z" first, the older "show" from time 3
    // would have returned.
    const auto compact = merged.compacted();
    EXPECT_EQ(compact.rows.size(), 3u);
    EXPECT_FALSE(compact.rowExtras.contains("agent\x1f"
                                            "z"));
    EXPECT_FALSE(compact.overrideSet().agents.contains("z"));
    EXPECT_EQ(compact.overrideSet().agents.at("a"), VisibilityOverrideMode::show);
}

TEST(VisibilityOverrideDocumentTest, BuildsFromAnOverrideSet) {
    VisibilityOverrides set;
    set.machines["m"] = VisibilityOverrideMode::show;
    set.agents["a"] = VisibilityOverrideMode::hide;
    // A bare set knows nothing of times or devices, so its rows carry zeros. Agents come before
    // machines, whichever was filled first.
    const auto plain = set.rows();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0], (VisibilityOverrideRow{"agent", "a", "hide", 0, 0, std::nullopt, "", 1, 0}));
    EXPECT_EQ(plain[1].entityType, "machine");

    // Each row is stamped with the given time as both its creation and its update, and with the
    // device, which is what a later merge compares.
    const VisibilityOverrideDocument doc(set, 42, "dev");
    EXPECT_EQ(doc.rows[1],
              (VisibilityOverrideRow{"machine", "m", "show", 42, 42, std::nullopt, "dev", 1, 0}));
    EXPECT_EQ(doc.overrideSet(), set);
    EXPECT_FALSE(doc.isEmpty());

    // Withdrawn rows leave the set; `apply` records any known row.
    VisibilityOverrideRow withdrawn = row("agent", "b", "show", 1, "", 5);
    EXPECT_FALSE(VisibilityOverrides({withdrawn}).agents.contains("b"));
    VisibilityOverrides applied;
    // Unlike the constructor above, apply doesn't look at the deletion time, so a caller that
    // wants withdrawals respected must leave those rows out beforehand.
    applied.apply(withdrawn);
    applied.apply(row("device", "d", "show", 1));
    applied.apply(row("agent", "c", "auto", 1));
    // Only "b" is recorded: "device" is not a type the set holds, and "auto" is no override mode.
    EXPECT_EQ(applied.agents, (VisibilityOverrides::Map{{"b", VisibilityOverrideMode::show}}));

    // With equal times the greater device id wins, so two devices merging in opposite directions
    // choose the same row. With equal devices too, neither row supersedes the other, even when
    // their modes differ.
    EXPECT_TRUE(row("a", "x", "show", 5, "b").supersedes(row("a", "x", "show", 5, "a")));
    EXPECT_FALSE(row("a", "x", "show", 5, "a").supersedes(row("a", "x", "show", 5, "b")));
    EXPECT_FALSE(row("a", "x", "show", 5, "a").supersedes(row("a", "x", "hide", 5, "a")));
}

TEST(VisibilityOverrideCodecTest, SealsAndOpensRelayValues) {
    // A fixed seed of 32 bytes, each 7, gives the same key pair on each run.
    const auto pair = zentrova::kit::Box::keyPair(Bytes(32, 7));
    VisibilityOverrideDocument doc({row("agent", "a/b", "hide", 3)}, 1, {}, {});
    // Sealing takes the public key alone, while opening needs the secret one.
    const std::string value = VisibilityOverrideCodec::encode(doc, pair.publicKey);
    // The first byte of the decoded value names the format. It is not encrypted, so it can be
    // checked before anything is opened.
    EXPECT_EQ(zentrova::kit::Base64Coding::decode(value)[0], 0x01);
    EXPECT_EQ(VisibilityOverrideCodec::decode(value, pair.secretKey), doc);

    // The value consists of a format byte and nothing else, so the error shows that an unknown
    // format is reported before any attempt to open the content.
    EXPECT_EQ(codecError([&] {
                  VisibilityOverrideCodec::decode(zentrova::kit::Base64Coding::encode(Bytes{2}),
                                                  pair.secretKey);
              }),
              UsageSnapshotCodecError::unsupportedFormat(2));
    EXPECT_EQ(codecError([&] { VisibilityOverrideCodec::decode("", pair.secretKey); }),
              UsageSnapshotCodecError::unsupportedFormat(std::nullopt));
    // The asterisk is outside the base64 alphabet. It has to be rejected and not skipped, and this
    // happens before the format byte is looked at.
    EXPECT_EQ(codecError([&] { VisibilityOverrideCodec::decode("AQ*=", pair.secretKey); }),
              UsageSnapshotCodecError::invalidBase64());
}

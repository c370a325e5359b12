// Golden transcripts: fixture transcripts in fixtures/transcripts go through the line batch the session
// sync uses (converter, slash pairing, sub-agent tracker) in two syncs, and the sub-agent runs still
// open at the end are drained as the engine does when it lets a session go. The mirror records must
// match <name>.records.txt byte for byte (one "local id, space, record" per line), and the records,
// read as the phone reads the relay messages, must normalise to <name>.timeline.json (or, in a Chinese
// interface, <name>.timeline.zh-Hans.json). ZENTROVA_UPDATE_GOLDEN=1 rewrites both files.

#include "app/Mirror/Engines/TranscriptLineBatch.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/tests/NormalizationGolden.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zentrova::app {
namespace {

using kit::MirrorOutgoingMessage;
using kit::MirrorSessionWriter;
using BatchTime = TranscriptLineBatch::Time;

const std::string folder = "tests/fixtures/transcripts/";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool updating() {
    const char* update = std::getenv("ZENTROVA_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}

/// The lines of a transcript as the reader gives them: split at line feeds, carriage returns kept.
std::vector<std::string> transcriptLines(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (auto feed = bytes.find('\n'); feed != std::string::npos; feed = bytes.find('\n', from)) {
        out.push_back(bytes.substr(from, feed - from));
        from = feed + 1;
    }
    return out;
}

struct Golden {
    std::string name;
    std::string claudeId;
    /// The first sync reads the lines before this one, the second the rest.
    std::size_t split;
};

/// The records of one transcript, in the order the syncs append them.
std::vector<MirrorOutgoingMessage> mirror(const Golden& golden) {
    const auto lines = transcriptLines(readText(folder + golden.name + ".jsonl"));
    EXPECT_GT(lines.size(), golden.split) << golden.name;
    const BatchTime reference = BatchTime(std::chrono::seconds(1741082400)); // 2025-03-04T10:00:00Z
    std::map<std::string, MirrorLiveTrack> live;
    TranscriptSubagentTracker tracker;
    tracker.turn = golden.claudeId;

    const std::vector<std::string> first(lines.begin(), lines.begin() + std::ptrdiff_t(golden.split));
    const std::vector<std::string> second(lines.begin() + std::ptrdiff_t(golden.split), lines.end());
    auto one = TranscriptLineBatch::process(first, 0, golden.claudeId, reference, std::nullopt, tracker,
                                            std::nullopt, std::nullopt, live, reference);
    auto two = TranscriptLineBatch::process(second, std::int64_t(golden.split), golden.claudeId,
                                            reference + std::chrono::seconds(10), one.pending, one.tracker,
                                            one.firstPrompt, one.firstSummary, live, reference);
    std::vector<MirrorOutgoingMessage> out = one.messages;
    out.insert(out.end(), two.messages.begin(), two.messages.end());

    // Letting the session go closes the runs still open, under ids past the last line.
    const auto stops = two.tracker.drainStops(std::nullopt);
    const auto end = MirrorSessionWriter::localId(golden.claudeId, std::int64_t(lines.size())) + "-end";
    for (std::size_t i = 0; i < stops.size(); ++i) {
        out.push_back({end + std::to_string(i), platform::Bytes(stops[i].begin(), stops[i].end())});
    }
    return out;
}

std::string recordsText(const std::vector<MirrorOutgoingMessage>& records) {
    std::string out;
    for (const auto& r : records) {
        out += r.localId + " " + std::string(r.record.begin(), r.record.end()) + "\n";
    }
    return out;
}

/// The relay messages the phone reads: one per record, numbered in append order.
std::vector<kit::RawChatMessage> relayMessages(const std::vector<MirrorOutgoingMessage>& records) {
    std::vector<kit::RawChatMessage> out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string body(records[i].record.begin(), records[i].record.end());
        const auto value = kit::MessageJSONValue::decodeText(body);
        EXPECT_TRUE(value && value->objectValue()) << body;
        if (!value || !value->objectValue()) {
            continue;
        }
        const auto& object = *value->objectValue();
        kit::RawChatMessage message;
        message.id = "m" + std::to_string(i + 1);
        message.seq = std::int64_t(i + 1);
        message.localId = records[i].localId;
        message.createdAt = 1741082400000 + std::int64_t(i) * 1000;
        message.role = *kit::MessageJSONValue::string(object, "role");
        if (const auto* content = kit::MessageJSONValue::member(object, "content")) {
            message.content = kit::MessageJSONValue(*content);
        }
        out.push_back(std::move(message));
    }
    return out;
}

/// Empty when `actual` matches the stored file (compared as `normalise` reads it), else the difference.
template <typename Normalise>
std::string compare(const std::string& path, const std::string& actual, Normalise normalise) {
    if (updating()) {
        std::ofstream(path, std::ios::binary) << actual;
        return "";
    }
    const std::string stored = readText(path);
    if (stored.empty()) {
        return path + " is missing or empty";
    }
    return kit::golden::difference(normalise(stored), actual);
}

const std::vector<Golden> goldens = {
    // Split between a slash command and its output, so the pairing spans two syncs.
    {"session", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", 7},
    // Split between a background start and its notification.
    {"subagents", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a6c", 4},
};

TEST(TranscriptGoldenTest, FixtureTranscriptsGiveTheirRecordsByteForByte) {
    for (const auto& golden : goldens) {
        const auto records = mirror(golden);
        const auto difference = compare(folder + golden.name + ".records.txt", recordsText(records),
                                        [](const std::string& stored) { return stored; });
        EXPECT_TRUE(difference.empty()) << golden.name << ".records.txt differs (- expected, + actual):\n"
                                        << difference;
        // The same transcript mirrored again gives the same ids and bytes (repeats are recognised).
        EXPECT_EQ(mirror(golden), records) << golden.name;
    }
}

TEST(TranscriptGoldenTest, TheRecordsNormaliseToTheExpectedTimeline) {
    const bool english = domain::ZVLanguage::resolved() == domain::ZVLanguage::en;
    for (const auto& golden : goldens) {
        const auto messages = relayMessages(mirror(golden));
        const auto result = kit::MessageNormalizer::normalizeWithSubagents(messages);
        const std::string actual = platform::json::writePretty(kit::golden::encode(result)) + "\n";
        const std::string path =
            folder + golden.name + (english ? ".timeline.json" : ".timeline.zh-Hans.json");
        const auto difference = compare(path, actual, [](const std::string& stored) {
            return platform::json::writePretty(platform::json::parse(stored)) + "\n";
        });
        EXPECT_TRUE(difference.empty()) << path << " differs (- expected, + actual):\n" << difference;
    }
}

} // namespace
} // namespace zentrova::app

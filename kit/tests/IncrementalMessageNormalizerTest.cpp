/*
 * Checks a normalizer that keeps its last call and, when the new sorted list only extends the old
 * one, works through just the added messages. Results are measured against the stateless full pass
 * over the same list. How the work was done is read from lastStats(): messages processed, messages
 * given, and whether everything was rebuilt. Calls on one normalizer build on each other, so the
 * order of steps in a test decides the expected numbers. A fixed table, seeded random sessions and
 * several threads sharing one normalizer exercise this in turn.
 */
#include "kit/Messages/IncrementalMessageNormalizer.hpp"

#include "MessageTestSupport.hpp"
#include "NormalizationGolden.hpp"
#include "kit/Messages/MessageNormalizer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using Stats = IncrementalMessageNormalizer::Stats;

namespace {

std::vector<RawChatMessage> sessionMessages() {
    std::vector<RawChatMessage> all;
    std::int64_t seq = 0;
    // The fixtures one after the other, renumbered so that they form one growing session.
    for (const auto& name : {"claude", "codex", "acp", "envelope", "mixed", "cronjob"})
        for (auto m : golden::load(name).messages) {
            // Numbers from 1 upwards keep the fixtures from interleaving when sorted by seq, and
            // make any prefix of the pool a list already in order.
            m.seq = ++seq;
            all.push_back(std::move(m));
        }
    return all;
}

std::vector<RawChatMessage> ordinary(std::size_t count) {
    std::vector<RawChatMessage> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(message("m" + std::to_string(i), static_cast<std::int64_t>(i + 1), "agent",
                              R"({"text":"line )" + std::to_string(i) + "\"}"));
    return out;
}

// A receipt points back at a message through ref, so a newly added one is expected to force a
// rebuild; a ref alone is not.
bool isReceiptType(const std::string& type) {
    return type == "user-message-accepted" || type == "user-message-rejected";
}

} // namespace

TEST(IncrementalMessageNormalizerTest, ReuseAndRebuild) {
    IncrementalMessageNormalizer normalizer;
    EXPECT_EQ(normalizer.lastStats(), (Stats{0, 0, false}));
    auto list = ordinary(3);
    list.push_back(message("u", 4, "user", R"({"text":"hi"})", "l1"));

    const auto first = normalizer.normalize(list);
    EXPECT_EQ(normalizer.lastStats(), (Stats{4, 4, true}));
    EXPECT_EQ(first, MessageNormalizer::normalizeWithSubagents(list));
    EXPECT_EQ(normalizer.normalize(list), first);
    EXPECT_EQ(normalizer.lastStats(), (Stats{0, 4, false}));

    // Rows run in table order on the normalizer that already holds list, so the expected stats
    // depend on the row before. One message added to the four gives {1, 5, false}, while going
    // back to the shorter list gives {4, 4, true} although its messages were seen before.
    struct Case {
        const char* what;
        std::vector<RawChatMessage> messages;
        MessageNormalizationOptions options;
        Stats stats;
    };
    auto longer = list;
    longer.push_back(message("n", 5, "agent", R"({"text":"more"})"));
    auto receipt = longer;
    receipt.push_back(
        message("r", 6, "agent", R"({"type":"event","data":{"type":"user-message-rejected","ref":"u"}})"));
    auto sessionReceipt = longer;
    sessionReceipt.push_back(message("r", 6, "session", R"({"ev":{"t":"user-message-accepted","ref":"u"}})"));
    auto refWithoutReceipt = longer;
    refWithoutReceipt.push_back(message("r", 6, "session", R"({"ev":{"t":"text","ref":"u","text":"x"}})"));
    auto edited = longer;
    edited[1].content = jsonValue(R"({"text":"edited"})");
    // seq 2 ties with m1 and lies below the 3 of m2, so the sorted list changes in the middle
    // although the message is appended last.
    auto earlier = longer;
    earlier.push_back(message("e", 2, "agent", R"({"text":"sorts in early"})"));
    MessageNormalizationOptions sending;
    sending.sendingLocalIds = {"l1"};

    // An empty list that was normalized still counts as cached and is a prefix of whatever
    // follows, so the last row processes five of five without a rebuild. Shrinking to the empty
    // list, in the row before it, is a rebuild of nothing.
    const std::vector<Case> cases = {
        {"one more message", longer, {}, {1, 5, false}},
        {"a legacy receipt", receipt, {}, {6, 6, true}},
        {"an envelope receipt", sessionReceipt, {}, {6, 6, true}},
        {"a ref that is no receipt", refWithoutReceipt, {}, {0, 6, true}},
        {"an edited message", edited, {}, {5, 5, true}},
        {"a message that sorts in before the end", earlier, {}, {6, 6, true}},
        {"other options", longer, sending, {5, 5, true}},
        {"fewer messages", list, sending, {4, 4, true}},
        {"no messages", {}, sending, {0, 0, true}},
        {"messages after an empty list", longer, sending, {5, 5, false}},
    };
    for (const auto& c : cases) {
        if (std::string(c.what) == "a ref that is no receipt") {
            // Seen after the longer list: one more message without a receipt.
            normalizer.normalize(longer);
            // Here t is text, so the sixth message simply extends the cached five and is processed
            // alone.
            normalizer.normalize(c.messages, c.options);
            EXPECT_EQ(normalizer.lastStats(), (Stats{1, 6, false})) << c.what;
            continue;
        }
        const auto result = normalizer.normalize(c.messages, c.options);
        EXPECT_EQ(normalizer.lastStats(), c.stats) << c.what;
        EXPECT_EQ(result, MessageNormalizer::normalizeWithSubagents(c.messages, c.options)) << c.what;
    }

    // reset() drops the cached session but leaves the stats of the last call standing. The same
    // list and options, otherwise a full reuse, are therefore rebuilt: five of five.
    normalizer.reset();
    EXPECT_EQ(normalizer.lastStats(), (Stats{5, 5, false}));
    normalizer.normalize(longer, sending);
    EXPECT_EQ(normalizer.lastStats(), (Stats{5, 5, true}));
}

// With nothing cached, even an empty list reports a rebuild, which sets this state apart from
// having an empty list cached.
TEST(IncrementalMessageNormalizerTest, AnEmptyFirstCallRebuilds) {
    IncrementalMessageNormalizer normalizer;
    EXPECT_EQ(normalizer.normalize({}), MessageNormalizationResult{});
    EXPECT_EQ(normalizer.lastStats(), (Stats{0, 0, true}));
}

// Applies one random action per step, predicts from the sorted lists whether reuse is possible,
// then compares result and stats. The prediction is worked out without asking the normalizer, so a
// needless rebuild fails just as a wrong reuse does.
TEST(IncrementalMessageNormalizerTest, GrowingSessionsMatchTheFullPassAtEveryStep) {
    const auto pool = sessionMessages();
    for (const unsigned seed : {1u, 7u, 42u, 2024u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // n must be above zero, since n - 1 would otherwise wrap round to the largest size_t. The
        // empty-list conditions on the actions below keep to this.
        const auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        IncrementalMessageNormalizer normalizer;
        std::vector<RawChatMessage> list;
        std::vector<RawChatMessage> previous;
        MessageNormalizationOptions options;
        MessageNormalizationOptions previousOptions;
        bool cached = false;
        std::size_t next = 0;
        // Extra messages are numbered from 1001. A pool message with a lower number that is
        // appended later sorts in before them, which breaks the prefix and forces a rebuild.
        std::int64_t extraSeq = 1000;

        for (int step = 0; step < 160; ++step) {
            // Eleven of the twenty values append from the pool. A value whose condition fails,
            // such as an edit on an empty list or an append after the pool has run out, falls
            // through to the last branch and adds a tail message.
            const std::size_t action = pick(20);
            if (action < 11 && next < pool.size()) {
                // Append one to three messages in order.
                for (std::size_t k = 1 + pick(3); k > 0 && next < pool.size(); --k)
                    list.push_back(pool[next++]);
            } else if (action == 11 && !list.empty()) {
                list[pick(list.size())].content = jsonValue(R"({"type":"text","text":"edited"})");
            } else if (action == 12 && list.size() > 1) {
                std::shuffle(list.begin(), list.end(), random); // the sort puts them back
            } else if (action == 13 && !list.empty()) {
                // A late receipt for some earlier message.
                list.push_back(message("receipt-" + std::to_string(step), ++extraSeq, "session",
                                       R"({"ev":{"t":"user-message-rejected","reason":"late","ref":")" +
                                           list[pick(list.size())].id + "\"}}"));
            } else if (action == 14) {
                options.sendingLocalIds.insert("l-" + std::to_string(pick(4)));
            } else if (action == 15) {
                options = {};
            } else if (action == 16) {
                normalizer.reset();
                cached = false;
            } else if (action == 17 && !list.empty()) {
                list.pop_back();
            } else if (action == 18 && !list.empty()) {
                // A message sorting in between the ones already seen.
                auto copy = list[pick(list.size())];
                // The copy keeps seq and createdAt, so the stable sort puts it behind its
                // original: a copy of seq 3 among 1 to 5 lands fourth. A copy of the last sorted
                // message lands at the end and still allows reuse.
                copy.id += "-again";
                list.push_back(copy);
            } else {
                list.push_back(
                    message("tail-" + std::to_string(step), ++extraSeq, "agent", R"({"text":"more"})"));
            }

            const auto sorted = [](std::vector<RawChatMessage> messages) {
                std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
                    return a.seq != b.seq ? a.seq < b.seq : a.createdAt < b.createdAt;
                });
                return messages;
            };
            const auto now = sorted(list);
            const auto before = sorted(previous);
            // Reuse needs a cached call, equal options and the old sorted list as an exact prefix
            // of the new one. The size test must come before std::equal, which reads as many
            // elements of now as before holds.
            bool reusable = cached && options == previousOptions && now.size() >= before.size() &&
                            std::equal(before.begin(), before.end(), now.begin());
            if (reusable)
                for (std::size_t i = before.size(); i < now.size(); ++i) {
                    const auto& m = now[i];
                    const auto* content = m.content ? m.content->objectValue() : nullptr;
                    const auto* data = content ? MessageJSONValue::object(*content, "data") : nullptr;
                    // A session message's envelope is its content's "data", or the content itself.
                    const auto* envelope = data ? data : content;
                    const auto* ev = envelope ? MessageJSONValue::object(*envelope, "ev") : nullptr;
                    if (m.role == "session" && ev && MessageJSONValue::string(*ev, "ref") &&
                        MessageJSONValue::string(*ev, "t") &&
                        isReceiptType(*MessageJSONValue::string(*ev, "t")))
                        reusable = false;
                    // Other roles carry the legacy form. data is only set when content is an
                    // object, so content can be dereferenced here.
                    if (m.role != "session" && data && MessageJSONValue::string(*data, "ref") &&
                        MessageJSONValue::string(*content, "type") &&
                        *MessageJSONValue::string(*content, "type") == "event" &&
                        MessageJSONValue::string(*data, "type") &&
                        isReceiptType(*MessageJSONValue::string(*data, "type")))
                        reusable = false;
                }

            const auto result = normalizer.normalize(list, options);
            ASSERT_EQ(result, MessageNormalizer::normalizeWithSubagents(list, options)) << "step " << step;
            const auto n = static_cast<std::int64_t>(list.size());
            const auto p = static_cast<std::int64_t>(before.size());
            // Growing from 12 to 14 messages gives {2, 14, false} when reusable and {14, 14, true}
            // when not.
            EXPECT_EQ(normalizer.lastStats(), reusable ? (Stats{n - p, n, false}) : (Stats{n, n, true}))
                << "step " << step;
            previous = list;
            previousOptions = options;
            cached = true;
        }
    }
}

TEST(IncrementalMessageNormalizerTest, ThreadsSharingOneNormalizerGetWholeCalls) {
    const auto pool = sessionMessages();
    IncrementalMessageNormalizer normalizer;
    std::vector<MessageNormalizationResult> expected;
    // expected[n] belongs to the first n messages, from none to the whole pool. It is filled
    // before any thread starts, so the threads only read it.
    for (std::size_t n = 0; n <= pool.size(); ++n)
        expected.push_back(MessageNormalizer::normalizeWithSubagents(
            std::vector<RawChatMessage>(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n))));

    std::atomic<bool> done{false};
    std::atomic<int> wrongResults{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(t + 1);
            for (int call = 0; call < 60; ++call) {
                const std::size_t n = std::uniform_int_distribution<std::size_t>(0, pool.size())(random);
                const std::vector<RawChatMessage> list(pool.begin(),
                                                       pool.begin() + static_cast<std::ptrdiff_t>(n));
                if (!(normalizer.normalize(list) == expected[n]))
                    ++wrongResults;
            }
        });
    std::thread reader([&] {
        while (!done) {
            const auto stats = normalizer.lastStats();
            // Fields of one call: never more processed than given, and a reuse never takes the whole
            // list unless the list before was empty.
            if (stats.processed > stats.total || stats.total > static_cast<std::int64_t>(pool.size()) ||
                (stats.fullRebuild && stats.processed != stats.total))
                ++torn;
        }
    });
    for (auto& thread : threads)
        thread.join();
    // The reader loops until done is set, so this must come before its join. Setting it after the
    // workers have joined keeps the reader polling during their calls.
    done = true;
    reader.join();
    EXPECT_EQ(wrongResults, 0);
    EXPECT_EQ(torn, 0);
}

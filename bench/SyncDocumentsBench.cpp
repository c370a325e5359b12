// The synced documents at account size: merging two conversation-state documents of 10,000 entries
// each (half of them shared), sealing one into its relay value and opening it again, and deriving a
// visibility snapshot over 200 computers, 100 agents, the 28 modules and 2,000 usage facts. The
// anchors run beside each: copying the document's entry map (the least a merge that returns a new
// document does), sealing and opening the same JSON bytes with the bare box, and copying the
// derivation's input. Medians of five rounds of 20 runs each; figures are ratios to the anchors.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "store/Sync/ConvStateDoc.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"
#include "store/Visibility/VisibilityDerivation.hpp"
#include "store/Visibility/VisibilityModuleCatalog.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace zentrova::store;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;

namespace {

// Builds fixed inputs once, then times each operation and its anchor on those same inputs and
// prints the ratio of the two medians. Every figure goes through `timed`, which uses `median`
// twice, and the inputs come from `document` and `input`, which use no randomness, so each run
// does the same work. The operation and its anchor run one after the other, not interleaved, so a
// change in machine load between them shifts the ratio.
constexpr int entries = 10000;
constexpr int rounds = 5;
constexpr int runsPerRound = 20;

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty. For
// an even count it picks the upper of the middle two: 20 runs give index 10, the eleventh
// smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Median over rounds of the median run, in milliseconds.
double timed(const std::function<void()>& run) {
    std::vector<double> roundMedians;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> runs;
        for (int i = 0; i < runsPerRound; ++i) {
            // Wall time, not CPU time, so other work on the machine counts. The destruction of
            // whatever `run` creates falls inside the measured span too.
            const auto start = std::chrono::steady_clock::now();
            run();
            runs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // Reducing each round first keeps a few slow runs, or one disturbed round, from moving the
        // final figure.
        roundMedians.push_back(median(runs));
    }
    return median(roundMedians);
}

// `offset` shifts the ids, so two documents overlap wherever their id ranges do. With offsets 0
// and 5000 the ids end in 1000000 to 1009999 and 1005000 to 1014999, sharing 5,000.
ConvStateDoc document(int offset, const std::string& device) {
    ConvStateDoc doc;
    for (int i = 0; i < entries; ++i) {
        const std::string id = "0190c0de-0000-7000-8000-" + std::to_string(1000000 + offset + i);
        // A shared id gets a different number from each document: 1005000 has i = 5000 in the
        // first (6000 here) and i = 0 in the second (1000).
        doc.setFlag(ConvStateDoc::FlagKind::pinned, i % 2 == 0, id, 1000 + i, device);
        doc.setFlag(ConvStateDoc::FlagKind::unread, i % 3 == 0, id, 2000 + i, device);
        if (i % 5 == 0)
            doc.setTrashed(id, 3000 + i, device, ConvStateDoc::trashRetentionMs);
    }
    return doc;
}

VisibilityInput input() {
    VisibilityInput in;
    for (int m = 0; m < 200; ++m) {
        VisibilityMachineFact f;
        f.machineID = "machine-" + std::to_string(m);
        f.displayName = (m % 2 ? "Build Box " : "laptop ") + std::to_string(m);
        // Multiples of 7 have no last-seen value, 29 of the 200 machines, so the derivation also
        // meets the empty case.
        f.lastSeenMs = m % 7 == 0 ? std::nullopt : std::optional<std::int64_t>(m);
        f.isRetired = m % 50 == 0;
        in.machines.push_back(std::move(f));
    }
    for (int a = 0; a < 100; ++a) {
        VisibilityAgentFact f;
        f.agentID = "agent-" + std::to_string(a);
        f.displayName = "Agent " + std::to_string(a);
        f.defEnabled = true;
        // Only 20 distinct values for 100 agents, so five agents tie on each.
        f.sortOrder = a % 20;
        // Agent 23 starts at machine 3 and steps by 10: each agent is installed on 20 machines,
        // and each machine holds 10 agents.
        for (int m = a % 10; m < 200; m += 10)
            f.installedMachineIDs.insert("machine-" + std::to_string(m));
        in.agents.push_back(std::move(f));
    }
    in.modules = VisibilityModuleCatalog::facts([](const std::string& id) { return id.size() % 2 == 0; });
    // The 2,000 facts cover 200 distinct machine and agent pairs, ten facts each. Both indexes
    // keep the last digit of `u`, so every pair is one installed above.
    for (int u = 0; u < 2000; ++u)
        in.usage.push_back({"machine-" + std::to_string(u % 200), "agent-" + std::to_string(u % 100),
                            u % 3 ? "ok" : "error", u % 4 == 0, u % 5 == 0});
    // Hides every fifth agent, agent-0 to agent-95, 20 in all.
    for (int h = 0; h < 20; ++h)
        in.overrides.agents["agent-" + std::to_string(h * 5)] = zentrova::db::VisibilityOverrideMode::hide;
    return in;
}

void BM_SyncDocuments(benchmark::State& state) {
    const ConvStateDoc local = document(0, "mac");
    const ConvStateDoc remote = document(entries / 2, "phone");
    // A fixed seed gives the same key pair on each run.
    const auto pair = zentrova::kit::Box::keyPair(Bytes(32, 9));
    const std::string json = ConvStateDocCodec::encodeJSON(local);
    const VisibilityInput facts = input();

    for (auto _ : state) {
        // The result is handed to `DoNotOptimize` so that the compiler cannot drop the work being
        // timed; the same holds for the other measurements.
        const double merge = timed([&] { benchmark::DoNotOptimize(local.merged(remote)); });
        const double mergeAnchor = timed([&] { benchmark::DoNotOptimize(ConvStateDoc(local)); });
        const double seal = timed([&] {
            const std::string value = ConvStateDocCodec::encode(local, pair.publicKey);
            benchmark::DoNotOptimize(ConvStateDocCodec::decode(value, pair.secretKey));
        });
        // Starts from JSON written beforehand, so the ratio also carries the cost of writing and
        // reading the JSON and of the base64, which are timed separately below.
        const double sealAnchor = timed([&] {
            const Bytes bundle = zentrova::kit::Box::encrypt(
                ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()), pair.publicKey);
            benchmark::DoNotOptimize(zentrova::kit::Box::decrypt(bundle, pair.secretKey));
        });
        // Sealed once outside the timing, so that the two base64 figures cover the coding alone.
        const std::string value = ConvStateDocCodec::encode(local, pair.publicKey);
        const Bytes raw = zentrova::kit::Base64Coding::decode(value);
        const double toText =
            timed([&] { benchmark::DoNotOptimize(zentrova::kit::Base64Coding::encode(raw)); });
        const double fromText =
            timed([&] { benchmark::DoNotOptimize(zentrova::kit::Base64Coding::decode(value)); });
        const double write = timed([&] { benchmark::DoNotOptimize(ConvStateDocCodec::encodeJSON(local)); });
        const double read = timed([&] { benchmark::DoNotOptimize(ConvStateDocCodec::parse(json)); });
        const double derive = timed([&] { benchmark::DoNotOptimize(VisibilityDerivation::derive(facts)); });
        const double deriveAnchor = timed([&] { benchmark::DoNotOptimize(VisibilityInput(facts)); });

        std::printf("merge of two %d-entry documents: %.3f ms, map copy %.3f ms, ratio %.2f\n", entries,
                    merge, mergeAnchor, merge / mergeAnchor);
        std::printf("seal and open (%zu bytes of JSON): %.3f ms, bare box %.3f ms, ratio %.2f\n", json.size(),
                    seal, sealAnchor, seal / sealAnchor);
        std::printf("  of which the JSON: writing %.3f ms, reading %.3f ms\n", write, read);
        std::printf("  and the base64 of the %zu-byte value: encoding %.3f ms, decoding %.3f ms\n",
                    value.size(), toText, fromText);
        std::printf("derive over 200/100/28/2000 facts: %.3f ms, input copy %.3f ms, ratio %.2f\n", derive,
                    deriveAnchor, derive / deriveAnchor);
    }
}

} // namespace

// One iteration, because the body already repeats each operation 100 times and prints its own
// table; more would print the table again. The time the framework reports covers the whole body,
// so the printed lines are the ones to read.
BENCHMARK(BM_SyncDocuments)->Iterations(1)->Unit(benchmark::kMillisecond);

// The sync disk store at the size of a busy account: a list cache of 500 sessions and 20 computers,
// and an outbox of 200 messages, each saved and loaded through the store (digest check, sealing,
// private atomic write; read, digest, opening, decoding). The anchor beside each is the same document
// parsed and written compactly with the JSON library and its bytes sealed and opened with the
// envelope, without the store's own work. Medians of five rounds of twenty operations; the ratio is
// store time over anchor time. Time is the CPU time of the benchmark's thread, so that other work on
// a shared machine (and the wait for the disk to take a flushed file) does not count.

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Sync/SessionSummaryCodec.hpp"
#include "kit/Sync/SyncDiskStore.hpp"
#include "platform/Json.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace zentrova::kit;
namespace json = zentrova::platform::json;
namespace fs = std::filesystem;

namespace {

constexpr int rounds = 5;
constexpr int operationsPerRound = 20;

Credentials benchCredentials() {
    Credentials credentials;
    credentials.secret = "bench-account-secret";
    credentials.serverURL = *zentrova::platform::Url::parse("https://relay.example");
    return credentials;
}

PersistedListCache benchListCache() {
    PersistedListCache cache;
    for (int i = 0; i < 500; ++i) {
        SessionSummary s(
            "session-" + std::to_string(i), "Fix the flaky build step " + std::to_string(i),
            "/home/ana/src/project-" + std::to_string(i % 40), "studio", "machine-" + std::to_string(i % 20),
            i % 2 ? SyncAgent::claude : SyncAgent::codex, "A summary of what the session did so far",
            std::nullopt, "native title", "Please look at the failing test in the parser module",
            "I changed the parser and the tests pass now.", 1'700'000'000'000 + i, 1'700'000'100'000 + i,
            i % 3 == 0, 1'700'000'100'000 + i, false, i % 4, 0, "2.1.0", "default", "opus", "high", true,
            std::nullopt, std::vector<std::string>{"compact", "review", "init"}, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, "claude", std::nullopt, false, 4000 + i, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, "native-" + std::to_string(i), false);
        s.messageSeq = 100 + i;
        s.extraNativeKeys = {"claude:older-" + std::to_string(i)};
        cache.sessions.push_back(std::move(s));
    }
    for (int i = 0; i < 20; ++i)
        cache.machines.emplace_back("machine-" + std::to_string(i), "host-" + std::to_string(i), "Desk",
                                    "linux", i % 2 == 0, 1'700'000'000'000, true, "1.4.0", true, true,
                                    std::map<std::string, bool>{{"dsh", true}, {"opencode", false}},
                                    std::map<std::string, std::string>{{"dsh", "0.9.1"}}, "/home/ana",
                                    "/home/ana/.pelto", 12, false, 7777, std::nullopt);
    return cache;
}

SyncDiskStore::Outbox benchOutbox() {
    SyncDiskStore::Outbox outbox;
    for (int i = 0; i < 200; ++i) {
        PersistedOutboxMessage m;
        m.localId = "local-" + std::to_string(i);
        m.encryptedContent = std::string(360, 'A' + i % 26);
        m.plaintext = "Please run the test suite again and tell me what fails, message " + std::to_string(i);
        m.createdAt = 1'700'000'000'000 + i;
        m.attempt = i % 3;
        m.deliveryState = OutboxDeliveryState::queued;
        outbox["session-" + std::to_string(i % 10)].push_back(std::move(m));
    }
    return outbox;
}

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double millisecondsOf(const std::function<void()>& operation) {
    const double start = threadMilliseconds();
    for (int i = 0; i < operationsPerRound; ++i)
        operation();
    return (threadMilliseconds() - start) / operationsPerRound;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The store's operation and its anchor, interleaved round by round; one line of the table.
void compare(const char* name, const std::function<void()>& store, const std::function<void()>& anchor) {
    std::vector<double> storeTimes, anchorTimes;
    for (int round = 0; round < rounds; ++round) {
        storeTimes.push_back(millisecondsOf(store));
        anchorTimes.push_back(millisecondsOf(anchor));
    }
    const double s = median(storeTimes), a = median(anchorTimes);
    std::printf("%-34s store %8.3f ms | anchor %8.3f ms | ratio %.2f\n", name, s, a, s / a);
}

void BM_SyncDiskStore(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("sync-disk-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    SyncDiskStore store(root, nullptr, benchCredentials());
    const auto key = SyncDiskStore::scopeKey(benchCredentials(), SyncDiskStore::listKeyLabel);
    const auto cache = benchListCache();
    const auto outbox = benchOutbox();
    const std::string cacheText = json::writeCompact(cache.encode());
    const std::string outboxText = json::writeCompact(PersistedOutboxDocument::encode(outbox));
    auto view = [](const std::string& text) {
        return zentrova::platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // The anchor: the same bytes through the JSON library and the envelope only.
    auto anchorSave = [&](const std::string& text) {
        const auto written = json::writeCompact(json::parse(text));
        benchmark::DoNotOptimize(AESGCMEnvelope::encrypt(view(written), key));
    };
    const auto sealedCache = AESGCMEnvelope::encrypt(view(cacheText), key);
    const auto sealedOutbox = AESGCMEnvelope::encrypt(view(outboxText), key);
    auto anchorLoad = [&](const zentrova::platform::Bytes& sealed) {
        const auto plain = AESGCMEnvelope::decrypt(sealed, key);
        benchmark::DoNotOptimize(
            json::parse(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
    };

    for (auto _ : state) {
        std::printf("list cache: %zu bytes of JSON, %zu sessions, %zu machines\n", cacheText.size(),
                    cache.sessions.size(), cache.machines.size());
        compare(
            "save list cache (500 + 20)", [&] { store.saveListCache(cache); },
            [&] { anchorSave(cacheText); });
        compare(
            "load list cache (500 + 20)", [&] { benchmark::DoNotOptimize(store.loadListCache()); },
            [&] { anchorLoad(sealedCache); });
        std::printf("outbox: %zu bytes of JSON, 200 messages\n", outboxText.size());
        compare(
            "save outbox (200)", [&] { store.saveOutbox(outbox); }, [&] { anchorSave(outboxText); });
        compare(
            "load outbox (200)", [&] { benchmark::DoNotOptimize(store.loadOutbox()); },
            [&] { anchorLoad(sealedOutbox); });
        if (store.loadListCache() != cache || store.loadOutbox() != outbox) {
            std::fprintf(stderr, "the store did not give back what it saved\n");
            std::exit(1);
        }
    }
    fs::remove_all(root);
}

} // namespace

BENCHMARK(BM_SyncDiskStore)->Iterations(1)->Unit(benchmark::kMillisecond);

// Files moved through the sync engine at the largest size it takes: a 25 MiB session file uploaded
// and a 25 MiB terminal file downloaded against the local relay's attachment routes. The anchor beside
// each in the same process does the same transfer with the chunked upload and the file channel called
// directly on the same relay, with the same key, so the ratio is what the engine adds (its strand hop,
// the key lookup and the check that the key still holds). Medians of interleaved rounds.

#include "bench/BenchQuietRealtime.hpp"
#include "bench/BenchTiming.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Files/AttachmentUpload.hpp"
#include "kit/Files/AttachmentUploadCheckpoint.hpp"
#include "kit/Files/TerminalFileTransfer.hpp"
#include "kit/Realtime/RealtimeStreamSink.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/InMemorySessionKeysStore.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/tests/SyncCoordinatorTestPeer.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Base64.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/runtime/TransferBootClock.hpp"
#include "testing/LocalRelay.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

// Loopback only, files in a scratch folder: the benchmark runs as a test process.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

// 25 × 1,048,576 bytes, so exactly 25 MiB.
constexpr std::size_t fileBytes = 26'214'400;
// Each round makes four timed transfers: engine and anchor upload, then engine and anchor
// download. Neighbouring samples thus see similar machine load.
constexpr int rounds = 5;

using BenchFileRealtime = BenchQuietRealtime;

// Byte i is (131·i + 7) mod 251, so the file starts 7, 138, 18 and repeats only every 251 bytes.
// As 251 is an odd prime, a block misplaced by a power of two lands on different bytes, and the
// comparison after the download notices it.
platform::Bytes patternedFile() {
    platform::Bytes bytes(fileBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + 7) % 251);
    return bytes;
}

// Builds one relay, one engine and one bare client around a single session key, then alternates
// engine and anchor transfers. Setup and the first upload of the terminal file happen before the
// loop, outside every sample.
void BM_TwentyFiveMebibyteFiles(benchmark::State& state) {
    zentrova::testing::LocalRelay relay;
    relay.request("POST", "/__relay/chunks", R"({"enable":true})");
    Credentials credentials;
    credentials.token = "bench-token";
    credentials.secret = std::string(32, '\x5a');
    credentials.serverURL = *platform::Url::parse(relay.baseURL());
    // The process id keeps two benchmark processes running at once out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("sync-files-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    platform::MainQueue queue;
    SyncCoordinator::Options options;
    // The engine's work runs on this queue, which moves only while this thread drives it through
    // `run`.
    options.executor = queue.executor();
    options.clock = &platform::SystemClock::shared();
    options.sleeper = &platform::SystemSleeper::shared();
    options.pool = platform::Runtime::pool();
    options.networkMonitor = SyncNetworkPathWatching::system(platform::Runtime::pool());
    auto engine = std::make_shared<SyncCoordinator>(
        PeltoAPI(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper()),
        credentials, std::make_shared<BenchFileRealtime>(), folder,
        std::make_shared<InMemorySessionKeysStore>(), nullptr, [] { return std::nullopt; }, "ios/bench",
        std::make_shared<RelayGapLedger>(nullptr), std::move(options));

    // Made from the same secret the engine receives in its credentials, so a key wrapped here can
    // be opened there.
    const AccountKeys accountKeys(platform::bytesOf(credentials.secret));
    Session record;
    record.id = "bench-session";
    record.dataEncryptionKey = platform::Base64::encode(accountKeys.wrap(platform::Bytes(32, 7)));
    // Built from the very record the engine is given, so both sides encrypt and decrypt under the
    // same data key.
    const SessionCrypto crypto(accountKeys, record, true);
    // Blocks until the coroutine has finished, which is why the operations may capture locals by
    // reference.
    auto run = [&](std::function<platform::Async<void>()> op) {
        platform::runToCompletion(queue, std::move(op));
    };
    // Places the record straight into the engine's table, because no list sync runs here to bring
    // it. It must be there before the first engine transfer, which finds the session's key by this
    // id.
    std::function<void(SyncCoordinator&)> install = [&](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::sessionRecords(e)[record.id] = record;
    };
    run([&]() -> platform::Async<void> { co_await engine->onStrand(install); });
    const auto data = patternedFile();
    PeltoAPI bare(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    const AttachmentTiming systemTiming{&platform::TransferBootClock::shared(),
                                        &platform::SystemSleeper::shared()};

    // The terminal file both downloads read, put up once by the file channel itself.
    TerminalInjectAttachment stored;
    run([&]() -> platform::Async<void> {
        stored =
            co_await TerminalFileTransfer::upload(data, "big.bin", record.id, crypto, bare, systemTiming);
    });

    for (auto _ : state) {
        std::vector<double> upload, uploadAnchor, download, downloadAnchor;
        for (int r = 0; r < rounds; ++r) {
            std::vector<std::string> refs;
            upload.push_back(bench::timed(1, 1, [&] {
                run([&]() -> platform::Async<void> {
                    refs = co_await engine->uploadSessionFile(record.id, data);
                });
            }));
            uploadAnchor.push_back(bench::timed(1, 1, [&] {
                run([&]() -> platform::Async<void> {
                    // A new checkpoint each round carries no progress over from the round before,
                    // so the anchor sends the whole file every time.
                    auto checkpoint = std::make_shared<AttachmentUploadCheckpoint>();
                    checkpoint->bind(record.id, crypto);
                    refs = co_await AttachmentUpload::chunks(data, record.id, crypto, bare, checkpoint,
                                                             std::nullopt, {}, systemTiming);
                });
            }));
            platform::Bytes back;
            download.push_back(bench::timed(1, 1, [&] {
                run([&]() -> platform::Async<void> {
                    back = co_await engine->downloadTerminalFile(record.id, stored);
                });
            }));
            // Compared outside the timed call, so walking 25 MiB adds nothing to the sample. It
            // must also come before the anchor's download, which overwrites `back`.
            if (back != data)
                state.SkipWithError("the engine's download differs");
            downloadAnchor.push_back(bench::timed(1, 1, [&] {
                run([&]() -> platform::Async<void> {
                    back = co_await TerminalFileTransfer::download(stored, record.id, crypto, bare);
                });
            }));
            benchmark::DoNotOptimize(refs);
        }
        state.counters["upload_ms"] = bench::median(upload);
        state.counters["upload_anchor_ms"] = bench::median(uploadAnchor);
        // A ratio of medians, not a median of per-round ratios: medians of 120 ms and 100 ms give
        // 1.2, meaning the engine adds a fifth.
        state.counters["upload_ratio"] = bench::median(upload) / bench::median(uploadAnchor);
        state.counters["download_ms"] = bench::median(download);
        state.counters["download_anchor_ms"] = bench::median(downloadAnchor);
        state.counters["download_ratio"] = bench::median(download) / bench::median(downloadAnchor);
    }
    // Stopping needs the strand and the queue, so it comes while both still live. The engine is
    // released next, and its folder is deleted last.
    run([&]() -> platform::Async<void> { co_await engine->stop(); });
    engine.reset();
    std::filesystem::remove_all(folder);
}

} // namespace

// One iteration is enough because the function repeats its own rounds. Real time is used since a
// transfer largely waits on the relay and pool threads, which this thread's CPU time would miss.
BENCHMARK(BM_TwentyFiveMebibyteFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

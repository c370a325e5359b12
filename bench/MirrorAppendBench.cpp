// The mirror writer's appends, each beside an anchor run in the same process:
//  - the writer's own cost (deriving the key, sealing, base64, batching and checking receipts) for
//    10,000 records of 2 KiB over an in-memory relay client, against the bare seal and base64 of the
//    same records (budget: 20 us a record);
//  - 1,000 such records appended to the local relay, against the relay client sending the same
//    records already sealed in the same batches of 50 (budget: 300 ms).
// Rounds alternate writer and anchor; the tables show medians of five rounds and their ratio.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/InMemoryMirrorRelay.hpp"
#include "testing/LocalRelay.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::kit;
using platform::Async;
using platform::Bytes;

namespace {

// The benchmark talks to loopback only and keeps its files away from the user's: it runs as a test
// process.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

constexpr int rounds = 5;
constexpr std::size_t recordSize = 2048;
constexpr const char* machine = "bench-mac";
const Bytes secret(32, 0x42);

volatile std::size_t sink;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<MirrorOutgoingMessage> records(const std::string& session, int count, int firstLine) {
    std::vector<MirrorOutgoingMessage> out;
    for (int n = firstLine; n < firstLine + count; ++n) {
        std::string body = R"({"role":"agent","content":{"type":"output","data":")";
        body += std::string(recordSize - body.size() - 4, 'x') + "\"}}";
        out.push_back({MirrorSessionWriter::localId(session, n), Bytes(body.begin(), body.end())});
    }
    return out;
}

void writerCost(platform::MainQueue& queue) {
    constexpr int count = 10000;
    AccountKeys keys(secret);
    Bytes key = MirrorSessionWriter::dataKey(secret, machine, "c-bench");
    SessionCrypto crypto(std::make_shared<const DataKeySessionEncryptor>(key));
    Session session;
    session.id = "s-bench";
    session.metadata = crypto.encryptMetadataDictionary(platform::Json{{"path", "/bench"}});
    session.dataEncryptionKey = Base64Coding::encode(AccountKeys::wrap(key, keys.contentPublicKey()));
    // The in-memory relay, confirming every batch: the one session is readable with its key.
    auto relay = std::make_shared<testing::InMemoryMirrorRelay>();
    relay->seed(session);
    MirrorSessionWriter writer(relay->confirmed(), keys.contentPublicKey(), secret);
    auto lines = records("c-bench", count, 1);

    std::vector<double> writerUs;
    std::vector<double> anchorUs;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts from the bare session, so the relay holds one round's records at most.
        relay->forgetAll();
        relay->seed(session);
        writerUs.push_back(secondsOf([&] {
                               platform::runToCompletion(queue, [&]() -> Async<void> {
                                   auto seqs = co_await writer.append(lines, "s-bench", machine, "c-bench");
                                   sink = seqs.size();
                               });
                           }) *
                           1e6 / count);
        anchorUs.push_back(secondsOf([&] {
                               std::size_t total = 0;
                               for (const auto& line : lines)
                                   total +=
                                       Base64Coding::encode(AESGCMEnvelope::encrypt(line.record, key)).size();
                               sink = total;
                           }) *
                           1e6 / count);
    }
    double w = median(writerUs);
    double a = median(anchorUs);
    std::printf("\n%d records of %zu bytes over an in-memory relay client\n", count, recordSize);
    std::printf("%-44s %12s\n", "case", "us/record");
    std::printf("%-44s %12.2f\n", "seal + base64 (anchor)", a);
    std::printf("%-44s %12.2f\n", "writer append", w);
    std::printf("ratio writer / anchor: %.2f; budget 20 us a record: %s\n", w / a,
                w < 20.0 ? "met" : "MISSED");
}

void relayCost(platform::MainQueue& queue) {
    constexpr int count = 1000;
    testing::LocalRelay relay;
    auto url = *platform::Url::parse(relay.baseURL());
    auto client = std::make_shared<PeltoAPI>(
        url, []() -> Async<std::string> { co_return std::string("bench"); }, PeltoAPI::defaultSession(),
        zentrova::kit::testsupport::systemSleeper());
    AccountKeys keys(secret);
    MirrorSessionWriter writer(client, keys.contentPublicKey(), secret);

    std::vector<double> writerMs;
    std::vector<double> anchorMs;
    for (int round = 0; round < rounds; ++round) {
        // A fresh session each round, so the relay's work per append stays the same.
        MirrorSessionDescriptor d;
        d.claudeSessionId = "c-relay-" + std::to_string(round);
        d.machineId = machine;
        d.path = "/bench";
        d.os = std::string(MirrorSessionDescriptor::linuxOS);
        d.flavor = "claude";
        d.isMirror = true;
        std::string id;
        std::string anchorId;
        platform::runToCompletion(queue, [&]() -> Async<void> {
            id = co_await writer.ensureSession(d);
            auto anchorDescriptor = d;
            anchorDescriptor.claudeSessionId += "-anchor";
            anchorId = co_await writer.ensureSession(anchorDescriptor);
        });
        auto lines = records(d.claudeSessionId, count, 1);
        Bytes key = writer.dataKey(machine, d.claudeSessionId);
        std::vector<std::vector<OutgoingMessage>> sealed(1);
        for (const auto& line : lines) {
            if (sealed.back().size() == MirrorSessionWriter::maxBatchMessages)
                sealed.emplace_back();
            sealed.back().push_back(
                {Base64Coding::encode(AESGCMEnvelope::encrypt(line.record, key)), line.localId + "-anchor"});
        }
        writerMs.push_back(secondsOf([&] {
                               platform::runToCompletion(queue, [&]() -> Async<void> {
                                   auto seqs = co_await writer.append(lines, id, machine, d.claudeSessionId);
                                   sink = seqs.size();
                               });
                           }) *
                           1e3);
        anchorMs.push_back(secondsOf([&] {
                               platform::runToCompletion(queue, [&]() -> Async<void> {
                                   for (const auto& batch : sealed) {
                                       auto answer = co_await client->sendMessages(anchorId, batch);
                                       sink = answer.messages.size();
                                   }
                               });
                           }) *
                           1e3);
    }
    double w = median(writerMs);
    double a = median(anchorMs);
    std::printf("\n%d records of %zu bytes appended to the local relay\n", count, recordSize);
    std::printf("%-44s %12s\n", "case", "ms");
    std::printf("%-44s %12.1f\n", "relay client, sealed batches of 50 (anchor)", a);
    std::printf("%-44s %12.1f\n", "writer append", w);
    std::printf("ratio writer / anchor: %.2f; budget 300 ms: %s\n", w / a, w < 300.0 ? "met" : "MISSED");
}

} // namespace

int main() {
    std::printf("Mirror appends; medians of %d rounds\n", rounds);
    platform::MainQueue queue;
    writerCost(queue);
    relayCost(queue);
    return 0;
}

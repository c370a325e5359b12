// The phone's watch command bookkeeping at its largest: a ledger read back with 250 answers and an
// outbox of 200 commands, each written and read as stored (JSON text, written and read without the
// JSON tree), beside the anchor of
// `json::writeCompact` and `json::parse` of the same documents; and one new command carried out by the
// processor against the full ledger (a look-up that misses, the port's answer, the entry recorded and
// the ledger handed on), beside the same anchor for the ledger document. Medians of five rounds of 50
// runs, in milliseconds; each figure is meant to stay under 1 ms.

#include "bench/BenchTiming.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "watchkit/WatchCommandLedger.hpp"
#include "watchkit/WatchCommandProcessor.hpp"
#include "watchkit/WatchOutbox.hpp"

#include <cstdio>

namespace {

using namespace zentrova;
using namespace zentrova::watch;
using namespace std::chrono_literals;

const WatchTime benchNow = WatchTime(std::chrono::seconds(1'777'624'200));

domain::UUID benchID(unsigned n) {
    domain::UUID id;
    id.bytes[0] = 0x5a;
    id.bytes[12] = static_cast<std::uint8_t>(n >> 24);
    id.bytes[13] = static_cast<std::uint8_t>(n >> 16);
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

WatchCommandLedger fullLedger() {
    WatchCommandLedger ledger;
    for (unsigned n = 0; n < 250; ++n)
        ledger.entries.push_back({benchID(n), n % 3 ? WatchAck::Status::applied : WatchAck::Status::rejected,
                                  n % 3 ? std::nullopt : std::optional<std::string>("这条确认已失效或已处理"),
                                  false,
                                  n % 5 ? std::nullopt : std::optional<std::string>("run the tests again"),
                                  n % 7 ? std::nullopt : std::optional<bool>(true)});
    return ledger;
}

WatchOutbox fullOutbox() {
    WatchOutbox outbox;
    for (unsigned n = 0; n < 200; ++n) {
        const auto session = "session-" + std::to_string(n % 12);
        outbox.items.push_back(
            n % 2 ? WatchCommand::voice("please look at the failing test in the parser", session, "account",
                                        benchNow - 30s, benchID(1000 + n))
                  : WatchCommand::stop(session, "account", benchNow - 5s, benchID(1000 + n)));
    }
    return outbox;
}

class BenchPort : public WatchCommandPort {
public:
    platform::Async<WatchApprovalLookup> lookupApproval(std::string, std::string) override {
        co_return WatchApprovalLookup::missing();
    }
    platform::Async<Refusal> decide(std::string, std::string, WatchCommand::Decision) override {
        co_return std::nullopt;
    }
    platform::Async<Refusal> sendRefusal(std::string) override { co_return std::nullopt; }
    platform::Async<Refusal> send(std::string, std::string) override { co_return std::nullopt; }
    platform::Async<Refusal> interrupt(std::string) override { co_return std::nullopt; }
    std::optional<std::string> currentScope() const override { return std::string("account"); }
};

template <typename Document>
void storedRoundTrip(const Document& document) {
    const auto text = document.encodeText();
    const auto back = Document::decodeText(text);
    if (!(back == document))
        std::fprintf(stderr, "round trip changed the document\n");
}

void anchorRoundTrip(const platform::Json& json) {
    const auto text = platform::json::writeCompact(json);
    if (platform::json::parse(text) != json)
        std::fprintf(stderr, "anchor round trip changed the document\n");
}

void report(const char* name, double project, double anchor) {
    std::printf("%-34s %8.3f ms   anchor %8.3f ms   ratio %5.2f   %s\n", name, project, anchor,
                project / anchor, project < 1.0 ? "under 1 ms" : "OVER 1 ms");
}

} // namespace

int main() {
    const auto ledger = fullLedger();
    const auto outbox = fullOutbox();
    const auto ledgerJson = ledger.encode();
    const auto outboxJson = outbox.encode();

    const double ledgerTime = bench::timed(5, 50, [&] { storedRoundTrip(ledger); });
    const double ledgerAnchor = bench::timed(5, 50, [&] { anchorRoundTrip(ledgerJson); });
    const double outboxTime = bench::timed(5, 50, [&] { storedRoundTrip(outbox); });
    const double outboxAnchor = bench::timed(5, 50, [&] { anchorRoundTrip(outboxJson); });

    platform::MainQueue queue;
    auto port = std::make_shared<BenchPort>();
    unsigned next = 100000;
    std::size_t handedOn = 0;
    const double processTime = bench::timed(5, 50, [&] {
        // A fresh full ledger each run, so every command meets 250 entries and a miss.
        WatchCommandProcessor processor(
            port, ledger, [] { return benchNow; },
            [&](const WatchCommandLedger& l) { handedOn += l.entries.size(); });
        bool done = false;
        const auto command = WatchCommand::stop("session-1", "account", benchNow, benchID(next++));
        platform::Runtime::spawn(queue.executor(), [&]() -> platform::Async<void> {
            const auto ack = co_await processor.process(command, std::nullopt);
            done = ack.isSuccess();
        });
        queue.runUntil([&] { return done; });
    });
    const double copyAnchor = bench::timed(5, 50, [&] {
        // The anchor's share of the run: the ledger copied in, as the processor is built each run.
        WatchCommandLedger copy = ledger;
        if (copy.entries.size() != ledger.entries.size())
            std::fprintf(stderr, "copy lost entries\n");
    });
    if (handedOn == 0)
        std::fprintf(stderr, "the ledger was never handed on\n");

    std::printf("watch commands (median of 5 rounds of 50 runs)\n");
    report("ledger of 250 written and read", ledgerTime, ledgerAnchor);
    report("outbox of 200 written and read", outboxTime, outboxAnchor);
    report("command against the full ledger", processTime, ledgerAnchor);
    std::printf("  (of which the ledger copy per run: %.3f ms)\n", copyAnchor);
    return 0;
}

// Account transcript paging at session size: a 10,000-message account session behind an in-process
// relay, read as the sessions window reads it (the newest page and older pages on need, then earlier
// reads until the window stops), timed per page of own work. The anchor is decrypting and parsing the
// same records, the least any reader of those pages does. A second session of 8 KiB messages shows the
// window stopping at 4 MiB. Medians of five rounds.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/SessionsWindow/SelectedAccountTranscript.hpp"
#include "app/SessionsWindow/SessionWindowTranscript.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using namespace zentrova;
using platform::Async;
using platform::Json;

constexpr int rounds = 5;

// Stands in for the server. Records sit in `stored` in ascending seq order, which the binary
// search in `messages` depends on. The counter is mutable because the transport's methods are
// const.
struct MemoryRelay final : app::AccountTranscriptTransport {
    kit::Session session;
    std::vector<kit::SessionMessage> stored;
    mutable int pageRequests = 0;

    // Ignores the query: the one session is the whole listing.
    Async<kit::SessionPage> sessions(kit::SessionPageQuery) const override {
        kit::SessionPage page;
        page.sessions = {session};
        co_return page;
    }
    // Serves the page that ends just before `query->seq`. The query, the limit and the byte cap
    // are all dereferenced, so a caller has to set each of them. With seq 101, limit 50 and a
    // roomy cap, the page is 51 to 100 and `more` is true.
    Async<kit::MessagePage> messages(std::string, std::optional<kit::MessageQuery> query,
                                     std::optional<int> limit,
                                     std::optional<std::int64_t> maxBytes) const override {
        ++pageRequests;
        std::vector<kit::SessionMessage> page;
        std::int64_t bytes = 0;
        auto it =
            std::lower_bound(stored.begin(), stored.end(), query->seq,
                             [](const kit::SessionMessage& m, std::int64_t seq) { return m.seq < seq; });
        // Walks back from the first record at or above the asked seq, so that seq itself is
        // excluded and the newest records are taken first.
        while (it != stored.begin() && static_cast<int>(page.size()) < *limit) {
            --it;
            bytes += static_cast<std::int64_t>(it->content.c.size());
            // Size is counted on the encoded ciphertext. The first record is taken even when it
            // alone exceeds the cap; otherwise a large message would give an empty page and paging
            // could not move past it.
            if (!page.empty() && bytes > *maxBytes)
                break;
            page.push_back(*it);
        }
        // Collected newest first, handed out in ascending order. Since seqs run from 1 without
        // gaps, a front seq above 1 means that older records remain.
        std::reverse(page.begin(), page.end());
        bool more = !page.empty() && page.front().seq > 1;
        co_return kit::MessagePage(std::move(page), more);
    }
};

struct Bench {
    kit::AccountKeys keys{platform::Bytes(32, 0x41)};
    platform::Bytes dataKey = platform::Bytes(32, 0x17);
    app::UsageAccountContext account;
    std::shared_ptr<MemoryRelay> relay = std::make_shared<MemoryRelay>();

    explicit Bench(std::size_t textBytes) {
        account.serverURL = *platform::Url::parse("https://relay.bench");
        account.token = "t";
        account.contentPublicKey = keys.contentPublicKey();
        // The same 32 bytes that `keys` was built from, so that the account in the context matches
        // the key pair that wraps the data key below. Changing one requires changing the other.
        account.masterSecret = platform::Bytes(32, 0x41);
        account.machineId = "mac-1";
        kit::SessionCrypto sealing(std::make_shared<const kit::DataKeySessionEncryptor>(dataKey));
        auto& s = relay->session;
        s.id = "s1";
        s.seq = 10000;
        s.active = true;
        // The session carries its data key wrapped for the account. Metadata and messages are
        // sealed under that same data key.
        s.dataEncryptionKey = kit::Base64Coding::encode(keys.wrap(dataKey));
        s.metadata = sealing.encryptMetadataDictionary(Json{
            {"machineId", "mac-1"}, {"startedBy", "daemon"}, {"lifecycleState", "running"}, {"path", "/w"}});
        std::string filler(textBytes, 'x');
        // Odd seqs are user messages and even ones agent messages, whose content has no type
        // field. The upper bound has to agree with `s.seq` above. All sealing happens here,
        // outside the timed part.
        for (std::int64_t seq = 1; seq <= 10000; ++seq) {
            Json plain = seq % 2 == 1
                             ? Json{{"role", "user"}, {"content", {{"type", "text"}, {"text", filler}}}}
                             : Json{{"role", "agent"}, {"content", {{"text", filler}}}};
            auto text = plain.dump();
            auto sealed = sealing.encryptor()->encrypt(
                platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            relay->stored.push_back({"m" + std::to_string(seq),
                                     seq,
                                     std::nullopt,
                                     {"encrypted", kit::Base64Coding::encode(sealed)},
                                     seq,
                                     seq});
        }
    }

    // Builds a new channel on each call, so no round starts with what an earlier channel held. The
    // closures keep their own copy of the account and a shared pointer to the relay, and the
    // transport is the same relay whatever context is passed.
    app::SelectedAccountTranscript channel() const {
        app::SelectedAccountTranscript c;
        auto context = account;
        c.context = [context] { return context; };
        auto transport = relay;
        c.transport =
            [transport](const app::UsageAccountContext&) -> std::shared_ptr<app::AccountTranscriptTransport> {
            return transport;
        };
        return c;
    }

    /// A fresh read, then earlier reads until the window stops; returns the last transcript.
    app::SessionWindowTranscript readAll(int& reads) const {
        auto c = channel();
        platform::MainQueue queue;
        std::optional<app::SessionWindowTranscript> out;
        // The coroutine writes to `out` and `reads` by reference, so it has to finish before this
        // function returns; `runToCompletion` drives it on the local queue until then.
        platform::runToCompletion(queue, [&]() -> Async<void> {
            out = co_await c.read("s1", std::nullopt, app::AccountTranscriptRequest::refresh);
            reads = 1;
            // Each earlier read is given the transcript so far. The loop ends when `before()` has
            // nothing more to offer. `reads` counts these calls, while the relay's own counter
            // counts page requests.
            while (out->accountPages->before()) {
                out = co_await c.read("s1", out, app::AccountTranscriptRequest::earlier);
                ++reads;
            }
        });
        return std::move(*out);
    }
};

// Takes a copy, so the caller's samples keep their order. Needs at least one value; of five it
// returns the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Work>
double milliseconds(Work&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void run(const char* name, std::size_t textBytes) {
    Bench bench(textBytes);
    std::vector<double> perPage;
    std::vector<double> anchorPerPage;
    app::SessionWindowTranscript last;
    for (int round = 0; round < rounds; ++round) {
        // Reset every round, so that the divisor below covers this round's requests only.
        bench.relay->pageRequests = 0;
        int reads = 0;
        double total = milliseconds([&] { last = bench.readAll(reads); });
        int pages = bench.relay->pageRequests;
        perPage.push_back(total / pages);
        // The anchor: decrypt and parse every record the read loaded, once per page request's share.
        kit::SessionCrypto crypto(std::make_shared<const kit::DataKeySessionEncryptor>(bench.dataKey));
        // Works on the records of the transcript just read, so both timings cover the same data.
        // Summing the parsed sizes and testing the sum keeps the compiler from dropping the work.
        double anchor = milliseconds([&] {
            std::size_t sink = 0;
            for (const auto& record : last.accountPages->records)
                sink += platform::json::parse(platform::textOf(crypto.decryptMessage(record))).size();
            if (sink == 0)
                std::puts("");
        });
        // Divided by the same page count as the read, so the printed ratio compares like with
        // like: 1.5 would mean that paging costs half as much again as decrypting and parsing.
        anchorPerPage.push_back(anchor / pages);
    }
    double page = median(perPage);
    double anchor = median(anchorPerPage);
    std::printf("%s: window %zu records, %lld bytes, %d page requests; %.3f ms per page, anchor %.3f ms, "
                "ratio %.2f\n",
                name, last.accountPages->records.size(), static_cast<long long>(last.accountPages->bytes()),
                bench.relay->pageRequests, page, anchor, page / anchor);
}

} // namespace

int main() {
    run("account session, 10,000 short messages", 200);
    run("account session, 10,000 messages of 8 KiB", 8192);
    return 0;
}

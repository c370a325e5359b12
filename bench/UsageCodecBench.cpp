// The V2 usage codec at its limits: encoding a snapshot of eight agents that needs every fitting step
// (sessions, models, series, then truncated sections), and opening a value of the largest size read,
// 262,144 bytes of text. Each beside its anchor: the bare libraries doing one pass of the same work
// (canonical JSON written once, zlib, the sealed box and base64; or base64, the box, inflate and the
// JSON parse) without fitting, normalisation or the records. Rounds are interleaved; the table shows
// medians of five rounds.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageSnapshotV2Codec.hpp"
#include "kit/Usage/UsageZlib.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;

constexpr int rounds = 5;
constexpr int repeats = 20;

std::string randomText(std::mt19937& random, std::size_t length) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[random() % alphabet.size()];
    return out;
}

/// Eight sections with full lists whose session refs make each far larger than the budget allows.
UsageSnapshotV2 eightAgents(std::size_t refLength) {
    std::mt19937 random(11);
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1735787045678));
    UsageSnapshotV2 s;
    s.machineId = "bench-machine";
    s.collectedAt = at;
    s.timeZone = "Asia/Shanghai";
    for (auto agent : UsageAgentID::known) {
        UsageAgentSection section;
        section.agent = std::string(agent);
        section.status = UsageAgentStatus::ok;
        section.observedAt = at;
        section.today = UsageTotalsV2{std::string("2025-01-02"), 10, 20, 30, 40, 0, 100, 3, 0.25, false};
        for (int d = 1; d <= 14; ++d)
            section.series.push_back({"day", "2025-01-" + std::string(d < 10 ? "0" : "") + std::to_string(d),
                                      1000 + d, 500 + d, d});
        for (int m = 0; m < 20; ++m)
            section.models.push_back(
                {"model-" + std::to_string(m), std::string("vendor"), 100, 1, 10, 20, 30, 40, 0.5});
        for (int i = 0; i < 50; ++i)
            section.sessions.push_back({randomText(random, refLength), std::string("0123456789ab"),
                                        "project " + std::to_string(i), at, 100 + i, 2, true});
        UsageQuotaWindow window;
        window.id = section.agent + ".five-hour";
        window.usedPercent = 40;
        window.observedAt = at;
        section.windows.push_back(window);
        s.agents.push_back(std::move(section));
    }
    return s;
}

constexpr std::size_t largestPlainBytes = 262144 / 4 * 3 - 1 - Box::overhead;

/// A format-1 value of exactly 262,144 characters: the canonical JSON of `snapshot` padded with
/// spaces so that one format byte and the sealed box come to 196,608 bytes.
std::string largestValue(const UsageSnapshotV2& snapshot, ByteView publicKey) {
    auto json = UsageSnapshotCodec::writeCanonical(snapshot.encode());
    json.append(largestPlainBytes - json.size(), ' ');
    auto sealed = Box::encrypt(zentrova::platform::bytesOf(json), publicKey);
    Bytes payload{0x01};
    payload.insert(payload.end(), sealed.begin(), sealed.end());
    return Base64Coding::encode(payload);
}

/// Milliseconds per call.
double timeRound(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           repeats;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    const auto keys = Box::keyPair(zentrova::platform::SecureRandom::bytes(32));
    const auto big = eightAgents(1000);
    const auto fitted = big.fitting(UsageSnapshotV2::maxPlaintextBytes);
    std::size_t truncated = 0;
    for (const auto& s : fitted.agents)
        truncated += s.errorCode == "truncated" ? 1 : 0;

    // Eight sections of 50 sessions with refs as long as the largest value allows.
    std::size_t refLength = 480;
    auto readable = eightAgents(refLength).normalized();
    while (readable.encodedSize() > static_cast<std::int64_t>(largestPlainBytes))
        readable = eightAgents(refLength -= 10).normalized();
    const auto value = largestValue(readable, keys.publicKey);
    std::size_t sink = 0;

    std::vector<double> encodeAnchor, encode, decodeAnchor, decode;
    for (int round = 0; round < rounds; ++round) {
        encodeAnchor.push_back(timeRound([&] {
            auto json = zentrova::platform::json::writeCompact(fitted.encode());
            auto zipped = UsageZlib::compress(zentrova::platform::bytesOf(json));
            sink += Base64Coding::encode(Box::encrypt(zipped, keys.publicKey)).size();
        }));
        encode.push_back(
            timeRound([&] { sink += UsageSnapshotV2Codec::encode(big, keys.publicKey).size(); }));
        decodeAnchor.push_back(timeRound([&] {
            auto payload = Base64Coding::decode(value);
            auto plain = Box::decrypt(ByteView(payload).subspan(1), keys.secretKey);
            sink += zentrova::platform::json::parse(zentrova::platform::textOf(plain)).size();
        }));
        decode.push_back(
            timeRound([&] { sink += UsageSnapshotV2Codec::decode(value, keys.secretKey).agents.size(); }));
    }

    std::printf("Usage snapshot V2 codec; medians of %d rounds of %d calls\n", rounds, repeats);
    std::printf("encoding: 8 agents, %lld bytes of JSON before fitting, %lld after, %zu sections truncated\n",
                static_cast<long long>(big.normalized().encodedSize()),
                static_cast<long long>(fitted.encodedSize()), truncated);
    std::printf("decoding: a value of %zu characters\n", value.size());
    std::printf("%-52s %10s %14s\n", "case", "ms", "x anchor time");
    const double ea = median(encodeAnchor);
    const double da = median(decodeAnchor);
    std::printf("%-52s %10.3f %14.2f\n", "JSON, zlib, box, base64 of the fitted one (anchor)", ea, 1.0);
    std::printf("%-52s %10.3f %14.2f\n", "encode with every fitting step", median(encode),
                median(encode) / ea);
    std::printf("%-52s %10.3f %14.2f\n", "base64, box, JSON parse (anchor)", da, 1.0);
    std::printf("%-52s %10.3f %14.2f\n", "decode and normalise", median(decode), median(decode) / da);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}

// A new key into a full prompt de-duplication map (512 keys, none expired), which makes room by
// dropping the oldest key: the indexed map against the same contract with a linear scan over the
// plain map, in one binary. Rounds are interleaved; the table shows medians of five rounds.

#include "watchkit/PushPromptDedupe.hpp"
#include "watchkit/PushPromptSeen.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using zentrova::watch::PushPromptDedupe;
using zentrova::watch::PushPromptSeen;

constexpr int rounds = 5;
constexpr int keysPerRound = 200000;

// The anchor: one pass drops expired keys, one pass finds the oldest when the map is full.
bool linearScan(const std::string& key, std::map<std::string, double>& seen, double now) {
    std::erase_if(seen, [&](const auto& entry) {
        return std::chrono::duration<double>(now - entry.second) >= PushPromptDedupe::window;
    });
    if (seen.contains(key))
        return true;
    while (seen.size() >= PushPromptDedupe::maxEntries) {
        auto oldest = seen.begin();
        for (auto it = seen.begin(); it != seen.end(); ++it)
            if (it->second < oldest->second)
                oldest = it;
        seen.erase(oldest);
    }
    seen[key] = now;
    return false;
}

std::map<std::string, double> fullMap() {
    std::map<std::string, double> seen;
    for (std::size_t i = 0; i < PushPromptDedupe::maxEntries; ++i)
        seen["prompt:" + std::to_string(i)] = 1000.0 + static_cast<double>(i) * 0.001;
    return seen;
}

// Nanoseconds per new key, keys made beforehand so that only the check is timed.
double timeRound(const std::function<bool(const std::string&, double)>& check, int count) {
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(count));
    static int next = 1000000;
    for (int i = 0; i < count; ++i)
        keys.push_back("prompt:" + std::to_string(next++));
    double now = 1001;
    int duplicates = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& key : keys) {
        duplicates += check(key, now) ? 1 : 0;
        now += 0.000001;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (duplicates != 0)
        std::fprintf(stderr, "unexpected duplicates\n");
    return seconds / count * 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    std::map<std::string, double> anchorMap = fullMap();
    std::map<std::string, double> plainMap = fullMap();
    PushPromptSeen indexed(fullMap());
    std::vector<double> anchor, project, plain;
    for (int round = 0; round < rounds; ++round) {
        anchor.push_back(
            timeRound([&](const std::string& k, double now) { return linearScan(k, anchorMap, now); },
                      keysPerRound / 10));
        project.push_back(timeRound(
            [&](const std::string& k, double now) { return PushPromptDedupe::isDuplicate(k, indexed, now); },
            keysPerRound));
        plain.push_back(timeRound(
            [&](const std::string& k, double now) { return PushPromptDedupe::isDuplicate(k, plainMap, now); },
            keysPerRound / 100));
    }
    const double a = median(anchor);
    std::printf("New key into a full map of %zu keys; medians of %d rounds\n", PushPromptDedupe::maxEntries,
                rounds);
    std::printf("%-40s %12s %14s\n", "case", "ns per key", "x anchor time");
    std::printf("%-40s %12.0f %14.2f\n", "linear scan over the plain map (anchor)", a, 1.0);
    std::printf("%-40s %12.0f %14.2f\n", "indexed map", median(project), median(project) / a);
    std::printf("%-40s %12.0f %14.2f\n", "plain map (index built per call)", median(plain),
                median(plain) / a);
    std::printf("entries after: anchor %zu, indexed %zu, plain %zu\n", anchorMap.size(), indexed.size(),
                plainMap.size());
    return 0;
}

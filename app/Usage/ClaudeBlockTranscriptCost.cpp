#include "app/Usage/ClaudeBlockTranscriptCost.hpp"

#include "app/Usage/ClaudeLimitHintProbe.hpp"
#include "app/Usage/UsageMoney.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

namespace zentrova::app {

namespace json = platform::json;

namespace {

std::int64_t count(const platform::Json& usage, const char* member) {
    const auto found = usage.find(member);
    if (found == usage.end() || !found->is_number())
        return 0;
    const auto value = json::truncatedNumber(*found).value_or(0);
    return value < 0 ? 0 : value;
}

std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? INT64_MAX : out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

void ClaudeBlockTranscriptCost::accumulate(std::string_view line, Date start, Date end,
                                           std::set<std::string>& seen, ModelCounts& into) {
    // Most lines of a transcript are not usage lines: skip those without a usage before parsing.
    if (line.find("\"usage\"") == std::string_view::npos)
        return;
    const auto parsed = json::tryParse(line);
    if (!parsed || !parsed->is_object())
        return;
    const auto timestamp = json::tolerantString(*parsed, "timestamp");
    if (!timestamp)
        return;
    const auto at = kit::UsageSnapshotCodec::parseDate(*timestamp);
    if (!at || *at < start || *at >= end)
        return;
    const platform::Json* message = json::tolerantObject(*parsed, "message");
    if (message == nullptr)
        return;
    const auto model = json::tolerantString(*message, "model");
    const platform::Json* usage = json::tolerantObject(*message, "usage");
    if (!model || model->empty() || usage == nullptr)
        return;
    const auto id = json::tolerantString(*message, "id");
    const auto request = json::tolerantString(*parsed, "requestId");
    if (id && request && !id->empty() && !request->empty())
        if (!seen.insert(*id + ":" + *request).second)
            return;
    auto& counts = into[*model];
    counts.input = add(counts.input, count(*usage, "input_tokens"));
    counts.output = add(counts.output, count(*usage, "output_tokens"));
    counts.cacheWrite = add(counts.cacheWrite, count(*usage, "cache_creation_input_tokens"));
    counts.cacheRead = add(counts.cacheRead, count(*usage, "cache_read_input_tokens"));
}

bool ClaudeBlockTranscriptCost::forEachLine(const std::string& path, std::int64_t size,
                                            const UsageFileSystem& fileSystem, std::int64_t& budget,
                                            const std::function<void(std::string_view)>& each) {
    std::int64_t offset = 0;
    std::string carry;
    while (offset < size) {
        const std::int64_t chunk = std::min(chunkBytes, size - offset);
        if (budget < chunk)
            return false;
        std::optional<std::string> bytes;
        try {
            bytes = fileSystem.readRange(path, offset, chunk);
        } catch (const std::exception&) {
            bytes.reset();
        }
        if (!bytes || bytes->empty())
            break;
        budget -= static_cast<std::int64_t>(bytes->size());
        offset += static_cast<std::int64_t>(bytes->size());
        carry += *bytes;
        std::size_t begin = 0;
        for (std::size_t newline = carry.find('\n'); newline != std::string::npos;
             newline = carry.find('\n', begin)) {
            if (newline > begin)
                each(std::string_view(carry).substr(begin, newline - begin));
            begin = newline + 1;
        }
        carry.erase(0, begin);
    }
    if (!carry.empty())
        each(carry);
    return true;
}

std::optional<ClaudeBlockTranscriptCost::ModelCounts>
ClaudeBlockTranscriptCost::scan(const AdapterEnvironment& env, Date start, Date end, std::int64_t budget) {
    const auto& fileSystem = *env.fileSystem;
    std::vector<UsageFileEntry> transcripts;
    std::vector<UsageFileEntry> projects;
    try {
        projects = fileSystem.list(ClaudeLimitHintProbe::projectsDirectory(env));
    } catch (const std::exception&) {
        projects.clear();
    }
    for (const auto& project : projects) {
        if (!project.isDirectory)
            continue;
        std::vector<UsageFileEntry> files;
        try {
            files = fileSystem.list(project.path);
        } catch (const std::exception&) {
            continue;
        }
        for (auto& file : files)
            if (!file.isDirectory && endsWith(file.name, ".jsonl") && file.modified >= start)
                transcripts.push_back(std::move(file));
    }
    ModelCounts counts;
    std::set<std::string> seen;
    for (const auto& file : transcripts) {
        const bool complete =
            forEachLine(file.path, file.size, fileSystem, budget,
                        [&](std::string_view line) { accumulate(line, start, end, seen, counts); });
        if (!complete)
            return std::nullopt;
    }
    return counts;
}

std::optional<double> ClaudeBlockTranscriptCost::cost(const ModelCounts& counts,
                                                      const UsagePriceTable& prices) {
    if (counts.empty())
        return std::nullopt;
    double total = 0;
    for (const auto& [model, c] : counts) {
        if (c.input == 0 && c.output == 0 && c.cacheWrite == 0 && c.cacheRead == 0)
            continue;
        const UsageModelPrice* price = prices.entry(model);
        if (price == nullptr || !price->standard)
            return std::nullopt;
        const TokenRates& rates = *price->standard;
        for (auto [n, rate] :
             {std::pair{c.input, rates.input}, std::pair{c.output, rates.output},
              std::pair{c.cacheRead, rates.cacheRead}, std::pair{c.cacheWrite, rates.cacheWrite}}) {
            if (n == 0)
                continue;
            if (!rate)
                return std::nullopt;
            total += static_cast<double>(n) * *rate / 1'000'000.0;
        }
    }
    return UsageMoney::rounded(total);
}

} // namespace zentrova::app

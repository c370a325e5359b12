#include "app/Mirror/Engines/TranscriptLineBatch.hpp"

#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/Models/SessionTitleRules.hpp"

#include <algorithm>
#include <set>

namespace zentrova::app {

namespace {

platform::Bytes bytesOf(const std::string& text) {
    return platform::Bytes(text.begin(), text.end());
}

} // namespace

TranscriptLineBatch TranscriptLineBatch::process(const std::vector<std::string>& lines,
                                                 std::int64_t firstLine, const std::string& claudeId,
                                                 Time reference, std::optional<PendingSlash> pending,
                                                 TranscriptSubagentTracker tracker,
                                                 std::optional<std::string> firstPrompt,
                                                 std::optional<std::string> firstSummary,
                                                 std::map<std::string, MirrorLiveTrack>& live, Time now) {
    TranscriptLineBatch batch;
    batch.firstPrompt = std::move(firstPrompt);
    batch.firstSummary = std::move(firstSummary);

    std::vector<std::pair<std::int64_t, TranscriptConverter::Parsed>> parsedList;
    std::vector<std::pair<std::int64_t, std::string>> slashRecords;
    std::map<std::int64_t, std::vector<std::string>> extras;

    const auto flushWithoutOutput = [&] {
        if (!pending) {
            return;
        }
        if (auto record =
                TranscriptConverter::slashCommandRecord(pending->command, std::nullopt, pending->at)) {
            slashRecords.emplace_back(pending->line, std::move(*record));
        }
        pending.reset();
    };

    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto n = firstLine + std::int64_t(index);
        auto parsed = TranscriptConverter::convert(lines[index]);
        auto sub = tracker.observe(lines[index]);
        if (!sub.empty()) {
            extras[n] = std::move(sub);
        }
        // Only another entrypoint makes the session foreign: calls of this system's own tools are
        // what terminal agents are meant to make.
        if (parsed.entrypoint && *parsed.entrypoint != "cli") {
            batch.foreign = true;
        }
        batch.callsPeltoTool = batch.callsPeltoTool || parsed.callsPeltoTool;

        auto& track = live[claudeId];
        if (parsed.apiError) {
            track.pendingText.reset();
            if (!parsed.apiError->timestamp || now - *parsed.apiError->timestamp <= errorFreshness) {
                track.pendingError = parsed.apiError;
            }
        } else if (parsed.assistantText) {
            track.pendingText = parsed.assistantText;
        }

        if (parsed.userText && kit::SessionTitleRules::clean(parsed.userText)) {
            ++batch.userCount;
            if (!batch.firstPrompt) {
                batch.firstPrompt = parsed.userText;
            }
        }
        if (!batch.firstSummary) {
            batch.firstSummary = parsed.summary;
        }
        if (parsed.summary) {
            batch.lastSummary = parsed.summary;
        }
        if (parsed.customTitle) {
            batch.lastCustomTitle = parsed.customTitle;
        }

        if (parsed.slashCommand) {
            flushWithoutOutput();
            pending = PendingSlash{n, *parsed.slashCommand, parsed.timestamp, reference, 0};
        } else if (parsed.slashOutput && pending) {
            if (auto record = TranscriptConverter::slashCommandRecord(pending->command, parsed.slashOutput,
                                                                      pending->at)) {
                slashRecords.emplace_back(pending->line, std::move(*record));
            }
            pending.reset();
        } else if (pending && !parsed.output.isSkip()) {
            flushWithoutOutput();
        }
        batch.sawAssistant = batch.sawAssistant || parsed.isAssistant;
        parsedList.emplace_back(n, std::move(parsed));
    }
    if (pending) {
        ++pending->chunksWaiting;
        if (pending->chunksWaiting > maxChunksWaiting || reference - pending->firstSeen >= slashPatience) {
            flushWithoutOutput();
        }
    }

    std::stable_sort(slashRecords.begin(), slashRecords.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<std::int64_t, std::string> slashByLine;
    for (const auto& [line, record] : slashRecords) {
        slashByLine.emplace(line, record);
    }
    std::set<std::int64_t> inChunk;
    for (const auto& [n, parsed] : parsedList) {
        (void)parsed;
        inChunk.insert(n);
    }
    for (const auto& [line, record] : slashRecords) {
        if (!inChunk.contains(line)) {
            batch.messages.push_back({kit::MirrorSessionWriter::localId(claudeId, line), bytesOf(record)});
        }
    }
    for (const auto& [n, parsed] : parsedList) {
        const auto localId = kit::MirrorSessionWriter::localId(claudeId, n);
        if (const auto slash = slashByLine.find(n); slash != slashByLine.end()) {
            batch.messages.push_back({localId, bytesOf(slash->second)});
        } else if (!parsed.slashCommand && parsed.output.record) {
            batch.messages.push_back({localId, bytesOf(*parsed.output.record)});
        }
        if (const auto sub = extras.find(n); sub != extras.end()) {
            for (std::size_t j = 0; j < sub->second.size(); ++j) {
                batch.messages.push_back({localId + "-sa" + std::to_string(j), bytesOf(sub->second[j])});
            }
        }
        if (parsed.finalReply) {
            batch.signals.push_back(MirrorReplySignal::reply(n, *parsed.finalReply));
            batch.signals.push_back(MirrorReplySignal::finished());
        }
    }
    batch.hasSlashRecords = !slashRecords.empty();
    batch.pending = std::move(pending);
    batch.tracker = std::move(tracker);
    return batch;
}

} // namespace zentrova::app

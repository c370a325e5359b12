// Titles and list hints of mirrored sessions: a new title is written once it stayed the newest for
// 3 s of pass time; hints go through the hints publisher; sessions whose message count is unknown are
// read a few at a time.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Engines/MirrorHintsPublisher.hpp"
#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/Mirror/Transcripts/ClaudeTranscriptHints.hpp"
#include "app/Sessions/MirrorPresence.hpp"
#include "kit/Models/SessionTitleRules.hpp"

#include <system_error>

namespace zentrova::app {

using platform::Async;

namespace {
constexpr std::chrono::seconds titleSettle{3};
constexpr std::size_t backfillBytes = 4000000;
} // namespace

kit::MirrorSessionDescriptor
TerminalMirrorEngine::hintsDescriptor(const std::string& claudeId, const UsageAccountContext& context,
                                      const std::string& path, const std::string& name,
                                      const std::string& runningSource, bool shared) const {
    kit::MirrorSessionDescriptor descriptor;
    descriptor.claudeSessionId = claudeId;
    descriptor.machineId = context.machineId;
    descriptor.host = s_.hostName;
    descriptor.path = path;
    descriptor.name = name;
    descriptor.os = std::string(kit::MirrorSessionDescriptor::linuxOS);
    descriptor.runningSource = runningSource;
    descriptor.flavor = "claude";
    descriptor.isMirror = true;
    descriptor.shared = shared;
    return descriptor;
}

Async<void> TerminalMirrorEngine::publishTitle(std::string claudeId, bool shared, std::string peltoId,
                                               std::string path, const kit::MirrorSessionWriter& writer,
                                               UsageAccountContext context, std::string runningSource,
                                               std::optional<std::string> seen, Time reference) {
    assertOnStrand();
    TitleTrack track;
    if (const auto found = titles_.find(claudeId); found != titles_.end()) {
        track = found->second;
    }
    if (seen && kit::SessionTitleRules::clean(seen)) {
        kit::SessionTitleRules::Input input;
        input.summary = seen;
        const auto title = kit::SessionTitleRules::resolve(input, AppResources::tr("终端会话")).title;
        if (track.published == title || track.pending == title) {
        } else {
            track.pending = title;
            track.pendingSince = reference;
        }
    }
    if (track.pending && track.pendingSince && reference - *track.pendingSince >= titleSettle &&
        s_.presence) {
        auto presence = s_.presence;
        kit::MirrorSessionWriter::MetadataSender send =
            [presence, peltoId](std::int64_t expectedVersion,
                                std::string sealed) -> Async<kit::RealtimeMetadataUpdate> {
            return presence->updateMetadata(peltoId, expectedVersion, std::move(sealed));
        };
        const auto descriptor =
            hintsDescriptor(claudeId, context, path, *track.pending, runningSource, shared);
        bool written = false;
        try {
            auto update =
                writer.updateSummary(descriptor, *track.pending, std::chrono::system_clock::now(), send);
            co_await std::move(update);
            written = true;
        } catch (...) {
            written = false;
        }
        if (written) {
            track.published = track.pending;
            track.pending.reset();
            track.pendingSince.reset();
        } else {
            track.pendingSince = reference;
        }
    }
    titles_[claudeId] = track;
}

Async<void> TerminalMirrorEngine::publishHints(MirrorSessionState& session, std::string claudeId,
                                               std::string peltoId, std::string path,
                                               const kit::MirrorSessionWriter& writer,
                                               UsageAccountContext context, std::string runningSource,
                                               std::optional<std::string> firstPrompt,
                                               std::optional<Time> date) {
    assertOnStrand();
    const auto descriptor = hintsDescriptor(claudeId, context, path, std::string(), runningSource,
                                            session.shared.value_or(false));
    auto publish = MirrorHintsPublisher::publish(session, peltoId, descriptor, firstPrompt, date, s_.presence,
                                                 writer, now());
    co_await std::move(publish);
}

Async<void> TerminalMirrorEngine::backfillHints(MirrorState& state, const kit::MirrorSessionWriter& writer,
                                                UsageAccountContext context, int budget) {
    assertOnStrand();
    if (!s_.presence) {
        co_return;
    }
    std::vector<std::string> chosen;
    for (const auto& [id, session] : state.sessions) {
        if (session.peltoSessionId && !session.managed && !session.hintedCount && !session.userMessages) {
            chosen.push_back(id);
            if (int(chosen.size()) >= budget) {
                break;
            }
        }
    }
    if (chosen.empty()) {
        co_return;
    }
    std::map<std::string, std::filesystem::path> transcripts;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(config_.scanner.projectsDirectory, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (config_.scanner.includeProjectDirectory && !config_.scanner.includeProjectDirectory(name)) {
            continue;
        }
        std::error_code inner;
        for (std::filesystem::directory_iterator file(it->path(), inner), fileEnd; !inner && file != fileEnd;
             file.increment(inner)) {
            const auto fileName = file->path().filename().string();
            if (TerminalSessionScanner::isTranscriptName(fileName)) {
                transcripts[fileName.substr(0, 36)] = file->path();
            }
        }
    }
    for (const auto& id : chosen) {
        auto session = state.sessions[id];
        std::optional<ClaudeTranscriptHints::Result> read;
        if (const auto file = transcripts.find(id); file != transcripts.end()) {
            read = ClaudeTranscriptHints::read(file->second, backfillBytes);
        }
        if (!read) {
            session.hintedCount = -1;
            state.sessions[id] = session;
            continue;
        }
        session.userMessages = read->hints.userMessageCount;
        const auto descriptor = hintsDescriptor(id, context, session.path.value_or(""), std::string(),
                                                "heuristic", session.shared.value_or(false));
        const std::string peltoId = *session.peltoSessionId;
        auto publish = MirrorHintsPublisher::publish(session, peltoId, descriptor, read->firstPrompt,
                                                     std::nullopt, s_.presence, writer, now());
        co_await std::move(publish);
        state.sessions[id] = session;
    }
}

} // namespace zentrova::app

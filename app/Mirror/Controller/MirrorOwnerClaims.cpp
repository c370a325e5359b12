/*
 * Turns the engines' state files into lists of live session ids, and those lists into the claim
 * file on disk. A publisher passes the result of liveIdSets to claim and the finished File to
 * write, which stores it as compact JSON. The functions share no state, so they can run away from
 * the main queue. Listing skips a state file it cannot use, while decoding a claim throws.
 */
#include "app/Mirror/Controller/MirrorOwnerClaims.hpp"

#include "app/Sessions/MirrorState.hpp"
#include "app/Sessions/MirrorTime.hpp"
#include "kit/Crypto/PrivateFile.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <cmath>
#include <set>

namespace zentrova::app {

platform::Json MirrorOwnerClaims::File::encode() const {
    return {{"version", version},         {"pid", pid}, {"enabled", enabled},
            {"heartbeatMs", heartbeatMs}, {"ids", ids}, {"sharedIds", sharedIds}};
}

MirrorOwnerClaims::File MirrorOwnerClaims::File::decode(const platform::Json& json) {
    namespace j = platform::json;
    j::requireObject(json, "owner claim");
    File file;
    file.version = j::requiredInt(json, "version");
    const auto pid = j::requiredInt(json, "pid");
    // The range is checked before the cast below, which would otherwise turn a pid such as
    // 4294967297 into 1.
    if (pid < INT32_MIN || pid > INT32_MAX) {
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "pid", "not a 32-bit process id");
    }
    file.pid = std::int32_t(pid);
    file.enabled = j::requiredBool(json, "enabled");
    file.heartbeatMs = j::requiredDouble(json, "heartbeatMs");
    file.ids = j::requiredStrings(json, "ids");
    file.sharedIds = j::requiredStrings(json, "sharedIds");
    return file;
}

MirrorOwnerClaims::LiveIds MirrorOwnerClaims::liveIdSets(const std::filesystem::path& stateDirectory) {
    std::set<std::string> ids;
    std::set<std::string> shared;
    for (const auto& folder : {stateDirectory, stateDirectory / "codex", stateDirectory / "dsh"}) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        if (error) {
            // A folder that cannot be opened, such as that of an engine that has never run, adds
            // nothing.
            continue;
        }
        for (const auto& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (!platform::text::startsWith(name, "state-") || !platform::text::endsWith(name, ".json")) {
                continue;
            }
            MirrorState state;
            try {
                const auto bytes = platform::Files::read(entry.path());
                if (!bytes) {
                    continue;
                }
                state = MirrorState::decode(platform::json::parse(*bytes));
            } catch (const Error&) {
                continue;
            }
            for (const auto& [id, session] : state.sessions) {
                if (!session.peltoSessionId || session.ended || session.managed) {
                    continue;
                }
                ids.insert(id);
                // An unset flag does not equal true, so such a session is listed in ids only.
                if (session.shared == true) {
                    shared.insert(id);
                }
            }
        }
    }
    // The sets give both lists their ascending order and drop an id that turns up in two files.
    return {{ids.begin(), ids.end()}, {shared.begin(), shared.end()}};
}

MirrorOwnerClaims::File MirrorOwnerClaims::claim(bool enabled, std::int32_t pid,
                                                 std::chrono::system_clock::time_point now, LiveIds live) {
    File file;
    file.pid = pid;
    file.enabled = enabled;
    file.heartbeatMs = std::round(MirrorTime::unixMilliseconds(now));
    // A disabled claim keeps its lists empty even when the caller passes live ids.
    if (enabled) {
        file.ids = std::move(live.ids);
        file.sharedIds = std::move(live.shared);
    }
    return file;
}

void MirrorOwnerClaims::write(const std::filesystem::path& stateDirectory, const File& file) {
    kit::PrivateFile::write(platform::json::writeCompact(file.encode()),
                            stateDirectory / std::string(fileName), true);
}

} // namespace zentrova::app

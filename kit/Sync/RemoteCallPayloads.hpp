#pragma once
// The JSON records that travel with the sync engine's remote calls to a computer or a session: requests
// carry their required keys always and an optional key only when it has a value; replies must carry
// their required keys with the stated types (platform::JsonError otherwise), optional keys may be
// missing or null, other keys are ignored.

#include "kit/Models/AgentQuestionAnswer.hpp"
#include "kit/Models/DshSessionState.hpp"
#include "kit/Sync/MachineDirectoryEntry.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct RemoteCallPayloads {
    /// Session call "communication": the user's answers to an agent's questions.
    struct CommunicationReply {
        static constexpr std::string_view answered = "answered";
        std::string id;
        std::string kind;
        std::string status{answered};
        std::map<std::string, AgentQuestionAnswer> answers;
        platform::Json encode() const;
    };

    /// Machine call "spawn-pelto-session".
    struct SpawnRequest {
        static constexpr std::string_view spawnInDirectory = "spawn-in-directory";
        std::string type{spawnInDirectory};
        std::string directory;
        bool approvedNewDirectoryCreation = false;
        std::string agent;
        std::optional<std::string> permissionMode;
        std::optional<std::string> sandboxMode;
        std::optional<std::string> modelMode;
        std::optional<std::string> effortLevel;
        platform::Json encode() const;
    };

    /// Machine call "stop-session".
    struct StopRequest {
        std::string sessionId;
        platform::Json encode() const;
    };

    /// Reply of machine call "stop-daemon".
    struct StopResponse {
        std::optional<std::string> message;
        static StopResponse decode(const platform::Json& json);
    };

    /// Reply of session call "killSession".
    struct KillResponse {
        bool success = false;
        std::optional<std::string> message;
        static KillResponse decode(const platform::Json& json);
    };

    /// Reply of call "dsh-set-option".
    struct DshOptionResponse {
        bool success = false;
        std::optional<DshSessionState> state;
        std::optional<std::string> error;
        static DshOptionResponse decode(const platform::Json& json);
    };

    /// Machine and session call "listDirectory".
    struct ListRequest {
        std::string path;
        platform::Json encode() const;
    };
    struct ListResponse {
        bool success = false;
        std::optional<std::vector<MachineDirectoryEntry>> entries;
        std::optional<std::string> error;
        static ListResponse decode(const platform::Json& json);
    };

    /// Session call "ripgrep".
    struct RipgrepRequest {
        std::vector<std::string> args;
        platform::Json encode() const;
    };
    struct RipgrepResponse {
        bool success = false;
        std::optional<std::string> stdoutText;
        std::optional<std::string> error;
        static RipgrepResponse decode(const platform::Json& json);
    };

    /// Session call "bash" that resolves a root folder.
    struct ResolvedRootRequest {
        static constexpr std::string_view resolveCommand = "pwd -P";
        static constexpr std::int64_t resolveTimeoutMilliseconds = 5000;
        std::string command{resolveCommand};
        /// The root, "/" without one.
        std::string cwd = "/";
        std::int64_t timeout = resolveTimeoutMilliseconds;
        platform::Json encode() const;
    };
    struct ResolvedRootResponse {
        bool success = false;
        std::optional<std::string> stdoutText;
        static ResolvedRootResponse decode(const platform::Json& json);
    };

    /// Machine and session call "readFile".
    struct ReadFileRequest {
        std::string path;
        platform::Json encode() const;
    };
    struct ReadFileResponse {
        bool success = false;
        std::optional<std::string> content;
        std::optional<std::string> error;
        static ReadFileResponse decode(const platform::Json& json);
    };

    /// Reply of the "writeFile" calls.
    struct WriteFileResponse {
        bool success = false;
        std::optional<std::string> hash;
        std::optional<std::string> error;
        static WriteFileResponse decode(const platform::Json& json);
    };
};

} // namespace zentrova::kit

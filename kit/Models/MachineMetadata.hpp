#pragma once
// The decrypted metadata document of one relay machine: the computer's names and platform, the
// version and home directories of the daemon there, whether it answers the resume-support call,
// which agent tools it has and the port of its local MCP server. Decoding is strict apart from the
// resume-support flag. A document decoded from the relay remembers the object it came from, and
// encoding it writes that object back with only the changed fields replaced.

#include "kit/Models/CLIAvailability.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {

class SourceDocument;

class MachineMetadata {
public:
    /// A document with every field absent.
    MachineMetadata() = default;
    MachineMetadata(std::optional<std::string> host, std::optional<std::string> displayName,
                    std::optional<std::string> platform, std::optional<std::string> peltoCliVersion,
                    std::optional<std::string> homeDir, std::optional<std::string> peltoHomeDir,
                    std::optional<bool> resumeSupportRPCAvailable,
                    std::optional<CLIAvailability> cliAvailability, std::optional<std::int64_t> mcpPort);

    /// Throws JsonError when `value` is not an object or a field other than the resume-support flag
    /// holds a value of the wrong kind.
    static MachineMetadata decode(const platform::Json& value);
    /// The present fields under their keys; the resume-support flag always as
    /// "resumeSupportRPCAvailable". For a decoded document: the object it was decoded from, with the
    /// fields that changed since replaced (or removed when now absent).
    platform::Json encode() const;
    /// The object this document was decoded from; null for a document built in code.
    const platform::Json* sourceDocument() const;

    std::optional<std::string> host;
    std::optional<std::string> displayName;
    std::optional<std::string> platform;
    /// Version of the daemon's command-line program.
    std::optional<std::string> peltoCliVersion;
    std::optional<std::string> homeDir;
    std::optional<std::string> peltoHomeDir;
    /// The daemon answers the resume-support remote call.
    std::optional<bool> resumeSupportRPCAvailable;
    std::optional<CLIAvailability> cliAvailability;
    std::optional<std::int64_t> mcpPort;

    /// Compares the nine fields; where a document was decoded from plays no part.
    friend bool operator==(const MachineMetadata& a, const MachineMetadata& b);

private:
    platform::Json encodeFields() const;

    std::shared_ptr<const SourceDocument> source_;
};

void to_json(platform::Json& j, const MachineMetadata& v);
void from_json(const platform::Json& j, MachineMetadata& v);

} // namespace zentrova::kit

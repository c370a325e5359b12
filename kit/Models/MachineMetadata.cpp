/*
 * Decodes and encodes a machine's metadata without losing what else its JSON object held. decode()
 * fills the fields and then keeps the source object together with a baseline encoding of those
 * fields. encode() compares the current fields with that baseline and merges only the differences
 * into the source. A document built in code has no source, so its fields alone are written.
 */
#include "kit/Models/MachineMetadata.hpp"

#include "kit/Models/RecordFields.hpp"
#include "kit/Models/SourceDocument.hpp"

#include <array>
#include <string_view>
#include <tuple>

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

namespace {

constexpr std::string_view resumeFlagKey = "resumeSupportRPCAvailable";
constexpr std::string_view nestedResumeKey = "resumeSupport";

// The keys that encode() hands to the merge. They must match what encodeFields() writes, so a new
// field belongs in both. The nested resume key is absent because encode() updates it separately.
constexpr std::array<std::string_view, 9> documentKeys = {
    "host",         "displayName", "platform",        "peltoCliVersion", "homeDir",
    "peltoHomeDir", resumeFlagKey, "cliAvailability", "mcpPort"};

// The flag inside "resumeSupport": {"rpcAvailable": bool}. Any other shape counts as no flag.
std::optional<bool> nestedResumeFlag(const Json& j) {
    const Json* nested = json::tolerantObject(j, nestedResumeKey);
    return nested != nullptr ? json::tolerantBool(*nested, "rpcAvailable") : std::nullopt;
}

} // namespace

// Leaves `source_` null, so encode() on such a document returns just its present fields.
MachineMetadata::MachineMetadata(std::optional<std::string> host_, std::optional<std::string> displayName_,
                                 std::optional<std::string> platform_,
                                 std::optional<std::string> peltoCliVersion_,
                                 std::optional<std::string> homeDir_,
                                 std::optional<std::string> peltoHomeDir_,
                                 std::optional<bool> resumeSupportRPCAvailable_,
                                 std::optional<CLIAvailability> cliAvailability_,
                                 std::optional<std::int64_t> mcpPort_)
    : host(std::move(host_))
    , displayName(std::move(displayName_))
    , platform(std::move(platform_))
    , peltoCliVersion(std::move(peltoCliVersion_))
    , homeDir(std::move(homeDir_))
    , peltoHomeDir(std::move(peltoHomeDir_))
    , resumeSupportRPCAvailable(resumeSupportRPCAvailable_)
    , cliAvailability(std::move(cliAvailability_))
    , mcpPort(mcpPort_) {}

MachineMetadata MachineMetadata::decode(const Json& j) {
    json::requireObject(j, "machine metadata");
    MachineMetadata m;
    m.host = json::optionalString(j, "host");
    m.displayName = json::optionalString(j, "displayName");
    m.platform = json::optionalString(j, "platform");
    m.peltoCliVersion = json::optionalString(j, "peltoCliVersion");
    m.homeDir = json::optionalString(j, "homeDir");
    m.peltoHomeDir = json::optionalString(j, "peltoHomeDir");
    m.cliAvailability = optionalRecord<CLIAvailability>(j, "cliAvailability");
    m.mcpPort = records::optionalInt(j, "mcpPort");
    // Daemons have written the flag in two forms; the nested one wins when both are there.
    auto nested = nestedResumeFlag(j);
    // The test is for presence, not for true: a nested false beside a flat true gives false.
    m.resumeSupportRPCAvailable = nested ? nested : json::tolerantBool(j, resumeFlagKey);
    // Must come after all the fields are set, since encodeFields() supplies the baseline for later
    // comparisons; a field read after this would look changed. Copies of the document share this
    // one immutable source.
    m.source_ = std::make_shared<const SourceDocument>(j, m.encodeFields());
    return m;
}

Json MachineMetadata::encodeFields() const {
    Json j = Json::object();
    putOptional(j, "host", host);
    putOptional(j, "displayName", displayName);
    putOptional(j, "platform", platform);
    putOptional(j, "peltoCliVersion", peltoCliVersion);
    putOptional(j, "homeDir", homeDir);
    putOptional(j, "peltoHomeDir", peltoHomeDir);
    // The key is copied into a std::string because a string_view doesn't promise a terminating
    // NUL; the temporary lives until the call returns.
    putOptional(j, std::string(resumeFlagKey).c_str(), resumeSupportRPCAvailable);
    putOptional(j, "cliAvailability", cliAvailability);
    putOptional(j, "mcpPort", mcpPort);
    return j;
}

Json MachineMetadata::encode() const {
    Json current = encodeFields();
    if (!source_)
        return current;
    // With a source of {"host":"a","x":1} and `host` set to "b", this gives {"host":"b","x":1}.
    Json out = source_->merged(current, documentKeys);
    // A changed flag must also reach the nested form, which readers prefer over the flat key.
    if (source_->changed(current, resumeFlagKey))
        if (auto nested = out.find(nestedResumeKey); nested != out.end() && nested->is_object()) {
            // Without this step, a flag decoded from a nested false and then set to true would be
            // written as a flat true beside the old nested false, and the next decode would read
            // false again. Only a nested object that is already there is updated; none is added.
            if (resumeSupportRPCAvailable)
                (*nested)["rpcAvailable"] = *resumeSupportRPCAvailable;
            else
                nested->erase("rpcAvailable");
        }
    return out;
}

const Json* MachineMetadata::sourceDocument() const {
    // The pointer is borrowed from the shared source, so don't keep it longer than the document.
    return source_ ? &source_->stored() : nullptr;
}

bool operator==(const MachineMetadata& a, const MachineMetadata& b) {
    // Ties references, so no field is copied. As `source_` is left out, two equal documents may
    // still encode differently.
    auto fields = [](const MachineMetadata& m) {
        return std::tie(m.host, m.displayName, m.platform, m.peltoCliVersion, m.homeDir, m.peltoHomeDir,
                        m.resumeSupportRPCAvailable, m.cliAvailability, m.mcpPort);
    };
    return fields(a) == fields(b);
}

void to_json(Json& j, const MachineMetadata& v) {
    j = v.encode();
}

void from_json(const Json& j, MachineMetadata& v) {
    v = MachineMetadata::decode(j);
}

} // namespace zentrova::kit

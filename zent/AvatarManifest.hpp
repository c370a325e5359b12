#pragma once
// The avatar character's manifest ("manifest.json"): its states, each state's loop, enter and exit
// clips and each clip's renditions, with the rules a usable character keeps and the choice of a file
// to play. Read once, then an immutable value.

#include "platform/Error.hpp"
#include "platform/WireEnum.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {
class ZVBundle;
}

namespace zentrova::zent {

enum class AvatarClipKind { loop, enter, exit };

inline constexpr auto avatarClipKindNames = platform::makeWireTable<AvatarClipKind>(
    std::pair{AvatarClipKind::loop, "loop"}, std::pair{AvatarClipKind::enter, "enter"},
    std::pair{AvatarClipKind::exit, "exit"});

struct AvatarClipFile {
    std::string name;
    std::string codec;
    std::string tag;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytes = 0;
    std::string sha256;

    std::size_t hash() const;
    friend bool operator==(const AvatarClipFile&, const AvatarClipFile&) = default;
};

struct AvatarManifestClip {
    AvatarClipKind kind = AvatarClipKind::loop;
    std::string stateID;
    std::int64_t frames = 0;
    double duration = 0;
    std::vector<AvatarClipFile> files;

    /// The square rendition of `codec` at least `minPixels` wide and smallest among those, else the
    /// widest square one of the codec; the first in file order among equals; none without a square
    /// rendition of the codec.
    std::optional<AvatarClipFile> playableFile(std::string_view codec, std::int64_t minPixels) const;
    std::size_t hash() const;
    friend bool operator==(const AvatarManifestClip&, const AvatarManifestClip&) = default;
};

struct AvatarManifestState {
    std::string id;
    bool isBase = false;
    double fps = 0;
    std::string junctionPNG;
    std::map<AvatarClipKind, AvatarManifestClip> clips;

    const AvatarManifestClip* clip(AvatarClipKind kind) const;
    std::size_t hash() const;
    friend bool operator==(const AvatarManifestState&, const AvatarManifestState&) = default;
};

class AvatarManifestError : public Error {
public:
    enum class Kind { unreadableManifest, invalid };

    static AvatarManifestError unreadableManifest(std::string underlying);
    static AvatarManifestError invalid(std::string message);

    Kind kind;
    /// The reader's description, or the broken rule's message.
    std::string detail;

    friend bool operator==(const AvatarManifestError& a, const AvatarManifestError& b) {
        return a.kind == b.kind && a.detail == b.detail;
    }

private:
    AvatarManifestError(Kind kind, std::string detail);
};

struct AvatarManifest {
    std::string character;
    std::string baseState;
    std::vector<double> backgroundRGB;
    std::vector<AvatarManifestState> states;

    /// The folder "Avatars/<character>" of `bundle` when it holds "manifest.json".
    static std::optional<std::filesystem::path> directory(std::string_view character,
                                                          const domain::ZVBundle& bundle);
    /// The character's validated manifest from `bundle`; none for a missing folder or any failure.
    static std::optional<AvatarManifest> load(std::string_view character, const domain::ZVBundle& bundle);
    /// "manifest.json" of `folder`, decoded and validated. Throws AvatarManifestError: unreadable for
    /// a missing or unreadable file, malformed JSON, a missing or ill-typed key, or a "size" of fewer
    /// than two numbers; invalid for a broken rule.
    static AvatarManifest load(const std::filesystem::path& folder);
    /// Decodes without validating; throws platform::JsonError.
    static AvatarManifest decode(std::string_view data);
    /// Throws AvatarManifestError::invalid with the first broken rule's message.
    void validate() const;

    const AvatarManifestState* state(std::string_view id) const;
    const AvatarManifestState* base() const;
    const AvatarManifestClip* clip(AvatarClipKind kind, std::string_view stateID) const;
    std::vector<std::string> stateIDs() const;
    std::optional<std::string> junctionPNG(std::string_view stateID) const;

    std::size_t hash() const;
    friend bool operator==(const AvatarManifest&, const AvatarManifest&) = default;
};

} // namespace zentrova::zent

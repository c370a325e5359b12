/*
 * Turns a character's manifest.json into an AvatarManifest and answers lookups on it. Loading
 * locates the folder in the bundle, reads the text, decodes it and then validates it. Decoding
 * checks that keys exist and have the right types, while validation checks rules that span states,
 * clips and files. Failures in reading or decoding leave the folder loader as an
 * unreadable-manifest error and broken rules as an invalid one; the bundle loader reduces both to
 * an empty result. Lookups return pointers into the manifest, so it must outlive them and stay
 * unchanged meanwhile.
 */
#include "zent/AvatarManifest.hpp"

#include "domain/Localization/ZVBundle.hpp"
#include "platform/HashMix.hpp"
#include "platform/Json.hpp"

#include <fstream>
#include <sstream>

namespace zentrova::zent {

using platform::Json;
namespace json = platform::json;

namespace {

// The returned reference points into the given object, which must stay alive while the result is
// used.
const Json& avatarRequired(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        throw platform::JsonError(platform::JsonError::Code::missingKey, key, std::string("missing ") + key);
    return *it;
}

std::string avatarString(const Json& object, const char* key) {
    const Json& value = avatarRequired(object, key);
    if (!value.is_string())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "",
                                  std::string(key) + " is not a string");
    return value.get<std::string>();
}

// Takes the value itself rather than an object and key, so it can also check array elements; the
// second argument only names the value in the message. A number not held as an integer is refused,
// not rounded.
std::int64_t avatarInteger(const Json& value, const std::string& what) {
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    throw platform::JsonError(platform::JsonError::Code::wrongType, "", what + " is not an integer");
}

// Accepts integers too, so a frame rate written as 24 reads as 24.0.
double avatarNumber(const Json& object, const char* key) {
    const Json& value = avatarRequired(object, key);
    if (!value.is_number())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "",
                                  std::string(key) + " is not a number");
    return value.get<double>();
}

bool avatarBool(const Json& object, const char* key) {
    const Json& value = avatarRequired(object, key);
    if (!value.is_boolean())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "",
                                  std::string(key) + " is not a boolean");
    return value.get<bool>();
}

// Hands back the reference it was given, so a check can be wrapped around a lookup inside a larger
// expression.
const Json& avatarObject(const Json& value, const std::string& what) {
    if (!value.is_object())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "", what + " is not an object");
    return value;
}

// The name comes from the key in the enclosing "files" object, not from a field of the entry.
AvatarClipFile avatarFile(const std::string& name, const Json& j) {
    avatarObject(j, "file " + name);
    AvatarClipFile file;
    file.name = name;
    file.codec = avatarString(j, "codec");
    file.tag = avatarString(j, "tag");
    const Json& size = avatarRequired(j, "size");
    // Fewer than two numbers leave no width and height: the manifest is unreadable.
    if (!size.is_array() || size.size() < 2)
        throw platform::JsonError(platform::JsonError::Code::wrongType, "",
                                  "size of " + name + " holds fewer than two numbers");
    // Checks the elements past the second as well, though only two are kept: [512, 512, 3] gives
    // 512 by 512, while [512, 512, "x"] is refused. The two reads below rely on this check.
    for (const auto& element : size)
        avatarInteger(element, "size of " + name);
    file.width = size[0].get<std::int64_t>();
    file.height = size[1].get<std::int64_t>();
    file.bytes = avatarInteger(avatarRequired(j, "bytes"), "bytes");
    file.sha256 = avatarString(j, "sha256");
    return file;
}

// Kind and state id are passed down from the enclosing state, since the clip's own JSON is not
// read for them.
AvatarManifestClip avatarClip(AvatarClipKind kind, const std::string& stateID, const Json& j) {
    avatarObject(j, "clip");
    AvatarManifestClip clip;
    clip.kind = kind;
    clip.stateID = stateID;
    clip.frames = avatarInteger(avatarRequired(j, "frames"), "frames");
    clip.duration = avatarNumber(j, "duration_s");
    // Files are stored in the iteration order of the JSON object, and playableFile breaks ties by
    // that order.
    for (const auto& [name, file] : avatarObject(avatarRequired(j, "files"), "files").items())
        clip.files.push_back(avatarFile(name, file));
    return clip;
}

AvatarManifestState avatarState(const Json& j) {
    avatarObject(j, "state");
    AvatarManifestState state;
    state.id = avatarString(j, "state");
    state.isBase = avatarBool(j, "is_base");
    state.fps = avatarNumber(j, "fps");
    state.junctionPNG = avatarString(avatarObject(avatarRequired(j, "junction_png"), "junction_png"), "file");
    // A clip whose key is absent is simply left out here, and validate decides later whether the
    // state may lack it. A key that is present must hold a well-formed clip, so null throws.
    for (auto kind : {AvatarClipKind::loop, AvatarClipKind::enter, AvatarClipKind::exit}) {
        const std::string key(avatarClipKindNames.name(kind));
        if (auto it = j.find(key); it != j.end())
            state.clips.emplace(kind, avatarClip(kind, state.id, *it));
    }
    return state;
}

} // namespace

// The base class is initialised first and reads the description while it is still intact; only the
// last member initialiser moves it away.
AvatarManifestError::AvatarManifestError(Kind k, std::string d)
    : Error(std::string(k == Kind::invalid ? "invalid avatar manifest: " : "unreadable avatar manifest: ") +
            d)
    , kind(k)
    , detail(std::move(d)) {}

AvatarManifestError AvatarManifestError::unreadableManifest(std::string underlying) {
    return AvatarManifestError(Kind::unreadableManifest, std::move(underlying));
}

AvatarManifestError AvatarManifestError::invalid(std::string message) {
    return AvatarManifestError(Kind::invalid, std::move(message));
}

// Covers the same fields as the defaulted equality, so equal files hash alike. A field added to
// the struct should be added here too.
std::size_t AvatarClipFile::hash() const {
    return platform::hashFields(name, codec, tag, width, height, bytes, sha256);
}

// One pass tracks two candidates: the smallest square file that is big enough, and the widest
// square file as a fallback. With widths 256, 512 and 1024, a minimum of 300 picks 512 and a
// minimum of 2000 picks 1024. The strict comparisons keep the earlier file when widths are equal.
std::optional<AvatarClipFile> AvatarManifestClip::playableFile(std::string_view codec,
                                                               std::int64_t minPixels) const {
    const AvatarClipFile* smallestLarge = nullptr;
    const AvatarClipFile* largest = nullptr;
    for (const auto& file : files) {
        // Squareness is tested here as well because a manifest that was only decoded may still
        // hold other shapes.
        if (file.codec != codec || file.width != file.height)
            continue;
        if (file.width >= minPixels && (!smallestLarge || file.width < smallestLarge->width))
            smallestLarge = &file;
        if (!largest || file.width > largest->width)
            largest = &file;
    }
    if (smallestLarge)
        return *smallestLarge;
    if (largest)
        return *largest;
    return std::nullopt;
}

std::size_t AvatarManifestClip::hash() const {
    return platform::hashFields(static_cast<int>(kind), stateID, frames, duration, files);
}

// Null means the state has no clip of this kind. The pointer refers into the map and dies with the
// state.
const AvatarManifestClip* AvatarManifestState::clip(AvatarClipKind kind) const {
    auto it = clips.find(kind);
    return it == clips.end() ? nullptr : &it->second;
}

// Folds the map in entry by entry. A std::map iterates in key order, so equal states feed the hash
// in the same sequence.
std::size_t AvatarManifestState::hash() const {
    std::size_t seed = platform::hashFields(id, isBase, fps, junctionPNG, clips.size());
    for (const auto& [kind, clip] : clips) {
        platform::hashMix(seed, static_cast<std::size_t>(kind));
        platform::hashMixValue(seed, clip);
    }
    return seed;
}

std::optional<std::filesystem::path> AvatarManifest::directory(std::string_view character,
                                                               const domain::ZVBundle& bundle) {
    auto folder = bundle.path() / "Avatars" / std::string(character);
    // With the error code overload, a failing file check counts as "not there" instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(folder / "manifest.json", error))
        return std::nullopt;
    return folder;
}

// A caller cannot tell a missing character from a broken one here; the folder overload reports the
// reason.
std::optional<AvatarManifest> AvatarManifest::load(std::string_view character,
                                                   const domain::ZVBundle& bundle) {
    auto folder = directory(character, bundle);
    if (!folder)
        return std::nullopt;
    try {
        return load(*folder);
    } catch (const AvatarManifestError&) {
        return std::nullopt;
    }
}

AvatarManifest AvatarManifest::load(const std::filesystem::path& folder) {
    AvatarManifest manifest;
    try {
        std::ifstream in(folder / "manifest.json", std::ios::binary);
        if (!in)
            throw AvatarManifestError::unreadableManifest("cannot read " +
                                                          (folder / "manifest.json").string());
        std::ostringstream text;
        text << in.rdbuf();
        manifest = decode(text.str());
    } catch (const AvatarManifestError&) {
        // Keeps the "cannot read" error as thrown instead of letting the general handler below
        // convert it.
        throw;
    } catch (const std::exception& e) {
        throw AvatarManifestError::unreadableManifest(e.what());
    }
    // Reached only after a complete decode, so a broken rule is reported with kind invalid, never
    // as unreadable.
    manifest.validate();
    return manifest;
}

AvatarManifest AvatarManifest::decode(std::string_view data) {
    const Json root = json::parse(data);
    avatarObject(root, "manifest");
    AvatarManifest manifest;
    manifest.character = avatarString(root, "character");
    manifest.baseState = avatarString(root, "base_state");
    const Json& rgb = avatarRequired(root, "background_rgb");
    if (!rgb.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "", "background_rgb is not an array");
    // The number of components is not checked, so code that indexes the colour must check its size
    // first.
    for (const auto& component : rgb) {
        if (!component.is_number())
            throw platform::JsonError(platform::JsonError::Code::wrongType, "",
                                      "background_rgb holds a value that is not a number");
        manifest.backgroundRGB.push_back(component.get<double>());
    }
    const Json& states = avatarRequired(root, "states");
    if (!states.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "", "states is not an array");
    // An empty array passes here and is rejected by validate.
    for (const auto& state : states)
        manifest.states.push_back(avatarState(state));
    return manifest;
}

void AvatarManifest::validate() const {
    if (states.empty())
        throw AvatarManifestError::invalid("no states");
    std::size_t bases = 0;
    const AvatarManifestState* marked = nullptr;
    for (const auto& s : states)
        if (s.isBase) {
            ++bases;
            marked = &s;
        }
    // Exactly one marked state also guarantees that the pointer read just below is not null.
    if (bases != 1)
        throw AvatarManifestError::invalid("expected 1 base state, found " + std::to_string(bases));
    // Once this holds, base() finds a state.
    if (marked->id != baseState)
        throw AvatarManifestError::invalid("is_base state " + marked->id + " != base_state " + baseState);
    for (const auto& s : states) {
        if (!s.clip(AvatarClipKind::loop))
            throw AvatarManifestError::invalid("state " + s.id + ": no loop clip");
        // The base state needs only its loop, because routes never enter or exit it. Enter and
        // exit clips it does have still go through the file checks below.
        if (!s.isBase && (!s.clip(AvatarClipKind::enter) || !s.clip(AvatarClipKind::exit)))
            throw AvatarManifestError::invalid("non-base state " + s.id + ": missing enter/exit");
        for (const auto& [kind, clip] : s.clips) {
            const std::string where = s.id + "." + std::string(avatarClipKindNames.name(kind));
            if (clip.files.empty())
                throw AvatarManifestError::invalid(where + ": no files");
            // A single file that is not square rejects the whole manifest, even if other
            // renditions would be playable.
            for (const auto& file : clip.files)
                if (file.width != file.height)
                    throw AvatarManifestError::invalid(where + ": " + file.name + " is not square");
        }
    }
}

// Linear search; if two states share an id, the first one wins.
const AvatarManifestState* AvatarManifest::state(std::string_view id) const {
    for (const auto& s : states)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Null when a manifest was decoded without validation and names a base state it does not contain.
const AvatarManifestState* AvatarManifest::base() const {
    return state(baseState);
}

const AvatarManifestClip* AvatarManifest::clip(AvatarClipKind kind, std::string_view stateID) const {
    const auto* s = state(stateID);
    return s ? s->clip(kind) : nullptr;
}

std::vector<std::string> AvatarManifest::stateIDs() const {
    std::vector<std::string> ids;
    for (const auto& s : states)
        ids.push_back(s.id);
    return ids;
}

// An empty result means the state is unknown, not that it lacks an image.
std::optional<std::string> AvatarManifest::junctionPNG(std::string_view stateID) const {
    const auto* s = state(stateID);
    if (!s)
        return std::nullopt;
    return s->junctionPNG;
}

std::size_t AvatarManifest::hash() const {
    return platform::hashFields(character, baseState, backgroundRGB, states);
}

} // namespace zentrova::zent

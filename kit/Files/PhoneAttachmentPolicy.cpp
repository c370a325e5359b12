/*
 * Decides whether a picked file may join a message and whether its image has to become a JPEG
 * first. The check goes from the session's capability through the counts to size and type, and the
 * first rejection found is returned; an empty result means accepted. The image helpers weigh the
 * extension of the name together with the leading bytes, since the two can disagree. Nothing is
 * stored, so the caller supplies the current counts.
 */
#include "kit/Files/PhoneAttachmentPolicy.hpp"

#include "kit/Files/TerminalAttachmentRules.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>

namespace zentrova::kit {

namespace {

constexpr std::array<std::string_view, 10> imageExtensions{"png",  "jpg",  "jpeg", "gif", "webp",
                                                           "heic", "heif", "bmp",  "tif", "tiff"};
constexpr std::array<std::string_view, 2> heicExtensions{"heic", "heif"};
// Has no HEIC entries because needsJPEGConversion settles those before it looks here.
constexpr std::array<std::string_view, 8> rasterExtensions{"jpg",  "jpeg", "png", "gif",
                                                           "webp", "bmp",  "tif", "tiff"};
constexpr std::array<std::string_view, 8> heifBrands{"heic", "heix", "hevc", "hevx",
                                                     "heim", "heis", "mif1", "msf1"};

// The comparison is exact, so a value must have the letter case of the list entries.
template <std::size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The size is compared first, so data shorter than the signature is never read past its end.
bool startsWith(platform::ByteView data, std::initializer_list<std::uint8_t> signature) {
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

} // namespace

std::optional<PhoneAttachmentRejection> PhoneAttachmentPolicy::check(std::string_view name, std::int64_t size,
                                                                     int existingCount,
                                                                     const PhoneFileCapability& capability,
                                                                     int existingImageCount) {
    using K = PhoneAttachmentRejection::Kind;
    if (capability.kind == PhoneFileCapability::Kind::unavailable)
        return PhoneAttachmentRejection::unavailable(capability.reason);
    // Counts the files already attached, without this one: with 9 the file becomes the tenth, with
    // 10 it is refused.
    if (existingCount > 9)
        return PhoneAttachmentRejection::of(K::tooMany);
    // Only zentFiles sessions have these tighter image limits. With 3 images already there a
    // fourth still passes, and an image that passes goes on to the general rules below.
    if (capability.kind == PhoneFileCapability::Kind::zentFiles && isImageName(name)) {
        if (existingImageCount > 3)
            return PhoneAttachmentRejection::of(K::tooManyImages);
        // 8388608 is 8 × 1024 × 1024, the 8 MB named in the rejection; exactly that size is
        // allowed.
        if (size > 8388608)
            return PhoneAttachmentRejection::tooBig(8);
    }
    const auto rejection = TerminalAttachmentRules::check(name, size);
    if (!rejection)
        return std::nullopt;
    switch (rejection->code) {
    case TerminalAttachmentRejection::Code::tooBig:
        return PhoneAttachmentRejection::tooBig(25);
    case TerminalAttachmentRejection::Code::unsupportedType:
        return PhoneAttachmentRejection::of(K::unsupportedType);
    case TerminalAttachmentRejection::Code::tooMany:
        return PhoneAttachmentRejection::of(K::tooMany);
    case TerminalAttachmentRejection::Code::empty:
        return PhoneAttachmentRejection::of(K::empty);
    }
    return std::nullopt;
}

bool PhoneAttachmentPolicy::isImageName(std::string_view name) {
    return holds(imageExtensions, TerminalAttachmentRules::fileExtension(name));
}

bool PhoneAttachmentPolicy::isHEICName(std::string_view name) {
    return holds(heicExtensions, TerminalAttachmentRules::fileExtension(name));
}

std::string PhoneAttachmentPolicy::jpegName(std::string_view name) {
    if (!isHEICName(name))
        return std::string(name);
    // The last dot is the one that counts: "trip.v2.heic" becomes "trip.v2.jpg".
    const auto dot = name.rfind('.');
    std::string base(name.substr(0, dot));
    // Without this a name with nothing before the extension would end up as a bare ".jpg".
    if (base.empty() || base.ends_with('/'))
        base += "photo";
    return base + ".jpg";
}

// Reads the start of an ISO media file: bytes 4 to 7 must be "ftyp" and bytes 8 to 11 a listed
// brand, hence the minimum of 12. Compatible brands further on are not looked at.
bool PhoneAttachmentPolicy::looksLikeHEIC(platform::ByteView data) {
    if (data.size() < 12 || platform::textOf(data.subspan(4, 4)) != "ftyp")
        return false;
    return holds(heifBrands, platform::text::lossyUTF8(platform::textOf(data.subspan(8, 4))));
}

bool PhoneAttachmentPolicy::isPNGOrJPEG(platform::ByteView data) {
    return startsWith(data, {0x89, 0x50, 0x4E, 0x47}) || startsWith(data, {0xFF, 0xD8, 0xFF});
}

// Either sign of HEIC is enough, so HEIC data named "photo.jpg" is converted too.
bool PhoneAttachmentPolicy::needsJPEGConversion(std::string_view name, platform::ByteView data) {
    if (isHEICName(name) || looksLikeHEIC(data))
        return true;
    const auto ext = TerminalAttachmentRules::fileExtension(name);
    if (!holds(rasterExtensions, ext))
        return false;
    // The content outweighs the name here: PNG bytes in a file called "scan.bmp" are left as they
    // are.
    if (isPNGOrJPEG(data))
        return false;
    // What is left to convert is bmp, tif and tiff, and files named jpg, jpeg or png whose bytes
    // are neither format.
    return ext != "gif" && ext != "webp";
}

} // namespace zentrova::kit

/*
 * Speaks the client side of the RFB protocol, as used by VNC, without doing any network work
 * itself. Received bytes go through feed into buffer_, and step runs until the current phase lacks
 * data; a phase either returns false with the cursor unmoved, to start over on the next feed, or
 * consumes one complete item. Replies gather in output_ until the caller drains them. Once the
 * handshake is over, rectangles are decoded into a shared framebuffer, and a new update is
 * requested after each finished one. An exception while parsing leaves the client failed for good.
 */
#include "zentlive/RFBClient.hpp"

#include "platform/image/Jpeg.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace zentrova::zentlive {

namespace {

constexpr std::int32_t encRaw = 0;
constexpr std::int32_t encCopyRect = 1;
constexpr std::int32_t encTight = 7;
// The negative numbers are pseudo-encodings: announcing them tells the server what the client can
// handle besides pixel data, such as a change of desktop size.
constexpr std::int32_t encDesktopSize = -223;
constexpr std::int32_t encCursor = -239;
constexpr std::int32_t encExtendedDesktopSize = -308;
// Announced to the server but not accepted as a rectangle: one carrying this number ends in
// decodeRect's default case and throws.
constexpr std::int32_t encJpegQuality0 = -32;

// Requested once, in this order: the first ones are what the client prefers.
constexpr std::int32_t requestedEncodings[] = {
    encJpegQuality0, encTight, encCopyRect, encExtendedDesktopSize, encDesktopSize, encCursor, encRaw};

void putU16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Text as UTF-8 with invalid sequences replaced by U+FFFD.
std::string utf8Replacing(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t b = data[i];
        std::size_t len = 0;
        // The smallest code point that needs this length. It rejects overlong forms: C0 80 would
        // decode to 0, which is below 0x80.
        std::uint32_t min = 0;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            min = 0x10000;
        }
        // A length of 0 means a stray continuation byte or a lead byte from F8 up; a sequence cut
        // off by the end of the data is bad as well.
        bool ok = len != 0 && i + len <= size;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. E2 82 AC goes from 2 to 0x82 to 0x20AC.
        std::uint32_t cp = ok ? (b & (0x7F >> len)) : 0;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (data[i + k] & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(reinterpret_cast<const char*>(data + i), len);
            i += len;
        } else {
            // Only the offending byte is replaced and reading resumes right behind it, so C3 41
            // gives U+FFFD followed by "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::uint8_t clampByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

} // namespace

// Tight shortens a colour to three bytes for this one format. As stepServerInit accepts nothing
// but 32 bits per pixel, the other result is 4 for a connected server.
int RFBClient::ServerInfo::tpixelBytes() const {
    if (bitsPerPixel == 32 && depth == 24 && trueColor && redMax == 255 && greenMax == 255 && blueMax == 255)
        return 3;
    return bitsPerPixel / 8;
}

RFBClient::ClientError::ClientError(Code c, std::string t, std::int32_t e)
    : Error(t.empty() ? "remote framebuffer error" : "remote framebuffer error: " + t)
    , code(c)
    , text(std::move(t))
    , encoding(e) {}

// The clock is called at the start and end of every update without a check, so it must hold a
// function. Only differences are used, so its starting point does not matter.
RFBClient::RFBClient(std::function<std::uint64_t()> monotonicNanoseconds)
    : clock_(std::move(monotonicNanoseconds)) {}

RFBClient::~RFBClient() = default;

// No bounds check here: callers compare available() with the bytes they need first. RFB numbers
// are big-endian.
std::uint16_t RFBClient::u16(std::size_t offset) const {
    return static_cast<std::uint16_t>((buffer_[cursor_ + offset] << 8) | buffer_[cursor_ + offset + 1]);
}

std::uint32_t RFBClient::u32(std::size_t offset) const {
    const std::uint8_t* p = at(offset);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::size_t RFBClient::framebufferArea() const {
    if (!framebuffer_)
        return 0;
    return framebuffer_->withPixels(
        [](const std::uint8_t*, int w, int h) { return std::size_t(w) * std::size_t(h); });
}

// Grows but does not shrink, so `scratch_` can be longer than the current rectangle and users have
// to cut their spans to size. Growing discards the old contents.
void RFBClient::ensureScratch(std::size_t bytes) {
    if (scratch_.size() < bytes)
        scratch_.assign(bytes, 0);
}

void RFBClient::feed(std::span<const std::uint8_t> data) {
    if (phase_ == Phase::failed)
        throw ClientError::badData("client failed");
    stats_.bytesIn += static_cast<std::int64_t>(data.size());
    updateBytes_ += static_cast<std::int64_t>(data.size());
    // With everything consumed the buffer can be emptied without moving any bytes.
    if (cursor_ >= 1 && cursor_ == buffer_.size()) {
        buffer_.clear();
        cursor_ = 0;
    }
    // May reallocate, so pointers and spans into `buffer_` hold within one step and must not be
    // kept across feeds. An incomplete item is remembered by offset alone.
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    try {
        // One feed can complete several items, or none; the loop ends at the first that needs more
        // bytes.
        while (step()) {
        }
    } catch (...) {
        // Parsing cannot resume from a half-handled message. The callbacks run inside step, so an
        // exception from onUpdate or onResize ends the client in the same way.
        phase_ = Phase::failed;
        throw;
    }
    // Erasing moves the unread rest to the front, so it waits until enough consumed bytes have
    // piled up.
    if (cursor_ > compactAfter) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cursor_));
        cursor_ = 0;
    }
}

// Nothing here sends, so the caller has to drain after feed and after requestUpdateIfIdle, or the
// server waits for replies that stay queued.
std::vector<std::uint8_t> RFBClient::drainOutput() {
    std::vector<std::uint8_t> out;
    out.swap(output_);
    return out;
}

// Does nothing before the handshake is over or while a request is unanswered, so repeated calls
// queue no second request.
void RFBClient::requestUpdateIfIdle() {
    writeUpdateRequest(true);
}

bool RFBClient::step() {
    switch (phase_) {
    case Phase::banner:
        return stepBanner();
    case Phase::security:
        return stepSecurity();
    case Phase::securityResult:
        return stepSecurityResult();
    case Phase::serverInit:
        return stepServerInit();
    case Phase::running:
        return stepRunning();
    case Phase::failed:
        return false;
    }
    return false;
}

bool RFBClient::stepBanner() {
    if (available() < 12)
        return false;
    const std::string banner = utf8Replacing(at(0), 12);
    if (banner != "RFB 003.008\n" && banner != "RFB 003.007\n")
        throw ClientError(ClientError::Code::unsupportedVersion);
    // The minor version is kept because the two handshakes differ after the choice of security
    // type.
    minor_ = banner == "RFB 003.007\n" ? 7 : 8;
    cursor_ += 12;
    const std::string reply = "RFB 003.00" + std::to_string(minor_) + "\n";
    output_.insert(output_.end(), reply.begin(), reply.end());
    phase_ = Phase::security;
    return true;
}

bool RFBClient::stepSecurity() {
    if (available() < 1)
        return false;
    const std::size_t n = u8(0);
    // A count of zero is the server's refusal. The reason text that follows it in the protocol is
    // not read.
    if (n == 0)
        throw ClientError::securityFailed("refused");
    if (available() < n + 1)
        return false;
    // Type 1 is "None", no authentication, and the only one this client can do; its place in the
    // list does not matter.
    const bool none = std::find(at(1), at(1 + n), std::uint8_t{1}) != at(1 + n);
    if (!none)
        throw ClientError(ClientError::Code::securityNotOffered);
    cursor_ += n + 1;
    output_.push_back(1);
    if (minor_ == 7) {
        // Version 3.7 sends no result after "None", so the client's init byte follows at once.
        // With 3.8 stepSecurityResult sends it, after the result has arrived. The value 1 asks for
        // a shared session.
        output_.push_back(1);
        phase_ = Phase::serverInit;
    } else {
        phase_ = Phase::securityResult;
    }
    return true;
}

bool RFBClient::stepSecurityResult() {
    if (available() < 4)
        return false;
    const std::uint32_t result = u32(0);
    if (result != 0)
        throw ClientError::securityFailed("result " + std::to_string(result));
    cursor_ += 4;
    output_.push_back(1);
    phase_ = Phase::serverInit;
    return true;
}

bool RFBClient::stepServerInit() {
    if (available() < 24)
        return false;
    const std::size_t nameLength = u32(20);
    // Checked before waiting for the name, since a huge length would otherwise have the client
    // buffer input for as long as it came.
    if (nameLength > maxDesktopName)
        throw ClientError::badData("desktop name");
    if (available() < 24 + nameLength)
        return false;
    // The fixed part is 24 bytes: width, height, 16 bytes of pixel format, of which the last three
    // are padding, and the length of the name.
    ServerInfo info;
    info.width = u16(0);
    info.height = u16(2);
    info.bitsPerPixel = u8(4);
    info.depth = u8(5);
    info.bigEndian = u8(6) != 0;
    info.trueColor = u8(7) != 0;
    info.redMax = u16(8);
    info.greenMax = u16(10);
    info.blueMax = u16(12);
    info.redShift = u8(14);
    info.greenShift = u8(15);
    info.blueShift = u8(16);
    info.name = utf8Replacing(at(24), nameLength);
    cursor_ += 24 + nameLength;
    // The raw and cursor lengths count four bytes per pixel, so any other depth of pixel would
    // break the framing. The size is checked before a framebuffer of that size is allocated.
    if (!info.trueColor || info.bitsPerPixel != 32 || info.width == 0 || info.height == 0 ||
        info.width > LiveFramebuffer::maxDimension || info.height > LiveFramebuffer::maxDimension)
        throw ClientError(ClientError::Code::unsupportedFormat);
    framebuffer_ = std::make_shared<LiveFramebuffer>(info.width, info.height);
    server_ = std::move(info);
    phase_ = Phase::running;
    // The encodings go out first so that they apply to the first update. That request is not
    // incremental, because the new framebuffer has no picture yet. No pixel format is requested:
    // the server's own stays in force and rawRect converts it.
    writeSetEncodings();
    writeUpdateRequest(false);
    return true;
}

// The message type, a padding byte, the count and the encodings. Negative ones travel in two's
// complement: -223 is sent as FF FF FF 21.
void RFBClient::writeSetEncodings() {
    output_.push_back(2);
    output_.push_back(0);
    putU16(output_, std::size(requestedEncodings));
    for (std::int32_t enc : requestedEncodings)
        putU32(output_, static_cast<std::uint32_t>(enc));
}

void RFBClient::writeUpdateRequest(bool incremental) {
    // At most one request is outstanding; finishUpdate clears the flag. The size comes from
    // `server_`, so a request after a resize covers the new desktop.
    if (!server_ || outstandingRequest_)
        return;
    output_.push_back(3);
    output_.push_back(incremental ? 1 : 0);
    putU16(output_, 0);
    putU16(output_, 0);
    putU16(output_, static_cast<unsigned>(server_->width));
    putU16(output_, static_cast<unsigned>(server_->height));
    outstandingRequest_ = true;
}

bool RFBClient::stepRunning() {
    // Without pending rectangles the next byte is a message type; with them, the next bytes are a
    // rectangle header. Messages cannot interleave with the rectangles of an update.
    if (!pendingRects_) {
        if (available() < 1)
            return false;
        const std::uint8_t type = u8(0);
        switch (type) {
        case 0:
            if (available() < 4)
                return false;
            pendingRects_ = u16(2);
            cursor_ += 4;
            // Timing starts at the update's header, so the measured time includes any wait for
            // rectangles that arrive in later feeds.
            updateStartedAt_ = clock_();
            // An update without rectangles has to finish here, as the code that counts them down
            // is reached only through a rectangle.
            if (*pendingRects_ == 0)
                finishUpdate();
            return true;
        // The bell: a lone type byte, consumed without effect.
        case 2:
            cursor_ += 1;
            return true;
        // Clipboard text from the server is skipped, not passed on. It still has to arrive whole
        // first, so its length is limited.
        case 3: {
            if (available() < 8)
                return false;
            const std::size_t length = u32(4);
            if (length > maxCutText)
                throw ClientError(ClientError::Code::tooLarge);
            if (available() < 8 + length)
                return false;
            cursor_ += 8 + length;
            return true;
        }
        default:
            throw ClientError::badData("server message " + std::to_string(type));
        }
    }
    if (available() < 12)
        return false;
    const int x = u16(0);
    const int y = u16(2);
    const int w = u16(4);
    const int h = u16(6);
    // Read as signed so that pseudo-encodings compare equal: FF FF FF 21 becomes -223.
    const auto enc = static_cast<std::int32_t>(u32(8));
    // Both sides can be 65535, and their product overflows an int, hence the 64-bit arithmetic.
    const std::uint64_t area = std::uint64_t(w) * std::uint64_t(h);
    if (area > maxRectArea)
        throw ClientError(ClientError::Code::tooLarge);
    // A body that carries pixels of its own can never be larger than the desk it draws on; failing at
    // the header keeps the receive buffer, the inflated data and `scratch` within the framebuffer.
    if ((enc == encRaw || enc == encCursor || enc == encTight) && area > framebufferArea())
        throw ClientError(ClientError::Code::tooLarge);
    // The cursor still stands at the 12-byte header here. If the body is incomplete, the header is
    // read again on the next feed and the same rectangle is tried from the start.
    const auto consumed = decodeRect(x, y, w, h, enc, 12);
    if (!consumed)
        return false;
    cursor_ += 12 + *consumed;
    ++stats_.rects;
    if (--*pendingRects_ == 0)
        finishUpdate();
    return true;
}

void RFBClient::finishUpdate() {
    pendingRects_.reset();
    // Has to be cleared before the request at the end, which would otherwise return at once.
    outstandingRequest_ = false;
    ++stats_.updates;
    const double elapsed = static_cast<double>(clock_() - updateStartedAt_) / 1e9;
    stats_.decodeSeconds += elapsed;
    stats_.lastUpdateDecodeSeconds = elapsed;
    stats_.lastUpdateBytes = updateBytes_;
    updateBytes_ = static_cast<std::int64_t>(available());
    // The callback sees the finished picture before the next request is queued. If it calls
    // requestUpdateIfIdle itself, that request counts and the one below does nothing.
    if (onUpdate)
        onUpdate();
    writeUpdateRequest(true);
}

std::optional<std::size_t> RFBClient::decodeRect(int x, int y, int w, int h, std::int32_t enc,
                                                 std::size_t bodyOffset) {
    // Every case must establish that its whole body has arrived before it changes the picture, a
    // size or a stream, because an incomplete rectangle comes through here again. The result is
    // the length of the body.
    const std::size_t body = available() - bodyOffset;
    switch (enc) {
    case encExtendedDesktopSize: {
        if (body < 4)
            return std::nullopt;
        // A screen count, three bytes of padding and 16 bytes per screen: two screens make 36
        // bytes. The screen list is skipped; the new size comes from the rectangle's header.
        const std::size_t length = 4 + 16 * std::size_t{u8(bodyOffset)};
        if (body < length)
            return std::nullopt;
        applyResize(w, h);
        return length;
    }
    case encCursor: {
        // Four bytes per pixel plus a mask of one bit per pixel, with rows padded to whole bytes:
        // a 10 by 4 cursor takes 160 + 8 = 168 bytes. It is skipped, not drawn.
        const std::size_t length =
            std::size_t(w) * std::size_t(h) * 4 + std::size_t(h) * ((std::size_t(w) + 7) / 8);
        if (body < length)
            return std::nullopt;
        return length;
    }
    case encDesktopSize:
        applyResize(w, h);
        return 0;
    case encTight:
        return tightRect(x, y, w, h, bodyOffset);
    case encCopyRect: {
        if (body < 4)
            return std::nullopt;
        framebuffer_->copy(u16(bodyOffset), u16(bodyOffset + 2), {x, y, w, h});
        return 4;
    }
    case encRaw:
        return rawRect(x, y, w, h, bodyOffset);
    default:
        // The length of an unknown body cannot be told, so there is no way to find the next
        // rectangle.
        throw ClientError::badEncoding(enc);
    }
}

std::optional<std::size_t> RFBClient::rawRect(int x, int y, int w, int h, std::size_t bodyOffset) {
    const std::size_t length = std::size_t(w) * std::size_t(h) * 4;
    if (available() - bodyOffset < length)
        return std::nullopt;
    if (w == 0 || h == 0)
        return length;
    const ServerInfo& s = *server_;
    const std::span<const std::uint8_t> src(at(bodyOffset), length);
    const LiveFramebuffer::Rect rect{x, y, w, h};
    // This format already lies in memory as blue, green, red and a spare byte, so the pixels go to
    // the framebuffer unconverted.
    if (!s.bigEndian && s.redShift == 16 && s.greenShift == 8 && s.blueShift == 0 && s.redMax == 255 &&
        s.greenMax == 255 && s.blueMax == 255) {
        framebuffer_->putBGRX(rect, src);
        return length;
    }
    auto channel = [](std::uint32_t pixel, int shift, int max) -> std::uint8_t {
        // The shift is a byte from the server, and shifting a 32-bit value by 32 or more is
        // undefined in C++.
        if (shift >= 32)
            return 0;
        const std::uint32_t value = (pixel >> shift) & static_cast<std::uint32_t>(max);
        // Stretches a channel to 0..255 and avoids dividing by a maximum of 0. With a maximum of
        // 31, the value 16 becomes 16 * 255 / 31 = 131.
        const std::uint32_t divisor = max <= 1 ? 1 : static_cast<std::uint32_t>(max);
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(std::uint64_t{value} * 255 / divisor, 255));
    };
    ensureScratch(length);
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        const std::uint8_t* p = src.data() + i * 4;
        const std::uint32_t pixel = s.bigEndian ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                                      (std::uint32_t{p[2]} << 8) | p[3]
                                                : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                                                      (std::uint32_t{p[1]} << 8) | p[0];
        std::uint8_t* d = scratch_.data() + i * 4;
        d[0] = channel(pixel, s.blueShift, s.blueMax);
        d[1] = channel(pixel, s.greenShift, s.greenMax);
        d[2] = channel(pixel, s.redShift, s.redMax);
        d[3] = 0;
    }
    framebuffer_->putBGRX(rect, std::span<const std::uint8_t>(scratch_.data(), length));
    return length;
}

std::optional<RFBClient::Compact> RFBClient::compactLength(std::size_t offset) const {
    if (available() < offset + 1)
        return std::nullopt;
    // Seven bits per byte, lowest first, with the top bit announcing another byte: AC 02 is 44 + 2
    // * 128 = 300. The third byte gives all eight bits, so the largest length is 4194303.
    std::size_t value = u8(offset) & 0x7F;
    if ((u8(offset) & 0x80) == 0)
        return Compact{value, 1};
    if (available() < offset + 2)
        return std::nullopt;
    value |= std::size_t{u8(offset + 1) & 0x7Fu} << 7;
    if ((u8(offset + 1) & 0x80) == 0)
        return Compact{value, 2};
    if (available() < offset + 3)
        return std::nullopt;
    value |= std::size_t{u8(offset + 2)} << 14;
    return Compact{value, 3};
}

// Bit i resets stream i: flags of 5 reset streams 0 and 2. Inflaters keep their history between
// rectangles, so a reset has to happen exactly where the server made it.
void RFBClient::resetStreams(std::uint8_t flags) {
    for (std::size_t i = 0; i < inflaters_.size(); ++i)
        if ((flags >> i) & 1)
            inflaters_[i].reset();
}

std::optional<std::size_t> RFBClient::tightRect(int x, int y, int w, int h, std::size_t bodyOffset) {
    const std::size_t body = available() - bodyOffset;
    if (body < 1)
        return std::nullopt;
    // The low four bits are stream resets, the high four the kind: 8 is a solid fill, 9 a JPEG,
    // and below 8 basic compression. For the basic kind 0x51 means stream 1, a filter byte to
    // follow, and stream 0 reset first.
    const std::uint8_t cc = u8(bodyOffset);
    const int type = cc >> 4;
    const std::size_t tp = static_cast<std::size_t>(server_->tpixelBytes());
    const LiveFramebuffer::Rect rect{x, y, w, h};

    if (type == 8) {
        if (body < 1 + tp)
            return std::nullopt;
        resetStreams(cc & 0x0F);
        // Only a 3-byte colour is read; a 4-byte one belongs to a format the basic mode cannot paint
        // either, and paints black.
        if (tp == 3)
            framebuffer_->fill(rect, u8(bodyOffset + 3), u8(bodyOffset + 2), u8(bodyOffset + 1));
        else
            framebuffer_->fill(rect, 0, 0, 0);
        return 1 + tp;
    }
    if (type == 9) {
        const auto length = compactLength(bodyOffset + 1);
        if (!length)
            return std::nullopt;
        const std::size_t total = 1 + length->size + length->value;
        if (body < total)
            return std::nullopt;
        resetStreams(cc & 0x0F);
        decodeJPEG({at(bodyOffset + 1 + length->size), length->value}, x, y, w, h);
        return total;
    }
    if (type > 9)
        throw ClientError::badData("tight control");

    // Counts the body bytes taken so far, from bodyOffset on; at the end it is the length
    // returned.
    std::size_t pos = 1;
    int filter = 0;
    if (cc & 0x40) {
        if (body < 2)
            return std::nullopt;
        filter = u8(bodyOffset + 1);
        pos = 2;
        if (filter > 2)
            throw ClientError::badData("tight filter");
    }
    int paletteSize = 0;
    std::size_t paletteAt = 0;
    if (filter == 1) {
        if (body < pos + 1)
            return std::nullopt;
        // The count is sent less one, so a byte of 0 means one colour and 255 means 256. The
        // palette is therefore not empty when this filter is used.
        paletteSize = u8(bodyOffset + pos) + 1;
        ++pos;
        paletteAt = pos;
        pos += std::size_t(paletteSize) * tp;
        if (body < pos)
            return std::nullopt;
    }
    // Bytes per row before compression: a colour per pixel, or with a palette one index byte per
    // pixel, or one bit for two colours. At 10 pixels wide that is 30, 10 or 2 bytes.
    std::size_t rowSize = tp * std::size_t(w);
    if (filter == 1)
        rowSize = paletteSize == 2 ? (std::size_t(w) + 7) / 8 : std::size_t(w);
    const std::size_t len = rowSize * std::size_t(h);
    std::span<const std::uint8_t> data;
    std::span<const std::uint8_t> compressed;
    // Data this short is sent uncompressed and without a length field: three pixels of three bytes
    // are 9 raw bytes, four are 12 and go through zlib.
    if (len < 12) {
        if (body < pos + len)
            return std::nullopt;
        data = {at(bodyOffset + pos), len};
        pos += len;
    } else {
        const auto length = compactLength(bodyOffset + pos);
        if (!length)
            return std::nullopt;
        pos += length->size;
        if (body < pos + length->value)
            return std::nullopt;
        compressed = {at(bodyOffset + pos), length->value};
        pos += length->value;
    }
    // The whole rectangle is known to be present from here on. Touching the streams any earlier
    // would reset or inflate twice when an incomplete rectangle is retried, and spoil the history
    // for later ones.
    resetStreams(cc & 0x0F);
    if (len >= 12) {
        if (inflated_.size() < len)
            inflated_.resize(len);
        try {
            // Runs even for rectangles that will be clipped, as later data on the same stream
            // refers back to this data.
            inflaters_[type & 3].inflate(compressed, std::span<std::uint8_t>(inflated_.data(), len));
        } catch (LiveInflater::InflateError) {
            throw ClientError::badData("tight zlib");
        }
        data = {inflated_.data(), len};
    }
    // Has to come before the palette span, which counts three bytes per colour.
    if (tp != 3)
        throw ClientError(ClientError::Code::unsupportedFormat);
    const std::span<const std::uint8_t> palette =
        filter == 1 ? std::span<const std::uint8_t>(at(bodyOffset + paletteAt), std::size_t(paletteSize) * 3)
                    : std::span<const std::uint8_t>();
    if (w > 0 && h > 0) {
        // Painting is a plain conversion, as quick as the copy it would need afterwards; a rectangle
        // wholly inside the frame is painted in place, a clipped one through `scratch`.
        const bool painted = framebuffer_->paintInPlace(rect, [&](std::uint8_t* first, std::size_t stride) {
            paintTight(data, palette, paletteSize, filter, w, h, first, stride);
        });
        if (!painted) {
            const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
            ensureScratch(bytes);
            paintTight(data, palette, paletteSize, filter, w, h, scratch_.data(), std::size_t(w) * 4);
            framebuffer_->putBGRX(rect, std::span<const std::uint8_t>(scratch_.data(), bytes));
        }
    }
    return pos;
}

// Nothing is checked here: the caller provides exactly the row bytes that the filter implies, and
// room for h rows at `stride`. Bytes between the end of a row and the next stride are left alone.
void RFBClient::paintTight(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> palette,
                           int paletteSize, int filter, int w, int h, std::uint8_t* out, std::size_t stride) {
    // Colours as whole BGRX words (fourth byte 0), so each pixel is one store.
    auto word = [](const std::uint8_t* rgb) {
        // Built as bytes and copied, so the order in memory is blue, green, red, 0 whatever the
        // host's byte order.
        const std::uint8_t px[4] = {rgb[2], rgb[1], rgb[0], 0};
        std::uint32_t v;
        std::memcpy(&v, px, 4);
        return v;
    };
    if (filter == 0) {
        for (int row = 0; row < h; ++row) {
            const std::uint8_t* __restrict src = raw.data() + std::size_t(row) * std::size_t(w) * 3;
            std::uint8_t* __restrict dst = out + std::size_t(row) * stride;
            // Shared by both loops: at 10 pixels wide the first takes two groups of four and the
            // second the last two pixels.
            int col = 0;
            // Four pixels at a time: 12 bytes red, green, blue in, 16 bytes BGRX out.
            for (; std::endian::native == std::endian::little && col + 4 <= w;
                 col += 4, src += 12, dst += 16) {
                // Three words cover exactly the 12 bytes of the group, so nothing past the end of
                // the data is read. If the data starts 01 02 03 04, a is 0x04030201 and p0 becomes
                // 0x00010203, stored as 03 02 01 00.
                std::uint32_t a, b, c;
                std::memcpy(&a, src, 4);
                std::memcpy(&b, src + 4, 4);
                std::memcpy(&c, src + 8, 4);
                // Little-endian words: a = r0 g0 b0 r1, b = g1 b1 r2 g2, c = b2 r3 g3 b3.
                const std::uint32_t p0 = ((a & 0xFF) << 16) | (a & 0xFF00) | ((a >> 16) & 0xFF);
                const std::uint32_t p1 = ((a >> 8) & 0xFF0000) | ((b & 0xFF) << 8) | ((b >> 8) & 0xFF);
                const std::uint32_t p2 = (b & 0xFF0000) | ((b >> 16) & 0xFF00) | (c & 0xFF);
                const std::uint32_t p3 = (c >> 24) | ((c >> 8) & 0xFF00) | ((c & 0xFF00) << 8);
                std::memcpy(dst, &p0, 4);
                std::memcpy(dst + 4, &p1, 4);
                std::memcpy(dst + 8, &p2, 4);
                std::memcpy(dst + 12, &p3, 4);
            }
            for (; col < w; ++col, src += 3, dst += 4) {
                const std::uint32_t v = word(src);
                std::memcpy(dst, &v, 4);
            }
        }
        return;
    }
    if (filter == 1) {
        // Has 256 entries whatever the palette's size, so any index byte stays inside the table.
        std::array<std::uint32_t, 256> colours{};
        for (int i = 0; i < paletteSize; ++i)
            colours[static_cast<std::size_t>(i)] = word(palette.data() + std::size_t(i) * 3);
        if (paletteSize == 2) {
            const std::size_t rowBytes = (std::size_t(w) + 7) / 8;
            for (int row = 0; row < h; ++row) {
                const std::uint8_t* bits = raw.data() + std::size_t(row) * rowBytes;
                std::uint8_t* dst = out + std::size_t(row) * stride;
                int col = 0;
                // Eight pixels of each whole byte at a time.
                for (; col + 8 <= w; col += 8) {
                    const unsigned byte = bits[col / 8];
                    std::uint32_t eight[8];
                    // The highest bit is the leftmost pixel: 0xA0 gives colours 1, 0, 1, 0, 0, 0,
                    // 0, 0.
                    for (int k = 0; k < 8; ++k)
                        eight[k] = colours[(byte >> (7 - k)) & 1];
                    std::memcpy(dst + std::size_t(col) * 4, eight, sizeof eight);
                }
                // What is left of a width that is no multiple of eight; the unused low bits of the
                // last byte are padding.
                for (; col < w; ++col) {
                    const int bit = (bits[col / 8] >> (7 - col % 8)) & 1;
                    std::memcpy(dst + std::size_t(col) * 4, &colours[static_cast<std::size_t>(bit)], 4);
                }
            }
            return;
        }
        // An index past the palette is taken as its last colour.
        for (int i = paletteSize; i < 256; ++i)
            colours[static_cast<std::size_t>(i)] = colours[static_cast<std::size_t>(paletteSize - 1)];
        for (int row = 0; row < h; ++row) {
            const std::uint8_t* src = raw.data() + std::size_t(row) * std::size_t(w);
            std::uint8_t* dst = out + std::size_t(row) * stride;
            for (int col = 0; col < w; ++col)
                std::memcpy(dst + std::size_t(col) * 4, &colours[src[col]], 4);
        }
        return;
    }
    // Gradient: each channel is predicted from its left, upper and upper-left neighbours, read back
    // from the pixels already painted (bytes blue, green, red).
    for (int row = 0; row < h; ++row) {
        std::uint8_t* line = out + std::size_t(row) * stride;
        // Neighbours outside the rectangle count as 0, even where the frame has pixels, so the
        // first row and column do not depend on the old picture.
        const std::uint8_t* above = row > 0 ? line - stride : nullptr;
        for (int col = 0; col < w; ++col) {
            const std::size_t i = std::size_t(row) * std::size_t(w) + std::size_t(col);
            std::uint8_t* px = line + std::size_t(col) * 4;
            for (int c = 0; c < 3; ++c) {
                const int slot = 2 - c; // red, green, blue in the data; blue, green, red in the picture
                const int left = col > 0 ? px[slot - 4] : 0;
                const int up = above ? above[std::size_t(col) * 4 + slot] : 0;
                const int upLeft = above && col > 0 ? above[std::size_t(col - 1) * 4 + slot] : 0;
                // The prediction is clamped but the sum below wraps: left 200, up 100 and
                // upper-left 20 give 280, clamped to 255, and a data byte of 3 then gives 258 &
                // 255 = 2.
                const int prediction = clampByte(left + up - upLeft);
                px[slot] = static_cast<std::uint8_t>((raw[i * 3 + c] + prediction) & 0xFF);
            }
            px[3] = 0;
        }
    }
}

void RFBClient::decodeJPEG(std::span<const std::uint8_t> data, int x, int y, int w, int h) {
    // Made for the first JPEG rectangle and kept for the later ones.
    if (!jpeg_) {
        try {
            jpeg_ = std::make_unique<platform::image::JpegDecoder>();
        } catch (const platform::image::ImageError&) {
            throw ClientError::badData("tight jpeg context");
        }
    }
    const platform::image::ImageSize size{w, h};
    try {
        // The header is read first: an image that claims another size is refused before any pixel
        // (and any buffer of its size) exists.
        if (w == 0 || h == 0 || jpeg_->readSize(data) != size)
            throw ClientError::badData("tight jpeg");
        // Decoded straight into the frame when it lies wholly inside; the decoder writes BGRX rows at
        // the frame's stride, so no copy follows.
        const bool decoded =
            framebuffer_->paintInPlace({x, y, w, h}, [&](std::uint8_t* first, std::size_t stride) {
                jpeg_->decodeBGRX(data, size, first, stride);
            });
        if (decoded)
            return;
        // The rectangle is clipped by the frame's edge: it is decoded whole into `scratch_`, and
        // putBGRX at the end transfers it.
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
        ensureScratch(bytes);
        jpeg_->decodeBGRX(data, size, std::span<std::uint8_t>(scratch_.data(), bytes));
    } catch (const platform::image::ImageError&) {
        throw ClientError::badData("tight jpeg");
    }
    framebuffer_->putBGRX({x, y, w, h},
                          std::span<const std::uint8_t>(scratch_.data(), std::size_t(w) * h * 4));
}

void RFBClient::applyResize(int w, int h) {
    // A size out of range is ignored without an error, and the stream goes on at the old size.
    if (!framebuffer_ || w < 1 || h < 1 || w > LiveFramebuffer::maxDimension ||
        h > LiveFramebuffer::maxDimension)
        return;
    // The framebuffer and `server_` both have the new size before the callback runs, so code
    // called from it sees them agree.
    framebuffer_->resize(w, h);
    server_->width = w;
    server_->height = h;
    if (onResize)
        onResize(w, h);
}

} // namespace zentrova::zentlive

// Decoding the live desk's picture: 60 full-screen changes or more of a 1920 × 1080 desk as the real
// RFB server (Xtigervnc, testing/DeskServer) sends them in Tight rectangles, recorded when the bench
// starts: the fixture painter (testing/deskpainter) paints a photo-like top half (JPEG) and a
// two-colour text-like bottom half (zlib) that change every frame, while an RFB client talks to the
// server over its loopback port. The recording is fed to a fresh client in 64 KiB pieces. The anchor
// is the libraries alone on the same rectangles: their zlib data through plain zlib inflate (header
// skipped, the streams continued and reset where the server says) and their JPEG data through the
// platform's TurboJPEG decoder. Figures are frames per second; ours should keep at least 75 % of the
// anchor's rate and 30 frames per second.

#include "BenchTiming.hpp"
#include "platform/image/Jpeg.hpp"
#include "testing/DeskPainter.hpp"
#include "testing/DeskServer.hpp"
#include "zentlive/RFBClient.hpp"

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zentrova::zentlive::RFBClient;

constexpr int deskWidth = 1920;
constexpr int deskHeight = 1080;
constexpr int frames = 60;
constexpr std::size_t piece = 64 * 1024;

/// One compressed body of the recording, in stream order.
struct Body {
    bool jpeg = false;
    int stream = 0;           // zlib: the stream number
    unsigned resets = 0;      // the streams the server reset before this rectangle
    std::size_t inflated = 0; // zlib: the bytes it inflates to
    int w = 0, h = 0;         // jpeg: the rectangle
    Bytes data;
};

struct Recorded {
    Bytes stream; // handshake and every update, as the server sent them
    std::int64_t updates = 0;
    std::vector<Body> bodies;
};

/// Talks to the server on its port with a real client until `done` says so, keeping every byte.
class DeskRecorder {
public:
    explicit DeskRecorder(int port)
        : client_([] { return std::uint64_t{0}; }) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot reach the desk server");
    }
    ~DeskRecorder() { ::close(fd_); }

    /// Reads until the client has applied `updates` updates and the server was quiet for 10 ms (so the
    /// server's later lossless refresh of JPEG areas is mostly not part of the recording).
    void pumpUntil(std::int64_t updates) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd_, POLLIN, 0};
            const int ready = ::poll(&entry, 1, 10);
            if (ready == 0 && client_.stats().updates >= updates)
                return;
            if (ready <= 0)
                continue;
            std::uint8_t buffer[65536];
            const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0)
                throw std::runtime_error("the desk server closed the connection");
            bytes_.insert(bytes_.end(), buffer, buffer + got);
            client_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
            const Bytes out = client_.drainOutput();
            if (!out.empty() &&
                ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
                throw std::runtime_error("cannot write to the desk server");
        }
        throw std::runtime_error("the desk server sent no update in time");
    }
    std::int64_t updates() const { return client_.stats().updates; }
    Bytes take() { return std::move(bytes_); }

private:
    int fd_ = -1;
    RFBClient client_;
    Bytes bytes_;
};

/// A reader of the recording that finds each Tight body, for the anchor.
class RecordingReader {
public:
    explicit RecordingReader(const Bytes& s)
        : s_(s) {}

    std::vector<Body> bodies() {
        std::vector<Body> out;
        at_ = 12;                  // version
        at_ += 1 + s_[at_];        // security types
        at_ += 4;                  // security result
        at_ += 24 + u32(at_ + 20); // ServerInit and the desk's name
        while (at_ < s_.size()) {
            const int type = s_[at_];
            if (type == 2) { // Bell
                at_ += 1;
            } else if (type == 3) { // ServerCutText
                at_ += 8 + u32(at_ + 4);
            } else if (type == 0) {
                const unsigned rects = u16(at_ + 2);
                at_ += 4;
                for (unsigned i = 0; i < rects && at_ < s_.size(); ++i)
                    rect(out);
            } else {
                throw std::runtime_error("recording: server message " + std::to_string(type));
            }
        }
        return out;
    }

private:
    const Bytes& s_;
    std::size_t at_ = 0;

    unsigned u16(std::size_t i) const { return (unsigned{s_[i]} << 8) | s_[i + 1]; }
    std::size_t u32(std::size_t i) const {
        return (std::size_t{s_[i]} << 24) | (std::size_t{s_[i + 1]} << 16) | (std::size_t{s_[i + 2]} << 8) |
               s_[i + 3];
    }
    std::size_t compact() {
        std::size_t value = s_[at_] & 0x7F;
        if (s_[at_++] & 0x80) {
            value |= std::size_t{s_[at_] & 0x7Fu} << 7;
            if (s_[at_++] & 0x80)
                value |= std::size_t{s_[at_++]} << 14;
        }
        return value;
    }

    void rect(std::vector<Body>& out) {
        const int w = static_cast<int>(u16(at_ + 4)), h = static_cast<int>(u16(at_ + 6));
        const auto encoding = static_cast<std::int32_t>(static_cast<std::uint32_t>(u32(at_ + 8)));
        at_ += 12;
        const std::size_t area = std::size_t(w) * std::size_t(h);
        switch (encoding) {
        case 0:
            at_ += area * 4;
            return; // Raw
        case 1:
            at_ += 4;
            return; // CopyRect
        case -223:
            return; // DesktopSize
        case -239:
            at_ += area * 4 + std::size_t(h) * ((w + 7) / 8);
            return; // Cursor
        case -308:
            at_ += 4 + 16 * std::size_t(s_[at_]);
            return; // ExtendedDesktopSize
        case 7:
            break;
        default:
            throw std::runtime_error("recording: encoding " + std::to_string(encoding));
        }
        const std::uint8_t cc = s_[at_++];
        const int type = cc >> 4;
        Body body;
        body.resets = cc & 0x0F;
        if (type == 8) { // fill
            at_ += 3;
            if (body.resets)
                out.push_back(std::move(body));
            return;
        }
        if (type == 9) {
            const std::size_t n = compact();
            body.jpeg = true;
            body.w = w;
            body.h = h;
            body.data.assign(s_.begin() + static_cast<std::ptrdiff_t>(at_),
                             s_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
            at_ += n;
            out.push_back(std::move(body));
            return;
        }
        int filter = 0, colours = 0;
        if (cc & 0x40)
            filter = s_[at_++];
        if (filter == 1) {
            colours = s_[at_++] + 1;
            at_ += std::size_t(colours) * 3;
        }
        std::size_t row = std::size_t(w) * 3;
        if (filter == 1)
            row = colours == 2 ? (std::size_t(w) + 7) / 8 : std::size_t(w);
        const std::size_t length = row * std::size_t(h);
        if (length < 12) {
            at_ += length;
            if (body.resets)
                out.push_back(std::move(body));
            return;
        }
        const std::size_t n = compact();
        body.stream = type & 3;
        body.inflated = length;
        body.data.assign(s_.begin() + static_cast<std::ptrdiff_t>(at_),
                         s_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        out.push_back(std::move(body));
    }
};

Recorded record() {
    zentrova::testing::DeskServer server(deskWidth, deskHeight);
    zentrova::testing::DeskPainter painter(server.display());
    DeskRecorder recorder(server.port());
    painter.command("fill 0 0 1920 1080 f5faf5");
    recorder.pumpUntil(1);
    const std::int64_t first = recorder.updates();
    for (int f = 0; f < frames; ++f) {
        // A photo-like half and a text-like half, both different in every frame.
        painter.command("noise 0 0 1920 540 " + std::to_string(f + 1));
        char ink[16];
        std::snprintf(ink, sizeof ink, "%02x%02x%02x", 20 + f, 30, 40 + 2 * f);
        painter.command("two 0 540 1920 540 fafaf5 " + std::string(ink));
        recorder.pumpUntil(recorder.updates() + 1);
    }
    Recorded r;
    r.updates = recorder.updates();
    if (r.updates - first < frames)
        throw std::runtime_error("fewer updates than frames");
    r.stream = recorder.take();
    r.bodies = RecordingReader(r.stream).bodies();
    return r;
}

volatile std::uint64_t sink = 0;

void decodeOurs(const Recorded& r) {
    RFBClient client([] { return std::uint64_t{0}; });
    for (std::size_t at = 0; at < r.stream.size(); at += piece) {
        const std::size_t n = std::min(piece, r.stream.size() - at);
        client.feed(std::span<const std::uint8_t>(r.stream.data() + at, n));
        client.drainOutput();
    }
    if (client.stats().updates != r.updates)
        std::fprintf(stderr, "decoded %lld updates, expected %lld\n",
                     static_cast<long long>(client.stats().updates), static_cast<long long>(r.updates));
    sink = sink + client.framebuffer()->pixel(0, 0).b;
}

void decodeAnchor(const Recorded& r) {
    std::array<z_stream, 4> inflaters{};
    std::array<bool, 4> started{};
    for (auto& z : inflaters)
        inflateInit2(&z, -MAX_WBITS);
    Bytes out(std::size_t(deskWidth) * deskHeight * 4);
    zentrova::platform::image::JpegDecoder jpeg;
    for (const Body& body : r.bodies) {
        for (int i = 0; i < 4; ++i)
            if (body.resets & (1u << i)) {
                inflateReset(&inflaters[i]);
                started[i] = false;
            }
        if (body.jpeg) {
            jpeg.decodeBGRX(body.data, {body.w, body.h}, out);
            continue;
        }
        if (body.data.empty())
            continue;
        z_stream& z = inflaters[body.stream];
        const std::size_t skip = started[body.stream] ? 0 : 2;
        started[body.stream] = true;
        z.next_in = const_cast<Bytef*>(body.data.data() + skip);
        z.avail_in = static_cast<uInt>(body.data.size() - skip);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(body.inflated);
        inflate(&z, Z_NO_FLUSH);
    }
    for (auto& z : inflaters)
        inflateEnd(&z);
    sink = sink + out[0];
}

} // namespace

int main() {
    const Recorded r = record();
    const double ours = zentrova::bench::timed(3, 3, [&] { decodeOurs(r); });
    const double anchor = zentrova::bench::timed(3, 3, [&] { decodeAnchor(r); });
    // Frames are the painted full-screen changes; the recording holds a few more updates than that
    // (the first screen, changes the server split), so the rate is if anything understated.
    const double oursFps = frames / (ours / 1000);
    const double anchorFps = frames / (anchor / 1000);
    std::size_t jpegs = 0;
    for (const auto& body : r.bodies)
        jpegs += body.jpeg ? 1 : 0;
    std::printf("Live desk decode, %lld updates of %d x %d from the real server, %zu bytes in 64 KiB pieces, "
                "%zu JPEG and %zu zlib bodies\n",
                static_cast<long long>(r.updates), deskWidth, deskHeight, r.stream.size(), jpegs,
                r.bodies.size() - jpegs);
    std::printf("%-28s %10s %12s %12s\n", "case", "fps", "anchor fps", "x anchor");
    std::printf("%-28s %10.1f %12.1f %12.2f\n", "tight jpeg and zlib", oursFps, anchorFps,
                oursFps / anchorFps);
    std::printf("budget: at least 0.75 x anchor and 30 fps\n");
    return 0;
}

// Decoding the live desk's picture: 60 full-screen changes of a 1920 × 1080 desk in Tight rectangles
// (a photo-like JPEG top half, a text-like bottom half in zlib tiles over the four streams), fed to
// the RFB client in 64 KiB pieces. The anchor is the libraries alone on the same rectangles: their
// zlib data through plain zlib inflate (header skipped, the streams continued) and their JPEG data
// through the platform's TurboJPEG decoder. Figures are frames per second; ours should keep at least
// 75 % of the anchor's rate and 30 frames per second.

#include "BenchTiming.hpp"
#include "domain/ZentLive/RFBClient.hpp"
#include "platform/image/Jpeg.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zentrova::domain::RFBClient;

constexpr int deskWidth = 1920;
constexpr int deskHeight = 1080;
constexpr int frames = 60;
constexpr int tileWidth = 480;
constexpr int tileHeight = 135;
constexpr std::size_t piece = 64 * 1024;

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}

void putCompact(Bytes& b, std::size_t n) {
    b.push_back(static_cast<std::uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
    if (n > 0x7F) {
        b.push_back(static_cast<std::uint8_t>(((n >> 7) & 0x7F) | (n > 0x3FFF ? 0x80 : 0)));
        if (n > 0x3FFF)
            b.push_back(static_cast<std::uint8_t>(n >> 14));
    }
}

void putRect(Bytes& b, int x, int y, int w, int h, std::int32_t enc) {
    put16(b, static_cast<unsigned>(x));
    put16(b, static_cast<unsigned>(y));
    put16(b, static_cast<unsigned>(w));
    put16(b, static_cast<unsigned>(h));
    put32(b, static_cast<std::uint32_t>(enc));
}

struct Recorded {
    Bytes stream;                                  // handshake and every update, as the server sends them
    std::vector<std::pair<int, Bytes>> zlibChunks; // (stream number, bytes) in order
    std::vector<std::size_t> zlibSizes;            // inflated size of each chunk
    std::vector<Bytes> jpegs;
};

Recorded record() {
    Recorded r;
    Bytes& s = r.stream;
    const char banner[] = "RFB 003.008\n";
    s.insert(s.end(), banner, banner + 12);
    s.insert(s.end(), {1, 1, 0, 0, 0, 0});
    put16(s, deskWidth);
    put16(s, deskHeight);
    s.insert(s.end(), {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});
    put32(s, 4);
    s.insert(s.end(), {'d', 'e', 's', 'k'});

    std::array<z_stream, 4> deflaters{};
    for (auto& z : deflaters)
        deflateInit(&z, 6);
    std::uint32_t noise = 1;
    Bytes photo(std::size_t(deskWidth) * (deskHeight / 2) * 4);
    Bytes tile(std::size_t(tileWidth) * tileHeight * 3);
    for (int f = 0; f < frames; ++f) {
        const int tilesAcross = deskWidth / tileWidth;
        const int tilesDown = (deskHeight / 2) / tileHeight;
        put16(s, 0);
        put16(s, static_cast<unsigned>(1 + tilesAcross * tilesDown));
        // A gradient with noise, moving each frame.
        for (int y = 0; y < deskHeight / 2; ++y)
            for (int x = 0; x < deskWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                std::uint8_t* p = &photo[(std::size_t(y) * deskWidth + x) * 4];
                p[0] = static_cast<std::uint8_t>(x / 8 + f * 3 + (noise >> 29));
                p[1] = static_cast<std::uint8_t>(y / 3 + (noise >> 28));
                p[2] = static_cast<std::uint8_t>((x + y) / 12 + f);
            }
        r.jpegs.push_back(zentrova::platform::image::encodeJpegBGRX(photo, {deskWidth, deskHeight / 2}, 40));
        putRect(s, 0, 0, deskWidth, deskHeight / 2, 7);
        s.push_back(0x90);
        putCompact(s, r.jpegs.back().size());
        s.insert(s.end(), r.jpegs.back().begin(), r.jpegs.back().end());
        int index = 0;
        for (int ty = 0; ty < tilesDown; ++ty)
            for (int tx = 0; tx < tilesAcross; ++tx, ++index) {
                // Text-like rows: runs of a few colours that shift with the frame.
                for (int y = 0; y < tileHeight; ++y)
                    for (int x = 0; x < tileWidth; ++x) {
                        const bool ink = ((x + f * 7 + index) / 5 + y / 3) % 7 == 0 && y % 16 < 12;
                        std::uint8_t* p = &tile[(std::size_t(y) * tileWidth + x) * 3];
                        p[0] = ink ? 20 : 250;
                        p[1] = ink ? 30 : 250;
                        p[2] = ink ? static_cast<std::uint8_t>(40 + index) : 245;
                    }
                const int streamNumber = index & 3;
                z_stream& z = deflaters[streamNumber];
                Bytes out(tile.size() + 1024);
                z.next_in = tile.data();
                z.avail_in = static_cast<uInt>(tile.size());
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, Z_SYNC_FLUSH);
                out.resize(out.size() - z.avail_out);
                putRect(s, tx * tileWidth, deskHeight / 2 + ty * tileHeight, tileWidth, tileHeight, 7);
                s.push_back(static_cast<std::uint8_t>(streamNumber << 4));
                putCompact(s, out.size());
                s.insert(s.end(), out.begin(), out.end());
                r.zlibChunks.emplace_back(streamNumber, std::move(out));
                r.zlibSizes.push_back(tile.size());
            }
    }
    for (auto& z : deflaters)
        deflateEnd(&z);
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
    if (client.stats().updates != frames)
        std::fprintf(stderr, "decoded %lld updates, expected %d\n",
                     static_cast<long long>(client.stats().updates), frames);
    sink = sink + client.framebuffer()->pixel(0, 0).b;
}

void decodeAnchor(const Recorded& r) {
    std::array<z_stream, 4> inflaters{};
    std::array<bool, 4> started{};
    for (auto& z : inflaters)
        inflateInit2(&z, -MAX_WBITS);
    Bytes out(std::size_t(deskWidth) * deskHeight * 4);
    zentrova::platform::image::JpegDecoder jpeg;
    std::size_t chunk = 0;
    const std::size_t perFrame = r.zlibChunks.size() / frames;
    for (int f = 0; f < frames; ++f) {
        jpeg.decodeBGRX(r.jpegs[f], {deskWidth, deskHeight / 2}, out);
        for (std::size_t i = 0; i < perFrame; ++i, ++chunk) {
            const auto& [number, data] = r.zlibChunks[chunk];
            z_stream& z = inflaters[number];
            const std::size_t skip = started[number] ? 0 : 2;
            started[number] = true;
            z.next_in = const_cast<Bytef*>(data.data() + skip);
            z.avail_in = static_cast<uInt>(data.size() - skip);
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(r.zlibSizes[chunk]);
            inflate(&z, Z_NO_FLUSH);
        }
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
    const double oursFps = frames / (ours / 1000);
    const double anchorFps = frames / (anchor / 1000);
    std::printf("Live desk decode, %d frames of %d x %d, %zu bytes in 64 KiB pieces\n", frames, deskWidth,
                deskHeight, r.stream.size());
    std::printf("%-28s %10s %12s %12s\n", "case", "fps", "anchor fps", "x anchor");
    std::printf("%-28s %10.1f %12.1f %12.2f\n", "tight jpeg and zlib", oursFps, anchorFps,
                oursFps / anchorFps);
    std::printf("budget: at least 0.75 x anchor and 30 fps\n");
    return 0;
}

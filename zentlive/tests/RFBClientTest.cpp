#include "zentlive/RFBClient.hpp"

#include "platform/image/Jpeg.hpp"

#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using Bytes = std::vector<std::uint8_t>;
using Code = RFBClient::ClientError::Code;

namespace {

void rfbPut16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void rfbPut32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}

Bytes rfbCat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes rfbText(const std::string& s) {
    return {s.begin(), s.end()};
}

struct RFBTestFormat {
    int bpp = 32, depth = 24;
    bool bigEndian = false, trueColor = true;
    int redMax = 255, greenMax = 255, blueMax = 255;
    int redShift = 16, greenShift = 8, blueShift = 0;
};

Bytes rfbServerInit(int w, int h, const RFBTestFormat& f = {}, const std::string& name = "desk") {
    Bytes b;
    rfbPut16(b, static_cast<unsigned>(w));
    rfbPut16(b, static_cast<unsigned>(h));
    b.push_back(static_cast<std::uint8_t>(f.bpp));
    b.push_back(static_cast<std::uint8_t>(f.depth));
    b.push_back(f.bigEndian ? 1 : 0);
    b.push_back(f.trueColor ? 1 : 0);
    rfbPut16(b, static_cast<unsigned>(f.redMax));
    rfbPut16(b, static_cast<unsigned>(f.greenMax));
    rfbPut16(b, static_cast<unsigned>(f.blueMax));
    b.push_back(static_cast<std::uint8_t>(f.redShift));
    b.push_back(static_cast<std::uint8_t>(f.greenShift));
    b.push_back(static_cast<std::uint8_t>(f.blueShift));
    b.insert(b.end(), 3, 0);
    rfbPut32(b, static_cast<std::uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// Version 3.8, security None accepted, then ServerInit.
Bytes rfbHandshake(int w, int h, const RFBTestFormat& f = {}) {
    return rfbCat({rfbText("RFB 003.008\n"), {1, 1}, {0, 0, 0, 0}, rfbServerInit(w, h, f)});
}

Bytes rfbUpdate(unsigned rects) {
    Bytes b{0, 0};
    rfbPut16(b, rects);
    return b;
}

Bytes rfbRect(int x, int y, int w, int h, std::int32_t enc) {
    Bytes b;
    rfbPut16(b, static_cast<unsigned>(x));
    rfbPut16(b, static_cast<unsigned>(y));
    rfbPut16(b, static_cast<unsigned>(w));
    rfbPut16(b, static_cast<unsigned>(h));
    rfbPut32(b, static_cast<std::uint32_t>(enc));
    return b;
}

Bytes rfbCompact(std::size_t n) {
    Bytes b{static_cast<std::uint8_t>(n & 0x7F)};
    if (n > 0x7F) {
        b[0] |= 0x80;
        b.push_back(static_cast<std::uint8_t>((n >> 7) & 0x7F));
        if (n > 0x3FFF) {
            b[1] |= 0x80;
            b.push_back(static_cast<std::uint8_t>(n >> 14));
        }
    }
    return b;
}

// One Tight zlib stream as the server keeps it: flushed after every rectangle, never finished.
class RFBTestZlibStream {
public:
    RFBTestZlibStream() { deflateInit(&z_, 6); }
    ~RFBTestZlibStream() { deflateEnd(&z_); }
    Bytes chunk(const Bytes& data) {
        Bytes out(data.size() + 128);
        z_.next_in = const_cast<Bytef*>(data.data());
        z_.avail_in = static_cast<uInt>(data.size());
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(out.size());
        deflate(&z_, Z_SYNC_FLUSH);
        out.resize(out.size() - z_.avail_out);
        return out;
    }

private:
    z_stream z_{};
};

// Basic-mode data: uncompressed below 12 bytes, else compact length and the stream's next chunk.
Bytes rfbTightData(const Bytes& data, RFBTestZlibStream* stream) {
    if (data.size() < 12)
        return data;
    const Bytes z = stream->chunk(data);
    return rfbCat({rfbCompact(z.size()), z});
}

struct RFBTestClient {
    std::uint64_t now = 0;
    RFBClient client{[this] { return now += 1000000; }};
    int updates = 0;
    std::vector<std::pair<int, int>> resizes;
    RFBTestClient() {
        client.onUpdate = [this] { ++updates; };
        client.onResize = [this](int w, int h) { resizes.emplace_back(w, h); };
    }
    std::optional<RFBClient::ClientError> feed(const Bytes& b) {
        try {
            client.feed(b);
        } catch (const RFBClient::ClientError& e) {
            return e;
        }
        return std::nullopt;
    }
    void ready(int w, int h, const RFBTestFormat& f = {}) {
        ASSERT_EQ(feed(rfbHandshake(w, h, f)), std::nullopt);
        client.drainOutput();
    }
    LiveFramebuffer::Pixel px(int x, int y) const { return client.framebuffer()->pixel(x, y); }
};

Bytes rfbUpdateRequest(bool incremental, int w, int h) {
    Bytes b{3, static_cast<std::uint8_t>(incremental ? 1 : 0), 0, 0, 0, 0};
    rfbPut16(b, static_cast<unsigned>(w));
    rfbPut16(b, static_cast<unsigned>(h));
    return b;
}

using Px = LiveFramebuffer::Pixel;

} // namespace

TEST(RFBClientTest, HandshakeTable) {
    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
        std::optional<RFBClient::ClientError> error;
        Bytes output;
        RFBClient::Phase phase;
    };
    const Bytes v8 = rfbText("RFB 003.008\n");
    const Bytes v7 = rfbText("RFB 003.007\n");
    const Case cases[] = {
        {"banner in three pieces",
         {rfbText("RFB "), rfbText("003."), rfbText("008\n")},
         {},
         v8,
         RFBClient::Phase::security},
        {"version 3.3",
         {rfbText("RFB 003.003\n")},
         RFBClient::ClientError(Code::unsupportedVersion),
         {},
         RFBClient::Phase::failed},
        {"version 3.889",
         {rfbText("RFB 003.889\n")},
         RFBClient::ClientError(Code::unsupportedVersion),
         {},
         RFBClient::Phase::failed},
        {"3.7 sends None and ClientInit together",
         {v7, {1, 1}},
         {},
         rfbCat({v7, {1, 1}}),
         RFBClient::Phase::serverInit},
        {"empty list is a refusal",
         {v8, {0}},
         RFBClient::ClientError::securityFailed("refused"),
         v8,
         RFBClient::Phase::failed},
        {"password only",
         {v8, {1, 2}},
         RFBClient::ClientError(Code::securityNotOffered),
         v8,
         RFBClient::Phase::failed},
        {"list [2, 1] selects None",
         {v8, {2, 2, 1}},
         {},
         rfbCat({v8, {1}}),
         RFBClient::Phase::securityResult},
        {"security result 1",
         {v8, {1, 1}, {0, 0, 0, 1}},
         RFBClient::ClientError::securityFailed("result 1"),
         rfbCat({v8, {1}}),
         RFBClient::Phase::failed},
        {"security result 0",
         {v8, {1, 1}, {0, 0, 0, 0}},
         {},
         rfbCat({v8, {1, 1}}),
         RFBClient::Phase::serverInit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RFBTestClient t;
        std::optional<RFBClient::ClientError> error;
        for (std::size_t i = 0; i < c.pieces.size() && !error; ++i) {
            error = t.feed(c.pieces[i]);
            if (i + 1 < c.pieces.size() && std::string(c.name) == "banner in three pieces") {
                EXPECT_TRUE(t.client.drainOutput().empty()) << "answered before the banner was whole";
            }
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(t.client.drainOutput(), c.output);
        EXPECT_EQ(t.client.phase(), c.phase);
    }
}

TEST(RFBClientTest, ServerInitIsCheckedAndAnsweredWithEncodingsAndAFullRequest) {
    RFBTestClient t;
    ASSERT_EQ(t.feed(rfbHandshake(1920, 1080)), std::nullopt);
    Bytes expected = rfbText("RFB 003.008\n");
    expected.insert(expected.end(), {1, 1});
    const Bytes setEncodings = {2,    0,    0,    7,    0xFF, 0xFF, 0xFF, 0xE0, 0,    0,    0,
                                7,    0,    0,    0,    1,    0xFF, 0xFF, 0xFE, 0xCC, 0xFF, 0xFF,
                                0xFF, 0x21, 0xFF, 0xFF, 0xFF, 0x11, 0,    0,    0,    0};
    expected = rfbCat({expected, setEncodings, {3, 0, 0, 0, 0, 0, 7, 128, 4, 56}});
    EXPECT_EQ(t.client.drainOutput(), expected);
    EXPECT_EQ(t.client.phase(), RFBClient::Phase::running);
    ASSERT_TRUE(t.client.server());
    EXPECT_EQ(t.client.server()->name, "desk");
    EXPECT_EQ(t.client.server()->tpixelBytes(), 3);
    EXPECT_EQ(t.client.framebuffer()->width(), 1920);

    struct Case {
        const char* name;
        Bytes init;
        Code code;
    };
    RFBTestFormat bpp16;
    bpp16.bpp = 16;
    RFBTestFormat colourMap;
    colourMap.trueColor = false;
    Bytes longName = rfbServerInit(10, 10);
    longName[20] = 0, longName[21] = 0, longName[22] = 0x10, longName[23] = 0x01; // 4097, name not sent
    longName.resize(24);
    const Case bad[] = {
        {"16 bits per pixel", rfbServerInit(10, 10, bpp16), Code::unsupportedFormat},
        {"colour map", rfbServerInit(10, 10, colourMap), Code::unsupportedFormat},
        {"width 0", rfbServerInit(0, 10), Code::unsupportedFormat},
        {"width 16385", rfbServerInit(16385, 10), Code::unsupportedFormat},
        {"name of 4097 bytes", longName, Code::badData},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        RFBTestClient b;
        auto error = b.feed(rfbCat({rfbText("RFB 003.008\n"), {1, 1}, {0, 0, 0, 0}, c.init}));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
        if (c.code == Code::badData) {
            EXPECT_EQ(error->text, "desktop name");
        }
        EXPECT_FALSE(b.client.framebuffer());
    }
}

TEST(RFBClientTest, ServerMessagesBetweenUpdates) {
    RFBTestClient t;
    t.ready(100, 100);
    EXPECT_TRUE(t.client.drainOutput().empty());
    t.client.requestUpdateIfIdle(); // the first request is still outstanding
    EXPECT_TRUE(t.client.drainOutput().empty());

    ASSERT_EQ(t.feed(rfbCat({{2}, rfbUpdate(0)})), std::nullopt);
    EXPECT_EQ(t.updates, 1);
    EXPECT_EQ(t.client.stats().updates, 1);
    EXPECT_EQ(t.client.drainOutput(), rfbUpdateRequest(true, 100, 100));

    Bytes cut{3, 0, 0, 0};
    rfbPut32(cut, 0x400000);
    ASSERT_EQ(t.feed(cut), std::nullopt);
    ASSERT_EQ(t.feed(Bytes(0x400000 - 1, 'a')), std::nullopt);
    ASSERT_EQ(t.feed(Bytes{'a', 2}), std::nullopt); // the text ends, a Bell follows
    EXPECT_EQ(t.client.phase(), RFBClient::Phase::running);

    Bytes tooLong{3, 0, 0, 0};
    rfbPut32(tooLong, 0x400001);
    auto error = t.feed(tooLong);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Code::tooLarge);
    EXPECT_EQ(t.client.phase(), RFBClient::Phase::failed);
    const auto stats = t.client.stats();
    EXPECT_EQ(t.feed(rfbUpdate(0)), RFBClient::ClientError::badData("client failed"));
    EXPECT_EQ(t.client.stats(), stats);

    RFBTestClient m;
    m.ready(10, 10);
    EXPECT_EQ(m.feed({1}), RFBClient::ClientError::badData("server message 1"));

    RFBTestClient before;
    before.client.requestUpdateIfIdle();
    EXPECT_TRUE(before.client.drainOutput().empty());
}

TEST(RFBClientTest, RectangleAreaLimit) {
    RFBTestClient t;
    t.ready(100, 100);
    // A CopyRect carries no pixels: the largest area passes and copies nothing.
    ASSERT_EQ(t.feed(rfbCat({rfbUpdate(2), rfbRect(0, 0, 16384, 16384, 1), {0, 0, 0, 0}})), std::nullopt);
    EXPECT_EQ(t.feed(rfbRect(0, 0, 16384, 16385, 1)), RFBClient::ClientError(Code::tooLarge));
}

TEST(RFBClientTest, PixelBodiesLargerThanTheDeskFailAtTheHeader) {
    struct Case {
        const char* name;
        Bytes rect;
    };
    const Case cases[] = {
        // 20 bytes in all: a header and a basic-mode body that would inflate to 768 MiB.
        {"tight", rfbCat({rfbRect(0, 0, 16384, 16384, 7), {0x00, 0xFF, 0xFF, 0x7F, 0x78, 0x9C, 0x00, 0x00}})},
        {"raw", rfbRect(0, 0, 16384, 16384, 0)},
        {"cursor", rfbRect(0, 0, 101, 100, -239)},
        {"raw one pixel past", rfbRect(0, 0, 100, 101, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RFBTestClient t;
        t.ready(100, 100);
        EXPECT_EQ(t.feed(rfbCat({rfbUpdate(1), c.rect})), RFBClient::ClientError(Code::tooLarge));
    }
    // A raw body of exactly the desk is still awaited.
    RFBTestClient ok;
    ok.ready(100, 100);
    EXPECT_EQ(ok.feed(rfbCat({rfbUpdate(1), rfbRect(0, 0, 100, 100, 0)})), std::nullopt);
}

TEST(RFBClientTest, RawAndCopyRectPaintTheClippedPart) {
    RFBTestClient t;
    t.ready(4, 4);
    // 3 × 2 pixels at (2, 3): only (2, 3) and (3, 3) are inside.
    Bytes px;
    for (std::uint8_t i = 0; i < 6; ++i)
        px.insert(px.end(), {i, static_cast<std::uint8_t>(i + 10), static_cast<std::uint8_t>(i + 20), 0xEE});
    ASSERT_EQ(t.feed(rfbCat({rfbUpdate(3),
                             rfbRect(2, 3, 3, 2, 0),
                             px,
                             rfbRect(10, 10, 1, 1, 0),
                             {9, 9, 9, 9},
                             rfbRect(0, 0, 2, 1, 1),
                             {0, 2, 0, 3}})),
              std::nullopt);
    EXPECT_EQ(t.px(2, 3), (Px{0, 10, 20}));
    EXPECT_EQ(t.px(3, 3), (Px{1, 11, 21}));
    EXPECT_EQ(t.px(0, 0), (Px{0, 10, 20}));
    EXPECT_EQ(t.px(1, 0), (Px{1, 11, 21}));
    EXPECT_EQ(t.client.framebuffer()->takeDirty(), (LiveFramebuffer::Rect{0, 0, 4, 4}));
    EXPECT_EQ(t.client.stats().rects, 3);

    // A big-endian server with its own shifts is converted pixel by pixel.
    RFBTestFormat be;
    be.bigEndian = true;
    be.redShift = 0;
    be.greenShift = 8;
    be.blueShift = 16;
    RFBTestClient c;
    c.ready(2, 1, be);
    ASSERT_EQ(c.feed(rfbCat({rfbUpdate(1), rfbRect(0, 0, 2, 1, 0), {0, 0x30, 0x20, 0x10, 0, 0xFF, 0, 0}})),
              std::nullopt);
    EXPECT_EQ(c.px(0, 0), (Px{0x30, 0x20, 0x10}));
    EXPECT_EQ(c.px(1, 0), (Px{0xFF, 0, 0}));
}

TEST(RFBClientTest, DesktopSizeAndCursorPseudoRectangles) {
    RFBTestClient t;
    t.ready(100, 100);
    Bytes screens(4 + 32, 0);
    screens[0] = 2;
    const Bytes stream =
        rfbCat({rfbUpdate(4), rfbRect(0, 0, 0, 0, -223), rfbRect(0, 0, 16, 16, -239), Bytes(1056, 0xAB),
                rfbRect(0, 0, 1280, 800, -223), rfbRect(1, 0, 640, 400, -308), screens});
    ASSERT_EQ(t.feed(stream), std::nullopt);
    EXPECT_EQ(t.resizes, (std::vector<std::pair<int, int>>{{1280, 800}, {640, 400}}));
    EXPECT_EQ(t.client.stats().rects, 4);
    EXPECT_EQ(t.client.framebuffer()->width(), 640);
    EXPECT_EQ(t.client.framebuffer()->generation(), 2u);
    EXPECT_EQ(t.client.drainOutput(), rfbUpdateRequest(true, 640, 400));
    EXPECT_EQ(t.px(0, 0), (Px{}));
}

TEST(RFBClientTest, TightRectangles) {
    RFBTestZlibStream z0, z1;
    struct Case {
        const char* name;
        int w, h;
        Bytes body;
        std::vector<std::pair<std::pair<int, int>, Px>> expect;
    };
    // 4 × 2 copy filter: 24 bytes, through stream 0.
    Bytes copy42;
    for (int i = 0; i < 8; ++i)
        copy42.insert(copy42.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 2), 7});
    // 10 × 2 two colours: 2 bytes per row; the bits past the tenth pixel are set and ignored.
    const Bytes bits = {0b10100000, 0b01111111, 0b01000000, 0b00111111};
    // 3 colours, one index byte per pixel; index 9 lies past the palette and means the last colour.
    const Bytes indexes = {0, 1, 2, 9};
    // Gradient 2 × 2 (12 bytes: zlib): residuals give red 10, 20 / 30, 40 + prediction.
    const Bytes gradient = {10, 0, 0, 10, 0, 0, 30, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"fill red", 3, 2, {0x80, 0xFF, 0x00, 0x00}, {{{0, 0}, {0, 0, 0xFF}}, {{2, 1}, {0, 0, 0xFF}}}},
        {"copy 2 × 1 uncompressed",
         2,
         1,
         {0x00, 1, 2, 3, 4, 5, 6},
         {{{0, 0}, {3, 2, 1}}, {{1, 0}, {6, 5, 4}}}},
        {"copy 4 × 2 through zlib",
         4,
         2,
         rfbCat({{0x00}, rfbTightData(copy42, &z0)}),
         {{{0, 0}, {7, 0, 0}}, {{3, 1}, {7, 14, 7}}}},
        {"two colours 10 wide",
         10,
         2,
         rfbCat({{0x40, 1, 1, 1, 2, 3, 200, 100, 50}, bits}),
         {{{0, 0}, {50, 100, 200}},
          {{1, 0}, {3, 2, 1}},
          {{2, 0}, {50, 100, 200}},
          {{9, 0}, {50, 100, 200}},
          {{8, 0}, {3, 2, 1}},
          {{1, 1}, {50, 100, 200}},
          {{0, 1}, {3, 2, 1}}}},
        {"index past the palette",
         2,
         2,
         rfbCat({{0x40, 1, 2, 1, 0, 0, 0, 1, 0, 0, 0, 1}, indexes}),
         {{{0, 0}, {0, 0, 1}}, {{1, 0}, {0, 1, 0}}, {{0, 1}, {1, 0, 0}}, {{1, 1}, {1, 0, 0}}}},
        {"gradient through stream 1",
         2,
         2,
         rfbCat({{0x50, 2}, rfbTightData(gradient, &z1)}),
         {{{0, 0}, {0, 0, 10}}, {{1, 0}, {0, 0, 20}}, {{0, 1}, {0, 0, 40}}, {{1, 1}, {0, 0, 50}}}},
    };
    RFBTestClient t;
    t.ready(16, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(t.feed(rfbCat({rfbUpdate(1), rfbRect(0, 0, c.w, c.h, 7), c.body})), std::nullopt);
        for (const auto& [at, px] : c.expect)
            EXPECT_EQ(t.px(at.first, at.second), px) << at.first << "," << at.second;
    }
    EXPECT_EQ(t.client.stats().rects, static_cast<std::int64_t>(std::size(cases)));
}

TEST(RFBClientTest, TightResetFlagsRestartTheirStreams) {
    RFBTestZlibStream first, fresh;
    const Bytes a(24, 0x11), b(24, 0x22);
    RFBTestClient t;
    t.ready(8, 8);
    ASSERT_EQ(t.feed(rfbCat({rfbUpdate(1), rfbRect(0, 0, 4, 2, 7), {0x10}, rfbTightData(a, &first)})),
              std::nullopt);
    // 0x8A: a fill that resets streams 1 and 3; stream 1 then starts over with a new header.
    ASSERT_EQ(t.feed(rfbCat({rfbUpdate(2),
                             rfbRect(0, 4, 1, 1, 7),
                             {0x8A, 1, 2, 3},
                             rfbRect(0, 0, 4, 2, 7),
                             {0x10},
                             rfbTightData(b, &fresh)})),
              std::nullopt);
    EXPECT_EQ(t.px(0, 0), (Px{0x22, 0x22, 0x22}));
    EXPECT_EQ(t.px(0, 4), (Px{3, 2, 1}));

    // Without the reset the same fresh chunk is bad data for the ongoing stream.
    RFBTestZlibStream first2, fresh2;
    RFBTestClient u;
    u.ready(8, 8);
    ASSERT_EQ(u.feed(rfbCat({rfbUpdate(2), rfbRect(0, 0, 4, 2, 7), {0x10}, rfbTightData(a, &first2)})),
              std::nullopt);
    EXPECT_EQ(u.feed(rfbCat({rfbRect(0, 0, 4, 2, 7), {0x10}, rfbTightData(b, &fresh2)})),
              RFBClient::ClientError::badData("tight zlib"));
}

TEST(RFBClientTest, TightErrors) {
    struct Case {
        const char* name;
        Bytes rect;
        RFBClient::ClientError error;
    };
    const Case cases[] = {
        {"control 0xA0", rfbCat({rfbRect(0, 0, 1, 1, 7), {0xA0}}),
         RFBClient::ClientError::badData("tight control")},
        {"filter 3", rfbCat({rfbRect(0, 0, 1, 1, 7), {0x40, 3}}),
         RFBClient::ClientError::badData("tight filter")},
        {"not zlib", rfbCat({rfbRect(0, 0, 4, 2, 7), {0x00, 4, 1, 2, 3, 4}}),
         RFBClient::ClientError::badData("tight zlib")},
        {"unknown encoding", rfbRect(0, 0, 1, 1, 5), RFBClient::ClientError::badEncoding(5)},
        {"unknown pseudo-encoding", rfbRect(0, 0, 1, 1, -1), RFBClient::ClientError::badEncoding(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RFBTestClient t;
        t.ready(8, 8);
        EXPECT_EQ(t.feed(rfbCat({rfbUpdate(1), c.rect})), c.error);
        EXPECT_EQ(t.client.phase(), RFBClient::Phase::failed);
    }
}

TEST(RFBClientTest, FourByteTPixelFillsBlackAndRefusesBasicData) {
    RFBTestFormat deep;
    deep.depth = 32;
    RFBTestClient t;
    t.ready(4, 4);
    ASSERT_EQ(t.feed(rfbCat({rfbUpdate(1), rfbRect(0, 0, 4, 4, 0), Bytes(64, 0x77)})), std::nullopt);
    RFBTestClient d;
    d.ready(4, 4, deep);
    ASSERT_EQ(d.feed(rfbCat({rfbUpdate(1), rfbRect(0, 0, 4, 4, 0), Bytes(64, 0x77)})), std::nullopt);
    ASSERT_EQ(d.feed(rfbCat({rfbUpdate(2),
                             rfbRect(0, 0, 2, 2, 7),
                             {0x80, 9, 9, 9, 9},
                             rfbRect(3, 3, 1, 1, 0),
                             {1, 1, 1, 1}})),
              std::nullopt);
    EXPECT_EQ(d.px(1, 1), (Px{}));
    EXPECT_EQ(d.px(2, 2), (Px{0x77, 0x77, 0x77}));
    EXPECT_EQ(d.px(3, 3), (Px{1, 1, 1}));
    EXPECT_EQ(d.feed(rfbCat({rfbUpdate(1), rfbRect(0, 0, 1, 1, 7), {0x00, 1, 2, 3, 4}})),
              RFBClient::ClientError(Code::unsupportedFormat));
}

TEST(RFBClientTest, CompactLengthsWaitForTheirWholeBody) {
    struct Case {
        Bytes length;
        std::size_t value;
    };
    const Case cases[] = {{{0x90, 0x4E}, 10000}, {{0xFF, 0xFF, 0xFF}, 4194303}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        RFBTestClient t;
        t.ready(8, 8);
        ASSERT_EQ(t.feed(rfbCat({rfbUpdate(1), rfbRect(0, 0, 8, 8, 7), {0x90}, c.length})), std::nullopt);
        ASSERT_EQ(t.feed(Bytes(c.value - 1, 0)), std::nullopt);
        EXPECT_EQ(t.feed({0}), RFBClient::ClientError::badData("tight jpeg"));
    }
}

TEST(RFBClientTest, TightJpegIsDecodedOnlyAtTheRectangleSize) {
    using namespace zentrova::platform::image;
    Bytes picture(100 * 50 * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = 40;      // blue
        picture[i + 1] = 120; // green
        picture[i + 2] = 200; // red
    }
    const Bytes jpeg = encodeJpegBGRX(picture, {100, 50}, 95);

    RFBTestClient t;
    t.ready(120, 60);
    ASSERT_EQ(
        t.feed(rfbCat({rfbUpdate(1), rfbRect(10, 5, 100, 50, 7), {0x90}, rfbCompact(jpeg.size()), jpeg})),
        std::nullopt);
    for (const auto& [x, y] : {std::pair{10, 5}, {109, 54}, {60, 30}}) {
        const Px p = t.px(x, y);
        EXPECT_NEAR(p.b, 40, 3);
        EXPECT_NEAR(p.g, 120, 3);
        EXPECT_NEAR(p.r, 200, 3);
    }
    EXPECT_EQ(t.px(9, 5), (Px{}));

    RFBTestClient m;
    m.ready(120, 60);
    EXPECT_EQ(
        m.feed(rfbCat({rfbUpdate(1), rfbRect(0, 0, 100, 51, 7), {0x90}, rfbCompact(jpeg.size()), jpeg})),
        RFBClient::ClientError::badData("tight jpeg"));
    EXPECT_EQ(m.client.framebuffer()->takeDirty(), std::nullopt);
}

TEST(RFBClientTest, OneByteAtATimeMatchesFeedingWhole) {
    RFBTestZlibStream z;
    Bytes copy(8 * 8 * 3);
    for (std::size_t i = 0; i < copy.size(); ++i)
        copy[i] = static_cast<std::uint8_t>(i * 7);
    Bytes raw(4 * 4 * 4);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(255 - i);
    Bytes screens(4 + 16, 0);
    screens[0] = 1;
    const Bytes stream = rfbCat({rfbHandshake(32, 32),
                                 rfbUpdate(3),
                                 rfbRect(0, 0, 8, 8, 7),
                                 {0x00},
                                 rfbTightData(copy, &z),
                                 rfbRect(20, 20, 4, 4, 0),
                                 raw,
                                 rfbRect(2, 2, 8, 8, 1),
                                 {0, 0, 0, 0},
                                 {2},
                                 rfbUpdate(0),
                                 rfbUpdate(2),
                                 rfbRect(0, 0, 40, 30, -308),
                                 screens,
                                 rfbRect(30, 0, 20, 20, 7),
                                 {0x80, 5, 6, 7}});
    RFBTestClient whole;
    ASSERT_EQ(whole.feed(stream), std::nullopt);
    RFBTestClient bytewise;
    Bytes out;
    for (std::uint8_t b : stream) {
        ASSERT_EQ(bytewise.feed({b}), std::nullopt);
        const Bytes o = bytewise.client.drainOutput();
        out.insert(out.end(), o.begin(), o.end());
    }
    EXPECT_EQ(out, whole.client.drainOutput());
    EXPECT_EQ(bytewise.client.framebuffer()->checksum(), whole.client.framebuffer()->checksum());
    EXPECT_EQ(whole.client.stats().updates, 3);
    EXPECT_EQ(whole.client.stats().rects, 5);
    EXPECT_EQ(whole.client.stats().bytesIn, static_cast<std::int64_t>(stream.size()));
    EXPECT_EQ(bytewise.client.stats().updates, whole.client.stats().updates);
    EXPECT_EQ(bytewise.client.stats().rects, whole.client.stats().rects);
    EXPECT_EQ(bytewise.client.stats().bytesIn, whole.client.stats().bytesIn);
    EXPECT_EQ(whole.px(20, 20), (Px{})); // the resize cleared the raw pixels
    EXPECT_EQ(whole.px(35, 5), (Px{7, 6, 5}));
}

TEST(RFBClientTest, StatisticsFollowTheInjectedClock) {
    RFBTestClient t;
    t.ready(8, 8);
    const Bytes head = rfbCat({rfbUpdate(1), rfbRect(0, 0, 1, 1, 0)});
    ASSERT_EQ(t.feed(head), std::nullopt); // clock read once at the header
    ASSERT_EQ(t.feed({1, 2, 3, 4, 2, 0}),
              std::nullopt); // then at the end; a Bell and a partial header follow
    const RFBClient::Stats& s = t.client.stats();
    EXPECT_EQ(s.updates, 1);
    EXPECT_DOUBLE_EQ(s.lastUpdateDecodeSeconds, 0.001);
    EXPECT_DOUBLE_EQ(s.decodeSeconds, 0.001);
    // The first update counts the handshake too; the Bell and the partial header count towards the next.
    EXPECT_EQ(s.lastUpdateBytes, static_cast<std::int64_t>(rfbHandshake(8, 8).size() + head.size() + 6));
    ASSERT_EQ(t.feed({0, 0, 0}), std::nullopt);
    EXPECT_EQ(t.client.stats().updates, 2);
    EXPECT_EQ(t.client.stats().lastUpdateBytes, 5);
    EXPECT_DOUBLE_EQ(t.client.stats().decodeSeconds, 0.002);
}

TEST(RFBClientTest, ClippedTightRectanglesPaintOnlyTheirInsidePart) {
    using namespace zentrova::platform::image;
    Bytes picture(8 * 8 * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4)
        picture[i + 2] = 250; // red
    const Bytes jpeg = encodeJpegBGRX(picture, {8, 8}, 95);
    RFBTestClient t;
    t.ready(10, 10);
    // A 2-colour row at (8, 0) and a JPEG at (6, 6) reach past the right and bottom edges.
    ASSERT_EQ(t.feed(rfbCat({rfbUpdate(2),
                             rfbRect(8, 0, 4, 1, 7),
                             {0x40, 1, 1, 9, 9, 9, 1, 2, 3, 0b01010000},
                             rfbRect(6, 6, 8, 8, 7),
                             {0x90},
                             rfbCompact(jpeg.size()),
                             jpeg})),
              std::nullopt);
    EXPECT_EQ(t.px(8, 0), (Px{9, 9, 9}));
    EXPECT_EQ(t.px(9, 0), (Px{3, 2, 1}));
    EXPECT_NEAR(t.px(9, 9).r, 250, 4);
    EXPECT_EQ(t.px(5, 9), (Px{}));
    EXPECT_EQ(t.client.framebuffer()->takeDirty(), (LiveFramebuffer::Rect{6, 0, 4, 10}));
}

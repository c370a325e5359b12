#pragma once
// The viewer side of the remote framebuffer protocol (versions 3.7 and 3.8, security None, the
// server's own 32-bit true-colour format), as a byte-in, byte-out state machine: `feed` takes what the
// desk's server sent, decodes framebuffer updates into a LiveFramebuffer and collects the replies in an
// output buffer that the owner drains. It does no I/O, starts no timers and owns no threads.
//
// The server announces every size; memory stays bounded by the framebuffer: a rectangle whose pixel
// body could outgrow the framebuffer fails at its header, before any of its body is awaited.

#include "platform/Error.hpp"
#include "zentlive/LiveFramebuffer.hpp"
#include "zentlive/LiveInflater.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zentrova::platform::image {
class JpegDecoder;
}

namespace zentrova::zentlive {

class RFBClient {
public:
    enum class Phase { banner, security, securityResult, serverInit, running, failed };

    struct ServerInfo {
        int width = 0;
        int height = 0;
        std::string name;
        int bitsPerPixel = 0;
        int depth = 0;
        bool bigEndian = false;
        bool trueColor = false;
        int redMax = 0;
        int greenMax = 0;
        int blueMax = 0;
        int redShift = 0;
        int greenShift = 0;
        int blueShift = 0;

        /// 3 for 32-bit depth-24 true colour with all maxima 255, else bitsPerPixel / 8.
        int tpixelBytes() const;
        friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
    };

    struct Stats {
        std::int64_t updates = 0;
        std::int64_t rects = 0;
        std::int64_t bytesIn = 0;
        double decodeSeconds = 0;
        double lastUpdateDecodeSeconds = 0;
        std::int64_t lastUpdateBytes = 0;
        friend bool operator==(const Stats&, const Stats&) = default;
    };

    class ClientError : public Error {
    public:
        enum class Code {
            securityFailed,
            badEncoding,
            badData,
            unsupportedVersion,
            securityNotOffered,
            unsupportedFormat,
            tooLarge
        };
        ClientError(Code code, std::string text = {}, std::int32_t encoding = 0);
        static ClientError securityFailed(std::string text) {
            return {Code::securityFailed, std::move(text)};
        }
        static ClientError badEncoding(std::int32_t encoding) { return {Code::badEncoding, {}, encoding}; }
        static ClientError badData(std::string text) { return {Code::badData, std::move(text)}; }

        Code code;
        std::string text;      ///< securityFailed and badData
        std::int32_t encoding; ///< badEncoding
        friend bool operator==(const ClientError& a, const ClientError& b) {
            return a.code == b.code && a.text == b.text && a.encoding == b.encoding;
        }
    };

    static constexpr std::size_t maxDesktopName = 4096;
    static constexpr std::size_t maxCutText = 0x400000;
    static constexpr std::uint64_t maxRectArea = 0x10000000;
    static constexpr std::size_t compactAfter = 65536;

    /// `monotonicNanoseconds` times the updates for the statistics.
    explicit RFBClient(std::function<std::uint64_t()> monotonicNanoseconds);
    ~RFBClient();
    RFBClient(const RFBClient&) = delete;
    RFBClient& operator=(const RFBClient&) = delete;

    /// Appends `data` and parses all that is complete. Throws ClientError; after one, the client is
    /// `failed` for good and every later call throws badData("client failed").
    void feed(std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> drainOutput();
    /// Writes an incremental update request unless one is outstanding or ServerInit has not come.
    void requestUpdateIfIdle();

    Phase phase() const { return phase_; }
    const std::optional<ServerInfo>& server() const { return server_; }
    /// Shared with the view, which reads it from its own thread.
    std::shared_ptr<LiveFramebuffer> framebuffer() const { return framebuffer_; }
    const Stats& stats() const { return stats_; }

    std::function<void()> onUpdate;
    std::function<void(int width, int height)> onResize;

private:
    struct Compact {
        std::size_t value;
        std::size_t size;
    };

    bool step();
    bool stepBanner();
    bool stepSecurity();
    bool stepSecurityResult();
    bool stepServerInit();
    bool stepRunning();
    void finishUpdate();
    void writeUpdateRequest(bool incremental);
    void writeSetEncodings();

    std::optional<std::size_t> decodeRect(int x, int y, int w, int h, std::int32_t enc,
                                          std::size_t bodyOffset);
    std::optional<std::size_t> rawRect(int x, int y, int w, int h, std::size_t bodyOffset);
    std::optional<std::size_t> tightRect(int x, int y, int w, int h, std::size_t bodyOffset);
    void applyResize(int w, int h);
    std::optional<Compact> compactLength(std::size_t offset) const;
    void resetStreams(std::uint8_t flags);
    void decodeJPEG(std::span<const std::uint8_t> data, int x, int y, int w, int h);
    void paintTight(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> palette, int paletteSize,
                    int filter, int w, int h, std::uint8_t* out, std::size_t stride);

    std::size_t available() const { return buffer_.size() - cursor_; }
    const std::uint8_t* at(std::size_t offset) const { return buffer_.data() + cursor_ + offset; }
    std::uint8_t u8(std::size_t offset) const { return buffer_[cursor_ + offset]; }
    std::uint16_t u16(std::size_t offset) const;
    std::uint32_t u32(std::size_t offset) const;
    std::size_t framebufferArea() const;
    void ensureScratch(std::size_t bytes);

    std::function<std::uint64_t()> clock_;
    Phase phase_ = Phase::banner;
    std::optional<ServerInfo> server_;
    std::shared_ptr<LiveFramebuffer> framebuffer_;
    Stats stats_;
    std::vector<std::uint8_t> buffer_;
    std::size_t cursor_ = 0;
    std::vector<std::uint8_t> output_;
    int minor_ = 8;
    std::optional<int> pendingRects_;
    std::uint64_t updateStartedAt_ = 0;
    std::int64_t updateBytes_ = 0;
    std::array<LiveInflater, 4> inflaters_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> inflated_;
    std::unique_ptr<platform::image::JpegDecoder> jpeg_;
    bool outstandingRequest_ = false;
};

} // namespace zentrova::zentlive

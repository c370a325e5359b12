/*
 * Runs an HTTP/1.1 server on a free loopback port that answers from a table of routes and keeps a
 * copy of each parsed request. The constructor binds the port and starts one accept thread, which
 * gives each connection a worker thread. A worker reads one request, looks up its path and sends a
 * fixed body, a generated chunked stream or a WebSocket echo session. Routes, recorded requests
 * and open client sockets are shared under one mutex, and the atomic stop flag ends the loops.
 */
#include "testing/LocalHttpServer.hpp"

#include "platform/Base64.hpp"
#include "platform/crypto/Digest.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zentrova::testing {

namespace {

const char* reasonPhrase(int status) {
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Binds to port 0, so the kernel picks a free port, which is read back into `port` in host byte
// order. The caller owns the returned descriptor and must call listen itself.
int bindLoopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into an error return instead of a SIGPIPE that could end the test process.
bool sendAll(int fd, const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool sendAll(int fd, const std::string& text) {
    return sendAll(fd, text.data(), text.size());
}

/// Reads more bytes into `into`: 1 when some came, 0 after `waitMs` of silence, -1 at the end or on an
/// error.
int readSome(int fd, std::string& into, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready == 0)
        return 0;
    if (ready < 0)
        return -1;
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return -1;
    into.append(buffer, static_cast<std::size_t>(n));
    return 1;
}

// Folds silence and a lost connection into one false, for callers that give up on either. The idle
// wait in echoWebSocket needs the difference and calls readSome itself.
bool readMore(int fd, std::string& into, int waitMs) {
    return readSome(fd, into, waitMs) > 0;
}

std::string lowered(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips spaces and tabs only: " abc " has begin 1 and end 3, so three characters remain. Text
// made of nothing else gives an empty string.
std::string trimmed(const std::string& text) {
    auto begin = text.find_first_not_of(" \t");
    auto end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// Keeps no state, so the word at any index can be computed without producing the ones before it.
std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

/// One WebSocket frame of the server (unmasked), with the 7-, 16- or 64-bit length form.
std::string serverFrame(unsigned opcode, const std::string& payload) {
    std::string frame;
    // 0x80 is the FIN bit, so each frame is a complete message: opcode 0x1 gives 0x81.
    frame += static_cast<char>(0x80 | opcode);
    const auto size = payload.size();
    // Second-byte values 126 and 127 announce a longer big-endian length, so only sizes up to 125
    // fit directly. A payload of 300 bytes is announced as 126, 0x01, 0x2C.
    if (size < 126) {
        frame += static_cast<char>(size);
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(126);
        frame += static_cast<char>((size >> 8) & 0xFF);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xFF);
    }
    return frame + payload;
}

} // namespace

// Listening starts before the thread does, so a client may connect as soon as the constructor
// returns and waits in the backlog until serve accepts it.
LocalHttpServer::LocalHttpServer() {
    listener_ = bindLoopback(port_);
    ::listen(listener_, 64);
    thread_ = std::thread([this] { serve(); });
}

// The order matters. Once the accept thread is joined, no new client or worker can appear.
// Shutting down the client sockets then wakes workers blocked on them. The workers are joined
// after the lock is released, because each one takes mutex_ to remove its client. A worker
// sleeping in a route's delay finishes that sleep first.
LocalHttpServer::~LocalHttpServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    {
        std::lock_guard lock(mutex_);
        for (int client : clients_)
            ::shutdown(client, SHUT_RDWR);
    }
    for (auto& worker : workers_)
        if (worker.thread.joinable())
            worker.thread.join();
    ::close(listener_);
}

std::uint16_t LocalHttpServer::closedPort() {
    std::uint16_t port = 0;
    int fd = bindLoopback(port);
    ::close(fd);
    return port;
}

// Each byte depends only on its absolute position, so a test can compute the expected bytes of any
// range, however the server cut the stream into pieces.
std::string LocalHttpServer::streamedBytes(std::uint64_t offset, std::size_t count, bool compressible) {
    static const std::string line = "<p>The quick brown fox jumps over the lazy dog, again and again.</p>\n";
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count;) {
        const auto at = offset + i;
        if (compressible) {
            out[i++] = line[at % line.size()];
            continue;
        }
        // One word covers eight positions, lowest byte first. Offset 13 with count 5 takes bytes 5
        // to 7 of word 1, then bytes 0 and 1 of word 2.
        const auto word = splitMix(at / 8);
        for (auto b = at % 8; b < 8 && i < count; ++b)
            out[i++] = static_cast<char>((word >> (8 * b)) & 0xFF);
    }
    return out;
}

std::string LocalHttpServer::websocketAccept(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    const auto digest =
        platform::Digest::sha1({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return platform::Base64::encode(platform::ByteView(digest.data(), digest.size()));
}

// Replaces an earlier answer for the same path. The match is exact and includes a query string,
// since answer looks up the whole request target.
void LocalHttpServer::route(const std::string& path, Route answer) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(answer);
}

std::string LocalHttpServer::hostAndPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string LocalHttpServer::baseURL() const {
    return "http://" + hostAndPort();
}

std::vector<std::string> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& request : requests_)
        lines.push_back(request.method + " " + request.path);
    return lines;
}

// Returns a copy, so the caller can walk it while workers go on recording.
std::vector<LocalHttpServer::Request> LocalHttpServer::received() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpServer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The 100 ms limit lets the loop notice stopping_ even when no client connects.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(mutex_);
        // Threads of connections that have ended are joined as new ones come, so a long run of
        // requests holds only the threads of open connections.
        std::erase_if(workers_, [](Worker& worker) {
            // A worker sets done only after it has released mutex_ for the last time, so joining
            // it here with the lock held cannot deadlock.
            if (!worker.done->load())
                return false;
            worker.thread.join();
            return true;
        });
        clients_.push_back(client);
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, client, done] {
                                const int now = ++open_;
                                // Raises peak_ to now unless it is already as high. A failed
                                // exchange reloads peak, so a larger count stored by another
                                // worker ends the loop.
                                for (int peak = peak_.load();
                                     now > peak && !peak_.compare_exchange_weak(peak, now);) {
                                }
                                answer(client);
                                --open_;
                                {
                                    // Removal and close share one lock, so the destructor cannot
                                    // shut down a descriptor number that was already closed and
                                    // reused.
                                    std::lock_guard closing(mutex_);
                                    std::erase(clients_, client);
                                    ::close(client);
                                }
                                done->store(true);
                            }),
                            done});
    }
}

// Handles one request and leaves closing the socket to the worker. The 2000 ms limit applies to
// each wait for bytes, not to the whole request. A head that never completes is neither recorded
// nor answered.
void LocalHttpServer::answer(int client) {
    std::string input;
    while (input.find("\r\n\r\n") == std::string::npos)
        if (!readMore(client, input, 2000))
            break;
    const auto headEnd = input.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return;
    Request request;
    const auto lineEnd = input.find("\r\n");
    const std::string line = input.substr(0, lineEnd);
    const auto firstSpace = line.find(' ');
    const auto secondSpace = line.find(' ', firstSpace + 1);
    request.method = line.substr(0, firstSpace);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the two characters from 4.
    // Without a second space it runs to the end of the line.
    request.path =
        firstSpace == std::string::npos ? "" : line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::size_t contentLength = 0;
    std::string websocketKey;
    // The last header's line end is the one at headEnd, so each search for `next` succeeds. With
    // no headers, `at` starts past headEnd and the loop is skipped.
    for (auto at = lineEnd + 2; at < headEnd;) {
        auto next = input.find("\r\n", at);
        const std::string header = input.substr(at, next - at);
        at = next + 2;
        const auto colon = header.find(':');
        if (colon == std::string::npos)
            continue;
        auto name = header.substr(0, colon);
        auto value = trimmed(header.substr(colon + 1));
        if (lowered(name) == "content-length")
            contentLength = static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
        if (lowered(name) == "sec-websocket-key")
            websocketKey = value;
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    // The reads for the head may already have brought part of the body. Bytes beyond the body stay
    // in `rest`, as a WebSocket client may send frames right behind its handshake.
    std::string rest = input.substr(headEnd + 4);
    while (rest.size() < contentLength)
        if (!readMore(client, rest, 2000))
            break;
    request.body = rest.substr(0, contentLength);
    rest.erase(0, std::min(contentLength, rest.size()));

    Route route{404, "not found", false};
    {
        // Recording comes before any drop, delay or reply, so a client that has its answer finds
        // the request in received(). Copying the route keeps the lock from being held while
        // sleeping or sending.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto it = routes_.find(request.path);
        if (it != routes_.end())
            route = it->second;
    }
    if (route.drop)
        return;
    if (route.delay.count() > 0)
        std::this_thread::sleep_for(route.delay);
    if (route.websocketEcho && !websocketKey.empty()) {
        if (sendAll(client,
                    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " +
                        websocketAccept(websocketKey) + "\r\n\r\n"))
            echoWebSocket(client, std::move(rest));
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + reasonPhrase(route.status) + "\r\n";
    for (const auto& [name, value] : route.headers)
        head += name + ": " + value + "\r\n";
    const bool streamed = route.streamBytes > 0 && request.method != "HEAD";
    if (streamed)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!streamed) {
        sendAll(client, head + (request.method == "HEAD" ? std::string() : route.body));
        return;
    }
    // Writes the size in hex, then the bytes: 255 bytes start with "ff". Empty input would produce
    // the zero chunk that ends the body, so an empty route.body is not passed in below.
    auto chunk = [](const std::string& bytes) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        return size + bytes + "\r\n";
    };
    if (!sendAll(client, head + (route.body.empty() ? std::string() : chunk(route.body))))
        return;
    // A piece size of 0 would never advance `sent`.
    const auto piece = std::max<std::size_t>(route.streamPiece, 1);
    for (std::uint64_t sent = 0; sent < route.streamBytes && !stopping_;) {
        // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece, route.streamBytes - sent));
        if (!sendAll(client, chunk(streamedBytes(sent, count, route.compressible)))) {
            ++abandoned_;
            return;
        }
        sent += count;
        if (route.streamPause.count() > 0)
            std::this_thread::sleep_for(route.streamPause);
    }
    sendAll(client, "0\r\n\r\n");
}

// `pending` holds bytes received but not yet consumed. Each turn removes one frame from its front,
// so several frames arriving in one read are echoed in order.
void LocalHttpServer::echoWebSocket(int client, std::string pending) {
    for (;;) {
        // One client frame: masked, with its length in one of three forms.
        // Idle between messages until the other side speaks, leaves or the server stops.
        while (pending.size() < 2) {
            // Silence just loops again; the 200 ms wait bounds how long a stop goes unnoticed.
            if (stopping_ || readSome(client, pending, 200) < 0)
                return;
        }
        const auto first = static_cast<unsigned char>(pending[0]);
        const auto second = static_cast<unsigned char>(pending[1]);
        std::size_t header = 2;
        std::uint64_t size = second & 0x7F;
        const std::size_t lengthBytes = size == 126 ? 2 : size == 127 ? 8 : 0;
        while (pending.size() < header + lengthBytes + 4)
            if (!readMore(client, pending, 2000))
                return;
        if (lengthBytes > 0) {
            size = 0;
            for (std::size_t i = 0; i < lengthBytes; ++i)
                size = (size << 8) | static_cast<unsigned char>(pending[header + i]);
            header += lengthBytes;
        }
        const bool masked = (second & 0x80) != 0;
        const std::size_t maskAt = header;
        if (masked)
            header += 4;
        while (pending.size() < header + size)
            if (!readMore(client, pending, 2000))
                return;
        std::string payload = pending.substr(header, static_cast<std::size_t>(size));
        // XOR with the same key byte undoes the client's masking. The key is read from `pending`,
        // so this must come before the erase.
        if (masked)
            for (std::size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ pending[maskAt + i % 4]);
        pending.erase(0, header + static_cast<std::size_t>(size));
        const unsigned opcode = first & 0x0F;
        if (opcode == 0x8) {
            sendAll(client, serverFrame(0x8, payload));
            return;
        }
        if (opcode == 0x9) {
            if (!sendAll(client, serverFrame(0xA, payload)))
                return;
            continue;
        }
        // Frames are echoed one by one, not joined into messages. A continuation (0x0) goes back
        // as binary because serverFrame marks each frame final. Other opcodes, such as pong (0xA),
        // get no reply.
        if (opcode == 0x1 || opcode == 0x2 || opcode == 0x0)
            if (!sendAll(client, serverFrame(opcode == 0x0 ? 0x2 : opcode, payload)))
                return;
    }
}

} // namespace zentrova::testing

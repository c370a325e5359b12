/*
 * Drives the HTTP request parser with in-memory chunks and checks what it reads, what it refuses
 * and which bytes go back to the caller. One helper feeds a fresh parser until it reaches a
 * verdict; a second hands that verdict to the server's own answer step. The tables thus cover the
 * path from raw text to written response without opening a socket.
 */
#include "app/MCP/McpHTTPRequestParser.hpp"

#include "app/MCP/McpHTTPServer.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app::mcp;
using ReadKind = McpHTTPRequestRead::Kind;

namespace {

/// Feeds `chunks` one by one; a stream that ends before the request is whole is interrupted.
McpHTTPRequestRead mcpReadAll(const std::vector<std::string>& chunks) {
    // A new parser for each call, so bytes left over from one case cannot leak into the next.
    McpHTTPRequestParser parser;
    // feed returns nothing while it needs more bytes, so the first value ends the read and later
    // chunks are not fed.
    for (const auto& chunk : chunks)
        if (auto read = parser.feed(chunk))
            return *read;
    // An empty chunk list also lands here without a single feed, which is why "nothing sent"
    // expects malformed.
    return McpHTTPRequestParser::interrupted();
}

// Gives the exact bytes the server would write by itself, or the word handler when ownAnswer
// returns nothing and the request has to be handled elsewhere.
std::string mcpAnswer(const McpHTTPRequestRead& read) {
    auto own = McpHTTPServer::ownAnswer(read);
    return own ? McpHTTPRequestParser::write(*own) : "handler";
}

} // namespace

TEST(McpHTTPRequestParserTest, ReadsRequestsAndLimits) {
    // 1048576 is 1024 * 1024, the largest body accepted. It is sent as its own chunk, so the body
    // arrives after the headers have been read.
    const std::string big(1048576, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        ReadKind kind;
        std::string method;
        // The path without its query: "/healthz?probe=1" is read as "/healthz". A target made only
        // of question marks is kept whole instead of becoming empty.
        std::string path;
        // Counts the bytes kept, not the bytes sent. With a declared length of 2, "{}trailing"
        // keeps 2; with no length, or one that is not a number, the "{}" that follows is left out
        // and the size is 0.
        std::size_t bodySize;
    };
    const std::vector<Case> cases{
        {"split headers",
         {"GET /hea", "lthz HTTP/1.1\r\nHo", "st: x\r\n", "\r\n"},
         ReadKind::request,
         "GET",
         "/healthz",
         0},
        {"lower-case method and query",
         {"get /healthz?probe=1 HTTP/1.1\r\n\r\n"},
         ReadKind::request,
         "GET",
         "/healthz",
         0},
        {"only question marks", {"GET ??? HTTP/1.1\r\n\r\n"}, ReadKind::request, "GET", "???", 0},
        {"body exactly 1 MiB",
         {"POST /mcp HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", big},
         ReadKind::request,
         "POST",
         "/mcp",
         1048576},
        {"a byte more",
         {"POST /mcp HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n"},
         ReadKind::payloadTooLarge,
         "",
         "",
         0},
        {"no length", {"POST /mcp HTTP/1.1\r\n\r\n{}"}, ReadKind::request, "POST", "/mcp", 0},
        {"length not a number",
         {"POST /mcp HTTP/1.1\r\nContent-Length: ten\r\n\r\n{}"},
         ReadKind::request,
         "POST",
         "/mcp",
         0},
        {"negative length",
         {"POST /mcp HTTP/1.1\r\nContent-Length: -5\r\n\r\n"},
         ReadKind::malformed,
         "",
         "",
         0},
        {"body longer than declared",
         {"POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}trailing"},
         ReadKind::request,
         "POST",
         "/mcp",
         2},
        {"short body then end",
         {"POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}"},
         ReadKind::malformed,
         "",
         "",
         0},
        {"nothing sent", {}, ReadKind::malformed, "", "", 0},
        {"one-word request line", {"GET\r\n\r\n"}, ReadKind::malformed, "", "", 0},
        {"headers not UTF-8", {"GET /healthz HTTP/1.1\r\nX: \xff\r\n\r\n"}, ReadKind::malformed, "", "", 0},
        {"16 KiB of headers without end",
         {std::string(8000, 'a'), std::string(8000, 'b'), std::string(4000, 'c')},
         ReadKind::malformed,
         "",
         "",
         0},
    };
    for (const auto& c : cases) {
        auto read = mcpReadAll(c.chunks);
        EXPECT_EQ(read.kind, c.kind) << c.name;
        // A refused read has no request worth comparing, so the empty strings and zero in those
        // rows are not checked.
        if (read.kind != ReadKind::request)
            continue;
        EXPECT_EQ(read.request.method, c.method) << c.name;
        EXPECT_EQ(read.request.path, c.path) << c.name;
        EXPECT_EQ(read.request.body.size(), c.bodySize) << c.name;
    }
}

// Four header lines go in and two entries come out: both spellings of x-name share one key, and
// the line without a colon is skipped without spoiling the request.
TEST(McpHTTPRequestParserTest, HeadersAreLowerCasedTrimmedAndTheLastWins) {
    auto read = mcpReadAll(
        {"POST /mcp HTTP/1.1\r\nX-Name: a\r\nx-name:\t b \r\nno colon\r\nAuthorization: Bearer T\r\n\r\n"});
    ASSERT_EQ(read.kind, ReadKind::request);
    // The later value replaces "a", and the tab and spaces around "b" are trimmed away.
    EXPECT_EQ(read.request.headers.at("x-name"), "b");
    EXPECT_EQ(read.request.headers.at("authorization"), "Bearer T");
    EXPECT_EQ(read.request.headers.size(), 2u);
}

TEST(McpHTTPRequestParserTest, AnswersItselfByteForByte) {
    struct Case {
        std::string request;
        std::string response;
    };
    // Content-Length must equal the body's bytes, for example 21 for {"error":"not found"}. A
    // wrong method on /mcp gives 405 with an Allow header, while POST on /healthz gives 404. Only
    // POST /mcp gets past the server's own answers.
    const std::vector<Case> cases{
        {"GET /healthz HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\nConnection: "
         "close\r\n\r\nok"},
        {"POST /healthz HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 21\r\n"
         "Connection: close\r\n\r\n{\"error\":\"not found\"}"},
        {"GET /mcp HTTP/1.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json; "
         "charset=utf-8\r\nContent-Length: 30\r\n"
         "Allow: POST\r\nConnection: close\r\n\r\n{\"error\":\"method not allowed\"}"},
        {"DELETE /mcp?x HTTP/1.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json; "
         "charset=utf-8\r\nContent-Length: 30\r\n"
         "Allow: POST\r\nConnection: close\r\n\r\n{\"error\":\"method not allowed\"}"},
        {"GET\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 23\r\n"
         "Connection: close\r\n\r\n{\"error\":\"bad request\"}"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
         "29\r\n"
         "Connection: close\r\n\r\n{\"error\":\"request too large\"}"},
        {"POST /mcp HTTP/1.1\r\n\r\n", "handler"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mcpAnswer(mcpReadAll({c.request})), c.response) << c.request;
}

TEST(McpHTTPRequestParserTest, ReasonPhrases) {
    EXPECT_EQ(McpHTTPRequestParser::reason(202), "Accepted");
    EXPECT_EQ(McpHTTPRequestParser::reason(401), "Unauthorized");
    // 500 is written as plain "Error", not the usual "Internal Server Error", so code that
    // compares the phrase must expect this text.
    EXPECT_EQ(McpHTTPRequestParser::reason(500), "Error");
}

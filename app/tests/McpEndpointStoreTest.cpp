/*
 * Checks, on real files in a temporary directory, the store that publishes where the MCP server
 * listens and the token that goes with it. Publishing prepares the directory, replaces the token
 * file and then writes the endpoint file that points to it, and the current token is read back
 * from disk. The tests follow that order to see what is left when a step is refused or fails:
 * links are not followed, and no temporary file stays behind.
 */
#include "app/MCP/McpEndpointStore.hpp"

#include "app/MCP/McpEndpointError.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sys/stat.h>

using namespace zentrova::app::mcp;
using zentrova::testing::fileMode;
using zentrova::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Turns the expected exception into its code, and hands out the path it names if asked. If nothing
// is thrown the failure is recorded first, so the inaccessible returned at the end cannot make a
// test pass that expects that very code. The path is then left as it was.
McpEndpointError::Code mcpFailureOf(const std::function<void()>& run, std::string* path = nullptr) {
    try {
        run();
    } catch (const McpEndpointError& error) {
        if (path)
            *path = error.path;
        return error.code;
    }
    ADD_FAILURE() << "no McpEndpointError";
    return McpEndpointError::Code::inaccessible;
}

// A token is 64 lowercase hex digits, the length of 32 bytes written in hex.
bool isToken(const std::string& token) {
    return token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Lists the temporary files, known by a leading dot and the ending .tmp, so ".a.tmp" counts and
// "a.tmp" does not.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        auto name = entry.path().filename().string();
        if (name.front() == '.' && name.ends_with(".tmp"))
            out.push_back(name);
    }
    return out;
}

// The version 7 and the token path are values that publishing must replace with 1 and the store's
// own path. The process id and start time must come back unchanged.
McpEndpointFile sampleFile() {
    McpEndpointFile file;
    file.version = 7;
    file.kind = "http";
    file.url = "http://127.0.0.1:5000/mcp";
    file.socket = "/x/mcp.sock";
    file.tokenFile = "/somewhere/else";
    file.pid = 42;
    file.startedAt = 1'700'000'000'123;
    return file;
}

} // namespace

TEST(McpEndpointStoreTest, PublishesOwnerOnlyFilesWhateverTheUmask) {
    TempDir temp;
    // A umask of 0 removes no permission bits, so the 0700 and 0600 below can only come from the
    // store. The optional lets the umask be restored before the checks.
    std::optional<zentrova::testing::ScopedUmask> openToAll(std::in_place, 0);
    McpEndpointStore store(temp / "Zentrova" / "mcp");
    auto endpoint = store.publish(sampleFile());
    openToAll.reset();
    EXPECT_EQ(fileMode(store.directory()), 0700u);
    EXPECT_EQ(fileMode(store.tokenPath()), 0600u);
    EXPECT_EQ(fileMode(store.endpointPath()), 0600u);
    // Decoded from the file itself, so the comparison shows that the returned endpoint and the one
    // on disk are the same.
    auto written = McpEndpointFile::decode(*zentrova::platform::Files::read(store.endpointPath()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->version, 1);
    EXPECT_EQ(written->tokenFile, store.tokenPath().string());
    EXPECT_EQ(*written, endpoint.file);
    EXPECT_EQ(written->pid, 42);
    EXPECT_EQ(written->startedAt, 1'700'000'000'123);
    EXPECT_TRUE(isToken(endpoint.token));
    EXPECT_EQ(*zentrova::platform::Files::read(store.tokenPath()), endpoint.token);
    EXPECT_EQ(store.currentToken(), endpoint.token);
}

TEST(McpEndpointStoreTest, EveryPublicationMakesANewToken) {
    TempDir temp;
    McpEndpointStore store(temp / "mcp");
    auto first = store.publish(sampleFile());
    // Publishing again replaces the token on disk, so a token read before it is no longer the
    // current one.
    auto second = store.publish(sampleFile());
    EXPECT_NE(first.token, second.token);
    EXPECT_TRUE(isToken(second.token));
    EXPECT_EQ(*zentrova::platform::Files::read(store.tokenPath()), second.token);
}

TEST(McpEndpointStoreTest, RefusesLinksAtTheDirectoryTheTokenAndTheEndpointFile) {
    TempDir temp;
    fs::create_directories(temp / "target");
    fs::create_symlink(temp / "target", temp / "mcp");
    // The directory itself is the link here. It is refused before anything is written, so the
    // target stays empty, and the error names the link and not its target.
    McpEndpointStore linked(temp / "mcp");
    std::string path;
    EXPECT_EQ(mcpFailureOf([&] { linked.publish(sampleFile()); }, &path),
              McpEndpointError::Code::symlinkRefused);
    EXPECT_EQ(path, (temp / "mcp").string());
    EXPECT_TRUE(fs::is_empty(temp / "target"));

    McpEndpointStore store(temp / "real");
    // The test makes the directory itself, because the link has to be in place before the first
    // publication.
    fs::create_directories(store.directory());
    temp.write("secret", "keep");
    fs::create_symlink(temp / "secret", store.tokenPath());
    EXPECT_EQ(mcpFailureOf([&] { store.publish(sampleFile()); }, &path),
              McpEndpointError::Code::symlinkRefused);
    EXPECT_EQ(path, store.tokenPath().string());
    // Reading does not follow the link either. It reports a missing token, where publishing
    // reports the refused link.
    EXPECT_EQ(mcpFailureOf([&] { store.currentToken(); }), McpEndpointError::Code::tokenMissing);
    EXPECT_EQ(*zentrova::platform::Files::read(temp / "secret"), "keep");

    // The token link has to go first, or publishing would stop there and never reach the link at
    // the endpoint file.
    fs::remove(store.tokenPath());
    fs::create_symlink(temp / "secret", store.endpointPath());
    EXPECT_EQ(mcpFailureOf([&] { store.publish(sampleFile()); }, &path),
              McpEndpointError::Code::symlinkRefused);
    EXPECT_EQ(path, store.endpointPath().string());
    EXPECT_EQ(*zentrova::platform::Files::read(temp / "secret"), "keep");
    // The last attempt got as far as the endpoint file, and still no temporary file is left.
    EXPECT_TRUE(leftovers(store.directory()).empty());
}

TEST(McpEndpointStoreTest, AFileInPlaceOfTheDirectoryIsInaccessible) {
    TempDir temp;
    temp.write("mcp", "not a folder");
    McpEndpointStore store(temp / "mcp");
    EXPECT_EQ(mcpFailureOf([&] { store.ensureDirectory(); }), McpEndpointError::Code::inaccessible);
}

TEST(McpEndpointStoreTest, AFailedWriteLeavesNoTemporaryFile) {
    TempDir temp;
    McpEndpointStore store(temp / "mcp");
    store.ensureDirectory();
    // A folder at the endpoint file's place makes the rename fail after the temporary file was written.
    fs::create_directories(store.endpointPath() / "inner");
    EXPECT_EQ(mcpFailureOf([&] { store.publish(sampleFile()); }), McpEndpointError::Code::inaccessible);
    EXPECT_TRUE(leftovers(store.directory()).empty());
    // The token was replaced before the endpoint file.
    EXPECT_TRUE(isToken(store.currentToken()));
}

TEST(McpEndpointStoreTest, ReadsTheTokenTrimmed) {
    TempDir temp;
    McpEndpointStore store(temp / "mcp");
    store.ensureDirectory();
    struct Case {
        std::optional<std::string> content;
        std::optional<std::string> token;
    };
    // Space around the token is dropped, and a file with nothing else counts as missing, as does
    // an absent file. The last content is not valid UTF-8 and is treated the same way.
    const std::vector<Case> cases{{"abc\n", "abc"},
                                  {"  \n\r\n ", std::nullopt},
                                  {std::nullopt, std::nullopt},
                                  {"\xff\xfe", std::nullopt}};
    for (const auto& c : cases) {
        // Clears the file of the case before, so that the case without content really finds none.
        // Removing an absent file is not an error.
        fs::remove(store.tokenPath());
        if (c.content)
            std::ofstream(store.tokenPath()) << *c.content;
        if (c.token)
            EXPECT_EQ(store.currentToken(), *c.token);
        else
            EXPECT_EQ(mcpFailureOf([&] { store.currentToken(); }), McpEndpointError::Code::tokenMissing);
    }
}

TEST(McpEndpointStoreTest, RemoveIsHarmlessWhenNothingIsThere) {
    TempDir temp;
    McpEndpointStore store(temp / "mcp");
    store.publish(sampleFile());
    // An ordinary file at the socket's place. Removal must clear it along with the token and the
    // endpoint file.
    temp.write("mcp/mcp.sock", "");
    store.remove();
    // The second call finds nothing to delete and must not throw. The directory itself stays,
    // since the check below looks inside it.
    store.remove();
    EXPECT_TRUE(fs::is_empty(store.directory()));
}

TEST(McpEndpointStoreTest, ComparesInConstantTime) {
    EXPECT_TRUE(McpEndpointStore::constantTimeEquals("", ""));
    EXPECT_TRUE(McpEndpointStore::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(McpEndpointStore::constantTimeEquals("abc", "abd"));
    // A shared beginning is not enough: strings of different length are unequal.
    EXPECT_FALSE(McpEndpointStore::constantTimeEquals("abc", "abcd"));
}

TEST(McpEndpointStoreTest, TheApplicationsDirectoryIsInItsDataFolder) {
    auto directory = McpEndpointStore::applicationDirectory();
    EXPECT_EQ(directory.filename(), "mcp");
    EXPECT_EQ(directory.parent_path(), zentrova::domain::FileLocationGuard::applicationDataDirectory());
}

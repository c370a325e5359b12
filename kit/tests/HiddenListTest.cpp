/*
 * Checks the list of hidden folders and sessions from path handling up to its sealed form. Paths
 * are normalised first, then matched against folder rules of one machine, and a session is hidden
 * by its own mark or by such a rule. Each entry carries a time that the setters push forward and
 * that merging uses to pick the later change. The list then travels as JSON, sealed by the codec
 * for a key pair, and the sync class opens it with either of the account's pairs.
 */
#include "kit/Prefs/HiddenList.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Prefs/HiddenListCodec.hpp"
#include "kit/Prefs/HiddenListSync.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;

namespace {

using Rule = HiddenList::FolderRule;
using Mark = HiddenList::SessionMark;

// The largest time an entry can hold, used to show what happens when the clock cannot advance.
constexpr auto top = std::numeric_limits<std::int64_t>::max();

// Stores the path exactly as given, so callers must pass it already normalised when they compare
// it with a stored rule.
Rule rule(std::string machine, std::string path, bool hidden = true, std::int64_t at = 1) {
    return Rule{.machineID = std::move(machine), .path = std::move(path), .hidden = hidden, .at = at};
}

// Writes into the map directly, past setFolder, so the times stay as the test gives them and rules
// that show a folder can be set up at once.
HiddenList withRules(std::initializer_list<Rule> rules) {
    HiddenList list;
    for (const auto& r : rules)
        list.folders[HiddenList::folderKey(r.machineID, r.path)] = r;
    return list;
}

/// A sealed value of any plaintext, as another writer would produce it.
std::string hiddenSeal(std::string_view plaintext, ByteView recipient, std::uint8_t format = 1) {
    // The layout is one format byte followed by the encrypted bundle, all in Base64. The format is
    // a parameter so that a test can produce a version the codec must refuse.
    Bytes payload{format};
    const Bytes bundle = Box::encrypt(
        ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()), recipient);
    payload.insert(payload.end(), bundle.begin(), bundle.end());
    return Base64Coding::encode(payload);
}

// Returns the codec's error for comparison, or nothing if the call succeeds. Exceptions of other
// types pass through and fail the test.
std::optional<UsageSnapshotCodecError> hiddenCodecError(const std::function<void()>& call) {
    try {
        call();
    } catch (const UsageSnapshotCodecError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(HiddenListTest, Normalize) {
    struct Case {
        std::string path;
        std::optional<std::string> home;
        std::string expected;
    };
    // A "~" is replaced only when it stands alone or before a slash and a home is known, so
    // "~ann/x" stays. The first case is trimmed, expanded and then cleared of double and trailing
    // slashes; the root keeps its single slash.
    const std::vector<Case> cases = {
        {"  ~/proj//src/ ", "/Users/ann", "/Users/ann/proj/src"},
        {"~", "/Users/ann", "/Users/ann"},
        {"~", std::nullopt, "~"},
        {"~", "", "~"},
        {"~ann/x", "/Users/ann", "~ann/x"},
        {"///", std::nullopt, "/"},
        {"/a///b//", std::nullopt, "/a/b"},
        {"\t\n/a/b\u3000\n", std::nullopt, "/a/b"},
        // Decomposed "é" (e + U+0301) composes; so does the home put in for "~".
        {"/Users/Jose\u0301", std::nullopt, "/Users/Jos\u00e9"},
        {"~/x", "/home/Jose\u0301/", "/home/Jos\u00e9/x"},
        // The home is taken as it is, not trimmed.
        {"~/x", " /h", " /h/x"},
        {"   ", "/h", ""},
    };
    for (const auto& c : cases) {
        const auto home = c.home ? std::optional<std::string_view>(*c.home) : std::nullopt;
        EXPECT_EQ(HiddenList::normalize(c.path, home), c.expected) << c.path;
    }
}

TEST(HiddenListTest, Containment) {
    struct Case {
        std::string path;
        std::string folder;
        bool inside;
    };
    // Whole path parts are compared, so "/a/bc" is not inside "/a/b", while a folder does contain
    // itself. Both sides are normalised first, home included. The root holds absolute paths only,
    // and a blank folder holds nothing.
    const std::vector<Case> cases = {
        {"/a/b", "/a/b", true},          {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
        {"/a", "/a/b", false},           {"/a/b/", "/a//b", true}, {"/x", "/", true},
        {"relative/x", "/", false},      {"", "/a", false},        {"/a", "  ", false},
        {"~/p/q", "/Users/ann/p", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HiddenList::pathIsInside(c.path, c.folder, "/Users/ann"), c.inside)
            << c.path << " in " << c.folder;
}

TEST(HiddenListTest, FoldersHideTheSessionsOfTheirMachine) {
    const HiddenList list = withRules(
        {rule("m1", "/a/b"), rule("m1", "/a"), rule("m1", "/off", false), rule("m2", "/"), rule("m0", "/a")});
    // Of nested rules the outermost is returned, even when an inner one fits the path exactly.
    EXPECT_EQ(list.matchingFolder("m1", "/a/b/c"), rule("m1", "/a"));
    EXPECT_EQ(list.matchingFolder("m1", "/a/b"), rule("m1", "/a"));
    // A rule with hidden set to false remains in the list but matches nothing.
    EXPECT_EQ(list.matchingFolder("m1", "/off/x"), std::nullopt);
    EXPECT_EQ(list.matchingFolder("m3", "/a/b"), std::nullopt);
    // Without a machine or a path no folder rule can apply, since rules belong to one machine.
    EXPECT_EQ(list.matchingFolder(std::nullopt, "/a"), std::nullopt);
    EXPECT_EQ(list.matchingFolder("m1", std::nullopt), std::nullopt);
    EXPECT_EQ(list.matchingFolder("m1", ""), std::nullopt);
    EXPECT_EQ(list.matchingFolder("m2", "/anything/at/all"), rule("m2", "/"));
    EXPECT_EQ(list.matchingFolder("m2", "anything"), std::nullopt);
    // The home is put in before matching: "~/b" becomes "/a/b", which lies in "/a".
    EXPECT_EQ(list.matchingFolder("m1", "~/b", "/a"), rule("m1", "/a"));

    const std::vector<Rule> active = list.activeFolders();
    // Of the five rules "/off" is left out because it hides nothing. The rest are sorted by
    // machine and then by path, whatever order they were added in.
    ASSERT_EQ(active.size(), 4u);
    EXPECT_EQ(active[0], rule("m0", "/a"));
    EXPECT_EQ(active[1], rule("m1", "/a"));
    EXPECT_EQ(active[2], rule("m1", "/a/b"));
    EXPECT_EQ(active[3], rule("m2", "/"));
}

TEST(HiddenListTest, IsHiddenByMarkOrFolder) {
    HiddenList list = withRules({rule("m1", "/work")});
    list.sessions["s-hidden"] = Mark{.hidden = true, .at = 5};
    list.sessions["s-shown"] = Mark{.hidden = false, .at = 5};
    // A marked session is hidden even when its machine and path are not known.
    EXPECT_TRUE(list.isHidden("s-hidden", std::nullopt, std::nullopt));
    EXPECT_TRUE(list.isSessionMarked("s-hidden"));
    EXPECT_FALSE(list.isSessionMarked("s-shown"));
    EXPECT_FALSE(list.isSessionMarked("s-none"));
    // A mark that shows the session again does not lift the folder it lies in.
    EXPECT_TRUE(list.isHidden("s-shown", "m1", "/work/app"));
    EXPECT_FALSE(list.isHidden("s-shown", "m1", "/home"));
    // The path fits, but the rule belongs to m1, so the session on m2 stays visible.
    EXPECT_FALSE(list.isHidden("s-none", "m2", "/work/app"));
    EXPECT_EQ(list.activeSessionIDs(), std::vector<std::string>{"s-hidden"});
}

TEST(HiddenListTest, SettersAlwaysMoveTimeForward) {
    struct Case {
        std::vector<std::int64_t> times;
        std::int64_t expected;
    };
    // The stored time is the larger of the given one and the previous one plus 1, with a missing
    // entry counting as 0. So 100, 100, 50 gives 100, 101 and 102, and a first time of -5 gives 1.
    // A clock that runs late can thus not make a new change lose against an older one.
    const std::vector<Case> cases = {
        {{100}, 100},
        {{100, 100}, 101},
        {{100, 100, 50}, 102},
        {{0}, 1},
        {{-5}, 1},
        {{top}, top},
        // At the top of the range there is no later time: the time stays, never smaller.
        {{top, top}, top},
        {{top, 7}, top},
    };
    for (const auto& c : cases) {
        HiddenList list;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            // The hidden flag alternates with each call, so the last value must be stored even
            // where the time cannot move: for top followed by 7 the entry ends as shown, still at
            // top.
            list.setSession("s", i % 2 == 0, c.times[i]);
            // The path "/p/" is normalised before the key is made, so repeated calls change the
            // one entry "m\n/p" instead of adding others.
            list.setFolder("m", "/p/", i % 2 == 0, std::nullopt, c.times[i]);
        }
        const bool lastHidden = (c.times.size() - 1) % 2 == 0;
        EXPECT_EQ(list.sessions.at("s"), (Mark{.hidden = lastHidden, .at = c.expected})) << c.times.size();
        EXPECT_EQ(list.folders.at("m\n/p"), rule("m", "/p", lastHidden, c.expected)) << c.times.size();
    }
}

TEST(HiddenListTest, SetFolderNormalisesAndIgnoresBlankPaths) {
    HiddenList list;
    list.setFolder(" m1", "  ~/proj/ ", true, "/Users/ann", 10);
    // A path of blanks alone is dropped without an error, which is why only one entry is left.
    list.setFolder("m1", " \n ", true, "/Users/ann", 10);
    ASSERT_EQ(list.folders.size(), 1u);
    // The machine id is taken as given, untrimmed.
    EXPECT_EQ(list.folders.begin()->first, " m1\n/Users/ann/proj");
    EXPECT_EQ(list.folders.begin()->second, rule(" m1", "/Users/ann/proj", true, 10));
}

TEST(HiddenListTest, MergeKeepsTheLaterChangeAndHidingWinsTies) {
    // The two lists overlap on purpose. "tie" has equal times and opposite flags, so hiding wins;
    // "older" takes the change at 2 over the one at 1, although it shows the session again; keys
    // found on one side only are carried over.
    HiddenList hiddenAt5;
    hiddenAt5.sessions["tie"] = Mark{true, 5};
    hiddenAt5.sessions["older"] = Mark{true, 1};
    hiddenAt5.sessions["mine"] = Mark{false, 3};
    hiddenAt5.folders["m\n/tie"] = rule("m", "/tie", true, 5);
    HiddenList shownAt5;
    shownAt5.sessions["tie"] = Mark{false, 5};
    shownAt5.sessions["older"] = Mark{false, 2};
    shownAt5.sessions["theirs"] = Mark{true, 4};
    shownAt5.folders["m\n/tie"] = rule("m", "/tie", false, 5);
    shownAt5.folders["m\n/new"] = rule("m", "/new", false, 9);

    HiddenList expected;
    expected.sessions = {{"tie", Mark{true, 5}},
                         {"older", Mark{false, 2}},
                         {"mine", Mark{false, 3}},
                         {"theirs", Mark{true, 4}}};
    expected.folders = {{"m\n/tie", rule("m", "/tie", true, 5)}, {"m\n/new", rule("m", "/new", false, 9)}};
    EXPECT_EQ(hiddenAt5.merged(shownAt5), expected);
    // Merging gives the same list from either side, and merging a list with itself changes
    // nothing. Devices that merge in a different order therefore end up equal.
    EXPECT_EQ(shownAt5.merged(hiddenAt5), expected);
    EXPECT_EQ(expected.merged(expected), expected);
}

TEST(HiddenListTest, EmptyMeansNothingHidden) {
    HiddenList list;
    EXPECT_TRUE(list.isEmpty());
    // Entries that show something still fill the maps, as merging needs their times, but the list
    // counts as empty until one of them hides.
    list.setSession("s", false, 1);
    list.setFolder("m", "/p", false, std::nullopt, 1);
    EXPECT_TRUE(list.isEmpty());
    list.setFolder("m", "/p", true, std::nullopt, 2);
    EXPECT_FALSE(list.isEmpty());
}

TEST(HiddenListTest, JsonFormRoundTripsWithSortedKeysAndAnEscapedLineFeed) {
    HiddenList list;
    list.setSession("s1", true, 7);
    list.setFolder("m1", "/a/b", true, std::nullopt, 9);
    // Sorted keys make the text the same for equal lists. The folder key joins machine and path
    // with a line feed, which JSON writes as the two characters seen in the raw string.
    const std::string text = list.json();
    EXPECT_EQ(text, R"({"folders":{"m1\n/a/b":{"at":9,"hidden":true,"machineID":"m1","path":"/a/b"}},)"
                    R"("sessions":{"s1":{"at":7,"hidden":true}},"v":1})");
    EXPECT_EQ(HiddenList::fromJSON(text), list);

    // An id that is not UTF-8 has no JSON form: a project error, not the JSON library's own.
    HiddenList unwritable;
    unwritable.setSession("\xff", true, 1);
    EXPECT_THROW(unwritable.json(), zentrova::platform::JsonError);

    // The plain JSON form does not check the schema; every key is required.
    EXPECT_EQ(HiddenList::fromJSON(R"({"v":3,"sessions":{},"folders":{}})").v, 3);
    // Besides missing keys, the types are strict: 1 does not pass for true, and an array does not
    // pass for an object.
    for (const std::string bad :
         {R"({"sessions":{},"folders":{}})", R"({"v":1,"folders":{}})", R"({"v":1,"sessions":{}})",
          R"({"v":1,"sessions":{"s":{"hidden":true}},"folders":{}})",
          R"({"v":1,"sessions":{"s":{"hidden":1,"at":1}},"folders":{}})",
          R"({"v":1,"sessions":{},"folders":{"k":{"machineID":"m","hidden":true,"at":1}}})",
          R"({"v":1,"sessions":[],"folders":{}})", "[]", "not json"})
        EXPECT_THROW(HiddenList::fromJSON(bad), zentrova::platform::JsonError) << bad;
}

TEST(HiddenListTest, CodecSealsFreshlyAndChecksFormatAndSchema) {
    // Fixed bytes make the same keys on each run, so only the sealing itself varies.
    const AccountKeys keys(Bytes(32, 0x21));
    HiddenList list;
    list.setFolder("m", "/srv/app", true, std::nullopt, 3);
    const auto& pair = keys.contentKeyPair();

    const std::string first = HiddenListCodec::encode(list, pair.publicKey);
    const std::string second = HiddenListCodec::encode(list, pair.publicKey);
    // Sealing the same list twice gives different texts, so sealed values cannot be compared to
    // find out whether a list has changed; decode them first.
    EXPECT_NE(first, second);
    // The format byte lies outside the encryption and can be read without a key.
    EXPECT_EQ(Base64Coding::decode(first).at(0), 1);
    EXPECT_EQ(HiddenListCodec::decode(first, pair.secretKey), list);
    EXPECT_EQ(HiddenListCodec::decode(second, pair.secretKey), list);
    // One key only: the upstream pair is not tried.
    EXPECT_THROW(HiddenListCodec::decode(first, keys.upstreamContentKeyPair().secretKey), BoxError);
    // The recipient key must have its full 32 bytes; one byte less is an error rather than being
    // padded.
    EXPECT_THROW(HiddenListCodec::encode(list, Bytes(31, 1)), BoxError);

    EXPECT_EQ(hiddenCodecError([&] { HiddenListCodec::decode("%%%", pair.secretKey); }),
              UsageSnapshotCodecError::invalidBase64());
    EXPECT_EQ(hiddenCodecError([&] { HiddenListCodec::decode("", pair.secretKey); }),
              UsageSnapshotCodecError::unsupportedFormat(std::nullopt));
    // The list inside is valid and the key fits, yet format 2 in the leading byte is enough to
    // refuse it.
    EXPECT_EQ(hiddenCodecError([&] {
                  HiddenListCodec::decode(hiddenSeal(list.json(), pair.publicKey, 2), pair.secretKey);
              }),
              UsageSnapshotCodecError::unsupportedFormat(2));
    // Here the format is right and the text opens, so the schema check on "v" is what fails; this
    // error is kept apart from the format error.
    EXPECT_EQ(hiddenCodecError([&] {
                  HiddenListCodec::decode(hiddenSeal(R"({"v":2,"sessions":{},"folders":{}})", pair.publicKey),
                                          pair.secretKey);
              }),
              UsageSnapshotCodecError::unsupportedSchema(2));
}

TEST(HiddenListTest, SyncDecodeTriesBothPairsAndAnswersNothingOnFailure) {
    const AccountKeys keys(Bytes(32, 0x21));
    // The client may be null because this test only decodes and does not fetch or send. A number
    // of attempts below 1 is raised to 1, so -4 gives a single try.
    const HiddenListSync sync(nullptr, keys, -4);
    EXPECT_EQ(sync.maxAttempts(), 1);
    HiddenList list;
    list.setSession("s", true, 1);
    // Sealed for the upstream pair, which the codec alone would not try; the sync class goes on to
    // the second pair.
    EXPECT_EQ(sync.decode(HiddenListCodec::encode(list, keys.upstreamContentKeyPair().publicKey)), list);
    // The key fits but the schema is 2. Where the codec throws, the sync class answers with
    // nothing, so a caller cannot tell the reasons apart.
    EXPECT_EQ(sync.decode(hiddenSeal(R"({"v":2,"sessions":{},"folders":{}})", keys.contentPublicKey())),
              std::nullopt);
    EXPECT_EQ(sync.decode(""), std::nullopt);
    // A value sealed for another account opens with neither pair and also gives no list instead of
    // an error.
    EXPECT_EQ(sync.decode(HiddenListCodec::encode(list, AccountKeys(Bytes(32, 9)).contentPublicKey())),
              std::nullopt);
}

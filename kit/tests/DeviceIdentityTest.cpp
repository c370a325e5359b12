/*
 * Runs DeviceIdentity against in-memory, scripted and failing storages and checks which id it
 * returns, what stays stored and which error comes out. The scripted storage gives the load before
 * the save and the reload after it separate answers, so a test can act as a second writer that got
 * in between. The last test goes past storage and builds UUIDs from a fixed time and a fixed
 * random source, so the expected text can be written out in full.
 */
#include "kit/Auth/DeviceIdentity.hpp"

#include "kit/Auth/DeviceIdentityError.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>

using namespace zentrova::kit;
using namespace std::chrono_literals;

namespace {

// Index 14 is the version digit and index 19 the variant digit, whose top two bits are 10 and
// which is therefore 8, 9, a or b. The size is tested first so that both indexes are in range.
bool isLowerCaseVersion7(const std::string& id) {
    return id.size() == 36 && id[14] == '7' && std::string("89ab").find(id[19]) != std::string::npos &&
           std::none_of(id.begin(), id.end(),
                        [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

/// A storage whose loads answer from a script, after which it behaves like memory.
class ScriptedStorage final : public DeviceIDStorage {
public:
    // Answers are taken from the front. An entry of nullopt is itself an answer, "nothing stored",
    // while an empty queue makes load() fall back to the last saved id.
    std::deque<std::optional<std::string>> loads;
    std::vector<std::string> saved;

    std::optional<std::string> load() override {
        if (loads.empty())
            return saved.empty() ? std::nullopt : std::optional(saved.back());
        // Copied before the pop, which destroys the front element.
        auto next = loads.front();
        loads.pop_front();
        return next;
    }
    void save(const std::string& id) override { saved.push_back(id); }
};

} // namespace

TEST(DeviceIdentityTest, AnEmptyStorageGetsANewIdThatStaysTheSame) {
    auto storage = std::make_shared<InMemoryDeviceIDStorage>();
    DeviceIdentity identity(storage);
    std::string id = identity.deviceID();
    EXPECT_TRUE(isLowerCaseVersion7(id)) << id;
    EXPECT_EQ(storage->load(), id);
    EXPECT_EQ(identity.deviceID(), id);
    // Copies of an in-memory storage share what is stored.
    InMemoryDeviceIDStorage copy(*storage);
    EXPECT_EQ(copy.load(), id);
}

TEST(DeviceIdentityTest, StoredTextIsUsedWhenItIsAUUIDAndReplacedOtherwise) {
    const std::string upper = "0190F2A4-7B1C-7D3E-8F40-A1B2C3D4E5F6";
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> returned; // none: a new id
    } cases[] = {
        {upper, "0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f6"},
        {"0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f6", "0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f6"},
        {"device", std::nullopt},
        {"", std::nullopt},
        {"0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f", std::nullopt},   // one digit short
        {"0190f2a47b1c-7d3e-8f40-a1b2c3d4e5f6-", std::nullopt},  // hyphen misplaced
        {" 0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f6", std::nullopt}, // leading space
    };
    for (const auto& c : cases) {
        // A new storage for each row, or the id saved for one row would be read by the next.
        auto storage = std::make_shared<InMemoryDeviceIDStorage>();
        if (c.stored)
            storage->save(*c.stored);
        std::string id = DeviceIdentity(storage).deviceID();
        if (c.returned) {
            EXPECT_EQ(id, *c.returned) << *c.stored;
            // Compared with the stored text, not the returned one: in the first row the caller
            // gets lower case while the storage keeps its upper case.
            EXPECT_EQ(storage->load(), c.stored) << "a usable stored text is not rewritten";
        } else {
            EXPECT_TRUE(isLowerCaseVersion7(id)) << c.stored.value_or("<none>") << " gave " << id;
            EXPECT_EQ(storage->load(), id);
        }
    }
}

TEST(DeviceIdentityTest, TheReloadAfterSavingDecides) {
    const std::string other = "0190F2A4-7B1C-7D3E-8F40-A1B2C3D4E5F6";
    struct Case {
        const char* what;
        std::optional<std::string> reloaded;
        bool newIdWins;
    } cases[] = {
        {"nothing reloaded", std::nullopt, true},
        {"a concurrent writer's id", other, false},
        {"unusable text reloaded", std::string("garbage"), true},
    };
    for (const auto& c : cases) {
        auto storage = std::make_shared<ScriptedStorage>();
        // The first answer sends the identity on to create and save an id, and the second is what
        // it reads back afterwards. In the second row it has saved its own id but must return the
        // other writer's, in lower case.
        storage->loads = {std::nullopt, c.reloaded};
        std::string id = DeviceIdentity(storage).deviceID();
        // One save even when garbage is read back, so the new id is not written again. The
        // assertion also guards saved[0] below.
        ASSERT_EQ(storage->saved.size(), 1u) << c.what;
        if (c.newIdWins)
            EXPECT_EQ(id, storage->saved[0]) << c.what;
        else
            EXPECT_EQ(id, "0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f6") << c.what;
    }
}

TEST(DeviceIdentityTest, StorageFailuresPassThrough) {
    // Saving fails from the start and loading only once failLoad is set. The two different codes
    // show which of the calls the error came from.
    class Failing final : public DeviceIDStorage {
    public:
        bool failLoad = false;
        std::optional<std::string> load() override {
            if (failLoad)
                throw DeviceIdentityError::unavailable(-25291);
            return std::nullopt;
        }
        void save(const std::string&) override { throw DeviceIdentityError::unavailable(-25308); }
    };
    auto storage = std::make_shared<Failing>();
    DeviceIdentity identity(storage);
    try {
        identity.deviceID();
        FAIL() << "the failed save was not reported";
    } catch (const DeviceIdentityError& e) {
        EXPECT_EQ(e, DeviceIdentityError::unavailable(-25308));
    }
    // The same identity is asked again. It has to reach the load to fail with the other code, so
    // the first call must not have kept the id it could not save.
    storage->failLoad = true;
    try {
        identity.deviceID();
        FAIL() << "the failed load was not reported";
    } catch (const DeviceIdentityError& e) {
        EXPECT_EQ(e, DeviceIdentityError::unavailable(-25291));
    }
}

TEST(DeviceIdentityTest, Version7LayoutTimeAndRandomBytes) {
    // Makes a source that fills whatever span it gets with one byte value and returns 0 for
    // success. The last case returns -67 instead, which must come out as the error's code.
    auto fill = [](std::uint8_t value) -> DeviceIdentity::RandomSource {
        return [value](std::span<std::uint8_t> out) {
            std::fill(out.begin(), out.end(), value);
            return std::int32_t{0};
        };
    };
    // 1719837296789 ms since 1970 = 0x01906E4A8895; the microseconds past it are cut off.
    DeviceIdentity::Date when{std::chrono::milliseconds(1719837296789) + 999us};
    // The fixed bits show against the random ones: all ones give 7fff and bfff, all zeros 7000 and
    // 8000, so the version digit and the top two variant bits do not come from the source.
    auto ones = DeviceIdentity::makeUUIDv7(when, fill(0xFF));
    EXPECT_EQ(ones.string(), "01906e4a-8895-7fff-bfff-ffffffffffff");
    auto zeros = DeviceIdentity::makeUUIDv7(when, fill(0x00));
    EXPECT_EQ(zeros.string(), "01906e4a-8895-7000-8000-000000000000");

    // A time before 1970 gives zero in the six time bytes instead of wrapping round to a huge
    // value.
    auto beforeEpoch = DeviceIdentity::makeUUIDv7(DeviceIdentity::Date{-5s});
    EXPECT_TRUE(
        std::all_of(beforeEpoch.bytes.begin(), beforeEpoch.bytes.begin() + 6, [](auto b) { return b == 0; }));

    // The same millisecond gives the same six leading bytes, so only the random part can tell the
    // two ids apart.
    auto a = DeviceIdentity::makeUUIDv7(when);
    auto b = DeviceIdentity::makeUUIDv7(when);
    EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.begin() + 6, b.bytes.begin()));
    EXPECT_NE(a, b);

    try {
        DeviceIdentity::makeUUIDv7(when, [](std::span<std::uint8_t>) { return std::int32_t{-67}; });
        FAIL() << "a failed generator was not reported";
    } catch (const DeviceIdentityError& e) {
        EXPECT_EQ(e, DeviceIdentityError::randomFailed(-67));
    }
}

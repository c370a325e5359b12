/*
 * Runs the computer and agent writes against a migrated, seeded database and checks both the row
 * written and the sighting that goes with it in entity_seen. Each test gets a fresh fixture with
 * its own temporary file, so no state passes from one test to the next. The fixture's helpers
 * write a computer or an agent and read a sighting back. A computer has to be stored before an
 * agent is recorded on it, because the agent write fails otherwise.
 */
#include "db/Repositories/CARepository.hpp"
#include "db/Repositories/IDRepository.hpp"
#include "db/Repositories/PRRepository.hpp"
#include "db/Repositories/SCRepository.hpp"
#include "db/Repositories/STRepository.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;

namespace {

class CatalogRepositoryTest : public ::testing::Test {
protected:
    AccountDatabase account;
    // Bound to a member of account, so it has to stay declared after it: members are initialized
    // in declaration order.
    KXDB& db = account.db;

    // A null time stands for a computer without a heartbeat: writing it stores the row but records
    // no sighting.
    Machine machine(const std::string& id, std::optional<std::int64_t> lastSeenMs) {
        Machine m{id};
        m.host = "host-" + id;
        m.lastSeenMs = lastSeenMs;
        return m;
    }
    // Fixes everything except the key, the installed flag and the time, so a later write with the
    // same values can be compared with it field by field.
    MachineAgent detect(const std::string& machineID, const std::string& agentID, bool installed,
                        std::int64_t at) {
        return db.ca().upsertMachineAgent(machineID, agentID, installed, MachineAgentReadiness::ready,
                                          MachineAgentAuthState::loggedIn, MachineAgentSupportLevel::builtin,
                                          "{\"resume\":true}", std::nullopt, "1.0", at);
    }
    std::optional<EntitySeen> seen(EntitySeenEntityType type, const std::string& id) {
        return db.st().seen(type, id);
    }
};

} // namespace

TEST_F(CatalogRepositoryTest, AHeartbeatRecordsTheComputerAsSeenAndNeverMovesItBack) {
    db.ca().upsertMachine(machine("quiet", std::nullopt));
    EXPECT_TRUE(db.ca().machines().get("quiet").has_value());
    EXPECT_FALSE(seen(EntitySeenEntityType::machine, "quiet"));

    struct Case {
        std::int64_t first, second, expectedFirst, expectedLast;
    };
    // Both cases use the same two times in opposite order. With 1000 then 500 the late, older
    // heartbeat changes nothing, so first and last stay 1000; with 500 then 1000 first stays 500
    // and last moves to 1000.
    for (const Case& c : {Case{1000, 500, 1000, 1000}, Case{500, 1000, 500, 1000}}) {
        // The id comes from the first time, m1000 and m500, so the two cases do not share a row.
        const std::string id = "m" + std::to_string(c.first);
        db.ca().upsertMachine(machine(id, c.first));
        db.ca().upsertMachine(machine(id, c.second));
        auto row = seen(EntitySeenEntityType::machine, id);
        ASSERT_TRUE(row) << id;
        EXPECT_EQ(row->firstSeenMs, c.expectedFirst) << id;
        EXPECT_EQ(row->lastSeenMs, c.expectedLast) << id;
        EXPECT_EQ(row->seenVia, EntitySeenVia::installed);
    }
}

TEST_F(CatalogRepositoryTest, OnlyAnInstalledAgentCountsAsSeen) {
    db.ca().upsertMachine(machine("m1", std::nullopt));
    // The agent row is stored although the agent is not installed; only the sighting depends on
    // the flag.
    MachineAgent written = detect("m1", "codex", false, 10);
    EXPECT_EQ(db.ca().machineAgents().get("m1", "codex"), written);
    EXPECT_FALSE(seen(EntitySeenEntityType::agent, "codex"));

    detect("m1", "claude", true, 20);
    auto row = seen(EntitySeenEntityType::agent, "claude");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->firstSeenMs, 20);
    // The agent is seen under its own id, not the computer's.
    EXPECT_FALSE(seen(EntitySeenEntityType::machine, "m1"));
}

TEST_F(CatalogRepositoryTest, AFailedWriteLeavesNeitherRowNorSighting) {
    // No computer row exists for this id, so SQLite refuses the agent row and the sighting must
    // not outlive it.
    EXPECT_EQ(errorOf([&] { detect("no-such-machine", "claude", true, 5); }).code(), KXDBError::Code::sqlite);
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM machine_agent"), 0);
    EXPECT_FALSE(seen(EntitySeenEntityType::agent, "claude"));

    Machine bad = machine("bad", 100);
    // The table refuses 16 here. The time of 100 would have recorded a sighting, so its absence
    // shows that the two writes fail together.
    bad.colorIndex = 16;
    EXPECT_EQ(errorOf([&] { db.ca().upsertMachine(bad); }).code(), KXDBError::Code::sqlite);
    EXPECT_FALSE(seen(EntitySeenEntityType::machine, "bad"));
}

TEST_F(CatalogRepositoryTest, AReadOnlyDatabaseRefusesBothWrites) {
    db.ca().upsertMachine(machine("m1", std::nullopt));
    KXDB readOnly = account.readOnly();
    EXPECT_EQ(errorOf([&] { readOnly.ca().upsertMachine(machine("m2", 5)); }), KXDBError::readOnly());
    EXPECT_EQ(errorOf([&] {
                  readOnly.ca().setMachineAgent("m1", "claude", true, MachineAgentReadiness::ready,
                                                MachineAgentAuthState::loggedIn, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, 5);
              }),
              KXDBError::readOnly());
    // Only m1 is stored, through the writable handle, and it had no time, so entity_seen is still
    // empty.
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM machine"), 1);
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM entity_seen"), 0);
}

TEST_F(CatalogRepositoryTest, AgentsOfAComputerComeInTextOrderAndGoWithIt) {
    db.ca().upsertMachine(machine("m1", std::nullopt));
    db.ca().upsertMachine(machine("m2", std::nullopt));
    for (const char* agent : {"custom:9f1c", "codex", "claude"})
        detect("m1", agent, false, 1);
    detect("m2", "gemini", false, 1);

    std::vector<std::string> ids;
    for (const MachineAgent& row : db.ca().machineAgents("m1"))
        ids.push_back(row.agentID);
    // The rows were written in the reverse of this order, so it cannot come from insertion; gemini
    // belongs to m2 and stays out.
    EXPECT_EQ(ids, (std::vector<std::string>{"claude", "codex", "custom:9f1c"}));
    EXPECT_TRUE(db.ca().machineAgents("m3").empty());

    // A soft delete keeps the agent rows; a hard delete takes them along.
    EXPECT_TRUE(db.ca().machines().softDelete(50, "m1"));
    EXPECT_EQ(db.ca().machineAgents("m1").size(), 3u);
    EXPECT_TRUE(db.ca().machines().remove("m1"));
    EXPECT_TRUE(db.ca().machineAgents("m1").empty());
    EXPECT_FALSE(db.ca().machines().remove("m1"));
}

TEST_F(CatalogRepositoryTest, BothNamesOfTheAgentWriteLeaveTheSameTables) {
    db.ca().upsertMachine(machine("m1", std::nullopt));
    MachineAgent a = detect("m1", "claude", true, 7);
    auto first = db.query("SELECT * FROM machine_agent");
    auto firstSeen = db.query("SELECT * FROM entity_seen");
    // Repeats the values detect passed, the time 7 included, so writing over the existing row must
    // leave both tables as they were.
    MachineAgent b = db.ca().setMachineAgent(
        "m1", "claude", true, MachineAgentReadiness::ready, MachineAgentAuthState::loggedIn,
        MachineAgentSupportLevel::builtin, "{\"resume\":true}", std::nullopt, "1.0", 7);
    EXPECT_EQ(a, b);
    EXPECT_EQ(db.query("SELECT * FROM machine_agent"), first);
    EXPECT_EQ(db.query("SELECT * FROM entity_seen"), firstSeen);
}

TEST_F(CatalogRepositoryTest, AgentDefinitionsAreFoundAndRemovedByID) {
    EXPECT_TRUE(db.ca().agentDefs().get("claude").has_value()); // seeded
    EXPECT_FALSE(db.ca().agentDefs().get("nobody").has_value());
    EXPECT_FALSE(db.ca().agentDefs().remove("nobody"));
    // The dropped families keep a handle on the same database.
    EXPECT_EQ(&db.id().database(), &db);
    EXPECT_EQ(&db.pr().database(), &db);
    EXPECT_EQ(&db.sc().database(), &db);
}

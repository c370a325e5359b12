/*
 * Carries one text preference from the earlier defaults into the database. The import framework
 * passes the values it found to a callback, which turns the text into a scope and writes it
 * through the rule store. The callback fills the report by reference, and `run` returns it beside
 * the framework's own outcome.
 */
#include "store/Import/LegacyApprovalRuleImport.hpp"

#include "store/Approvals/ApprovalRuleStore.hpp"

namespace zentrova::store {

namespace {

/// The exact, case-sensitive earlier names.
std::optional<db::ApprovalRuleScope> scopeNamed(const platform::DefaultsValue& value) {
    // A value that is not text ends up like an unknown name: no scope.
    const auto* text = value.asString();
    if (!text)
        return std::nullopt;
    if (*text == "conversation")
        return db::ApprovalRuleScope::conversation;
    if (*text == "machine_agent")
        return db::ApprovalRuleScope::machineAgent;
    return std::nullopt;
}

} // namespace

std::pair<LegacyImport::Outcome, LegacyApprovalRuleImport::Report>
LegacyApprovalRuleImport::run(db::KXDB& database, platform::DefaultsStore& defaults,
                              const std::optional<std::filesystem::path>& backupDirectory,
                              const LegacyImport::Clock& now) {
    Report report;
    const std::string key(scopeKey);
    auto outcome =
        LegacyImport::run(std::string(importName), {key}, {}, {}, database, defaults, backupDirectory, now,
                          [&](db::KXDB& db, const LegacyImport::Values& values) {
                              const auto found = values.find(key);
                              if (found == values.end())
                                  return;
                              const auto scope = scopeNamed(found->second);
                              // An unknown value, such as "Conversation" with a capital, is
                              // reported by key and the callback returns normally instead of
                              // throwing.
                              if (!scope) {
                                  report.undecodable.push_back(key);
                                  return;
                              }
                              ApprovalRuleStore rules(db, nullptr, now);
                              // Must come before the write: a stored preference wins, and
                              // `imported` then stays false.
                              if (rules.storedPreferredScope())
                                  return;
                              rules.writePreferredScope(*scope);
                              report.imported = true;
                          });
    return {std::move(outcome), std::move(report)};
}

} // namespace zentrova::store

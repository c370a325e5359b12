// Folds the usage side tables into usage_agent_status and drops the usage tables that are no
// longer kept. Shipped text: never edit it.

#include "db/Schema/KXDBMigrationTexts.hpp"

#include <string>

namespace zentrova::db {

// Moves credits, extra usage and fingerprints into usage_agent_status, then rebuilds the usage
// scope views. The order carries the data: the new columns must exist before the two UPDATE
// statements fill them, and both must run before their source tables are dropped. The sources come
// from visibilityUsage0002, so that step has to be applied first. The views are dropped before the
// shared usageScopeViews text creates them again.
std::string_view KXDBMigrationTexts::usageMerge0005() {
    // Built once; byte for byte the text the databases recorded the checksum of.
    static const std::string sql = std::string(R"sql(-- 0005_usage_merge

-- [US] columns usage_agent_status.credits_has .. activity_json L=P+M
ALTER TABLE usage_agent_status ADD COLUMN credits_has INTEGER CHECK (credits_has IN (0, 1));
ALTER TABLE usage_agent_status ADD COLUMN credits_unlimited INTEGER CHECK (credits_unlimited IN (0, 1));
ALTER TABLE usage_agent_status ADD COLUMN credits_balance_micros INTEGER;
ALTER TABLE usage_agent_status ADD COLUMN credits_currency TEXT;
ALTER TABLE usage_agent_status ADD COLUMN credits_resets_ms INTEGER;
ALTER TABLE usage_agent_status ADD COLUMN extra_used_micros INTEGER CHECK (extra_used_micros >= 0);
ALTER TABLE usage_agent_status ADD COLUMN extra_limit_micros INTEGER CHECK (extra_limit_micros >= 0);
ALTER TABLE usage_agent_status ADD COLUMN extra_period TEXT;
ALTER TABLE usage_agent_status ADD COLUMN extra_resets_ms INTEGER;
ALTER TABLE usage_agent_status ADD COLUMN fingerprint_hash TEXT;
ALTER TABLE usage_agent_status ADD COLUMN activity_json TEXT
    CHECK (activity_json IS NULL OR json_valid(activity_json));
-- [US] column usage_window.account_ref L=P+M
ALTER TABLE usage_window ADD COLUMN account_ref TEXT;

UPDATE usage_agent_status AS s SET
    credits_has = e.credits_has,
    credits_unlimited = e.credits_unlimited,
    credits_balance_micros = e.credits_balance_micros,
    credits_currency = e.credits_currency,
    credits_resets_ms = e.credits_resets_ms,
    extra_used_micros = e.extra_used_micros,
    extra_limit_micros = e.extra_limit_micros,
    extra_period = e.extra_period,
    extra_resets_ms = e.extra_resets_ms
FROM usage_agent_extra AS e
WHERE e.machine_id = s.machine_id AND e.agent_id = s.agent_id;
UPDATE usage_agent_status AS s SET fingerprint_hash = f.hash
FROM usage_fingerprint AS f
WHERE f.machine_id = s.machine_id AND f.agent_id = s.agent_id;

DROP TABLE usage_agent_extra;
DROP TABLE usage_fingerprint;
DROP TABLE usage_snapshot_cache;
DROP TABLE usage_model_day;

DROP VIEW IF EXISTS v_usage_agent_tier;
DROP VIEW IF EXISTS v_usage_scope;

)sql") + std::string(KXDBMigrationTexts::usageScopeViews());
    // Both source tables are keyed by machine_id and agent_id, so each status row matches at most
    // one source row and the result of UPDATE FROM is unambiguous. Status rows without a match
    // keep NULL in the new columns; the updates insert no rows. The CHECK rules on the copied
    // columns equal those of usage_agent_extra, so values stored there also pass here.
    return sql;
}

} // namespace zentrova::db

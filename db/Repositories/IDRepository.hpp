#pragma once
// The handle of the identity family, whose tables (account_local, consent_local, device_local) are gone from
// the schema: it holds the database and offers no operation.

namespace zentrova::db {

class KXDB;

class IDRepository {
public:
    explicit IDRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }

private:
    KXDB* database_;
};

} // namespace zentrova::db

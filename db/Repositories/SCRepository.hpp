#pragma once
// The handle of the schedules family, whose tables (schedule, schedule_run, reminder_local) are gone from the
// schema: it holds the database and offers no operation.

namespace zentrova::db {

class KXDB;

class SCRepository {
public:
    explicit SCRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }

private:
    KXDB* database_;
};

} // namespace zentrova::db

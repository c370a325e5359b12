#pragma once
// The handle of the projects family, whose tables (project, folder_rule, project_machine) are gone from the
// schema: it holds the database and offers no operation.

namespace zentrova::db {

class KXDB;

class PRRepository {
public:
    explicit PRRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }

private:
    KXDB* database_;
};

} // namespace zentrova::db

#pragma once

#include <QtGlobal>

#include <span>
#include <string>
#include <vector>

class CSQLiteDB;

// A bulk job that fills empty tables and reads them meanwhile only by key can leave their other
// indexes out and build them once at its end: SQLite then sorts each index's keys once instead of
// descending into the index for every row. The rebuilt indexes take their old rows of
// sqlite_master again, so that the schema reads as before, in its order too. Only inside the job's
// transaction: a rollback brings the indexes back with the rows. One object per job.
class CDeferredIndexes
{
public:
    explicit CDeferredIndexes(CSQLiteDB& db);

    // Drops the named indexes when none of their tables holds a row (the job may otherwise look
    // rows up through them) and leaves all of them otherwise; names without an index of their
    // own are passed over. False when one could not be read or dropped (the caller rolls back).
    bool Defer(std::span<const char* const> names);
    // Builds the dropped indexes again from their own SQL, in their own rows of sqlite_master;
    // false when one could not be built or put back (the caller rolls back).
    bool Restore();

private:
    struct Dropped
    {
        std::string name;
        std::string sql;
        qint64 schemaRow = 0;
    };

    bool MoveBack();

    CSQLiteDB& m_db;
    std::vector<Dropped> m_dropped;
};

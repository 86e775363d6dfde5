/*
 * Keeps a per-user undo and redo journal in SQLite. Statements are logged in UndoLog under growing
 * StepIDs, and CloseUndoStep groups the rows logged since a StepID taken from GetNextStepID into a
 * numbered step on the undo stack. UndoRedoStep replays the top step newest first, pushes whatever
 * log rows appeared meanwhile onto the opposite stack, then drops the old rows and the step. Each
 * stack keeps its top step number per user in a Pos table, which has no row once the stack is
 * empty.
 */
#include "store/CKnowledgeDB.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Upper bound on the descriptions GetStepDescriptions returns; FillStepList has no bound.
constexpr Json::ArrayIndex kMaxDescriptions = 10;

// The statements of one stack; the undo and redo stacks differ only in their table names.
struct StackSql
{
    // Reads the user's top step number. There is one position row per user, and it is absent when
    // the stack is empty.
    const char* readPos;
    const char* insertPos;
    const char* updatePos;
    const char* deletePos;
    // Takes the step number, user, first StepID, count of log rows, description and properties, in
    // the order PushStep binds them.
    const char* insertStep;
    const char* readStep;
    const char* deleteStep;
    const char* anyStep;
    // Lists the descriptions with the highest step number, the newest, first.
    const char* descriptions;
};

constexpr StackSql kUndoSql{
    "SELECT Pos FROM UndoPos WHERE UserID=?;",
    "INSERT INTO UndoPos VALUES(?, ?);",
    "UPDATE UndoPos SET Pos=? WHERE UserID=?;",
    "DELETE FROM UndoPos WHERE UserID=?;",
    "INSERT INTO UndoStack VALUES(?, ?, ?, ?, ?, ?);",
    "SELECT FirstStepID, StepCount, Description, Properties FROM UndoStack WHERE UndoStep=? AND UserID=?;",
    "DELETE FROM UndoStack WHERE UndoStep=? AND UserID=?;",
    "SELECT UndoStep FROM UndoStack WHERE UserID=?;",
    "SELECT Description FROM UndoStack WHERE UserID=? ORDER BY UndoStep DESC;",
};

constexpr StackSql kRedoSql{
    "SELECT Pos FROM RedoPos WHERE UserID=?;",
    "INSERT INTO RedoPos VALUES(?, ?);",
    "UPDATE RedoPos SET Pos=? WHERE UserID=?;",
    "DELETE FROM RedoPos WHERE UserID=?;",
    "INSERT INTO RedoStack VALUES(?, ?, ?, ?, ?, ?);",
    "SELECT FirstStepID, StepCount, Description, Properties FROM RedoStack WHERE RedoStep=? AND UserID=?;",
    "DELETE FROM RedoStack WHERE RedoStep=? AND UserID=?;",
    "SELECT RedoStep FROM RedoStack WHERE UserID=?;",
    "SELECT Description FROM RedoStack WHERE UserID=? ORDER BY RedoStep DESC;",
};

const StackSql& SqlOf(JournalDirection direction)
{
    // Any direction other than Undo selects the redo statements.
    return direction == JournalDirection::Undo ? kUndoSql : kRedoSql;
}

JournalDirection Opposite(JournalDirection direction)
{
    return direction == JournalDirection::Undo ? JournalDirection::Redo : JournalDirection::Undo;
}

// Deletes the log rows of every step that `steps` returns as (FirstStepID, StepCount) rows.
bool DeleteLogOfSteps(CSQLiteDB& db, sqlite3_stmt* steps)
{
    Statement deleteLog;
    if (!db.Prepare(deleteLog, "DELETE FROM UndoLog WHERE StepID>=? AND StepID<?;")) {
        return false;
    }
    // Each step row covers the log rows [first, first + count). The statement is reset after each
    // run so it can be bound again. The single deletes are not checked, so true means only that
    // the delete was prepared.
    while (db.Step(steps) == SQLITE_ROW) {
        const qint64 first = sqlite3_column_int64(steps, 0);
        CSQLiteDB::BindInt64(deleteLog.get(), 1, first);
        CSQLiteDB::BindInt64(deleteLog.get(), 2, first + sqlite3_column_int64(steps, 1));
        db.Step(deleteLog.get());
        sqlite3_reset(deleteLog.get());
    }
    return true;
}

bool DeleteLogRange(CSQLiteDB& db, qint64 first, qint64 end)
{
    Statement stmt;
    if (!db.Prepare(stmt, "DELETE FROM UndoLog WHERE StepID>=? AND StepID<?;")) {
        return false;
    }
    CSQLiteDB::BindInt64(stmt.get(), 1, first);
    CSQLiteDB::BindInt64(stmt.get(), 2, end);
    return db.Step(stmt.get()) == SQLITE_DONE;
}

// Runs a statement whose only parameter is the user.
bool RunForUser(CSQLiteDB& db, const char* sql, int user)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return false;
    }
    CSQLiteDB::BindInt(stmt.get(), 1, user);
    return db.Step(stmt.get()) == SQLITE_DONE;
}

// Runs a statement bound with a step number and the user.
bool RunForStep(CSQLiteDB& db, const char* sql, int step, int user)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return false;
    }
    // The step is bound first and the user second, which fits both deleteStep and updatePos, whose
    // first parameter is the step or the new position.
    CSQLiteDB::BindInt(stmt.get(), 1, step);
    CSQLiteDB::BindInt(stmt.get(), 2, user);
    return db.Step(stmt.get()) == SQLITE_DONE;
}

// Drops the user's undo steps numbered below `belowStep` together with their log rows.
bool DropOldUndoSteps(CSQLiteDB& db, int belowStep, int user)
{
    Statement steps;
    if (!db.Prepare(steps, "SELECT FirstStepID, StepCount FROM UndoStack WHERE UndoStep<? AND UserID=?;")) {
        return false;
    }
    CSQLiteDB::BindInt(steps.get(), 1, belowStep);
    CSQLiteDB::BindInt(steps.get(), 2, user);
    // The log ranges are read before the stack rows go, since afterwards they could no longer be
    // found.
    return DeleteLogOfSteps(db, steps.get()) &&
           RunForStep(db, "DELETE FROM UndoStack WHERE UndoStep<? AND UserID=?;", belowStep, user);
}

// Runs the logged statements of [first, end) newest first. A statement that fails, say because
// another user changed the row since, is skipped so that the rest of the step still returns.
bool Replay(CSQLiteDB& db, qint64 first, qint64 end)
{
    Statement statements;
    if (!db.Prepare(statements,
                    "SELECT UndoStatement FROM UndoLog WHERE StepID>=? AND StepID<? ORDER BY StepID DESC;")) {
        return false;
    }
    CSQLiteDB::BindInt64(statements.get(), 1, first);
    CSQLiteDB::BindInt64(statements.get(), 2, end);
    // The rows the replay logs get keys above `end`, so the scan never meets them.
    while (db.Step(statements.get()) == SQLITE_ROW) {
        if (const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(statements.get(), 0))) {
            db.Execute(sql);
        }
    }
    return true;
}

} // namespace

qint64 CKnowledgeDB::GetNextStepID()
{
    Statement stmt;
    // An empty log gives 1 through COALESCE. The -1 marks a failed query, which callers test for.
    if (!Prepare(stmt, "SELECT COALESCE(MAX(StepID),0) AS StepID FROM UndoLog;") ||
        Step(stmt.get()) != SQLITE_ROW) {
        return -1;
    }
    return sqlite3_column_int64(stmt.get(), 0) + 1;
}

bool CKnowledgeDB::CloseUndoStep(const QString& description, qint64 firstStepId, const QString& properties)
{
    // The new step covers the log rows from firstStepId to the newest one. It makes the user's
    // redo steps unreachable, so their log rows, stack rows and position are deleted after the
    // push.
    if (!PushStep(firstStepId, description, properties, JournalDirection::Undo)) {
        return false;
    }
    Statement steps;
    if (!Prepare(steps, "SELECT FirstStepID, StepCount FROM RedoStack WHERE UserID=?;")) {
        return false;
    }
    BindInt(steps.get(), 1, m_currentUser);
    return DeleteLogOfSteps(*this, steps.get()) &&
           RunForUser(*this, "DELETE FROM RedoStack WHERE UserID=?;", m_currentUser) &&
           RunForUser(*this, "DELETE FROM RedoPos WHERE UserID=?;", m_currentUser);
}

bool CKnowledgeDB::PushStep(qint64 firstStepId, const QString& description, const QString& properties,
                            JournalDirection stack)
{
    const qint64 last = GetNextStepID() - 1;
    if (last < 0) {
        return false;
    }
    // If nothing was logged since firstStepId, for example last 7 and firstStepId 8, no step is
    // pushed and the call still succeeds.
    if (last < firstStepId) {
        return true;
    }
    const StackSql& sql = SqlOf(stack);
    Statement readPos;
    if (!Prepare(readPos, sql.readPos)) {
        return false;
    }
    BindInt(readPos.get(), 1, m_currentUser);
    int top = 0;
    // With no position row the new step is 1; otherwise it is one above the top, so a top of 4
    // gives 5.
    const int step = StepInt(readPos.get(), top) ? top + 1 : 1;

    Statement insert;
    if (!Prepare(insert, sql.insertStep)) {
        return false;
    }
    BindInt(insert.get(), 1, step);
    BindInt(insert.get(), 2, m_currentUser);
    BindInt64(insert.get(), 3, firstStepId);
    BindInt64(insert.get(), 4, last - firstStepId + 1);
    BindText(insert.get(), 5, description);
    BindText(insert.get(), 6, properties);
    if (Step(insert.get()) != SQLITE_DONE) {
        return false;
    }
    Statement setPos;
    // A step of 1 is taken to mean no position row exists, so one is inserted; higher steps update
    // the row.
    if (!Prepare(setPos, step == 1 ? sql.insertPos : sql.updatePos)) {
        return false;
    }
    BindInt(setPos.get(), 1, step);
    BindInt(setPos.get(), 2, m_currentUser);
    if (Step(setPos.get()) != SQLITE_DONE) {
        return false;
    }
    // Numbers keep growing past the limit; the oldest steps simply fall off the bottom.
    const bool overLimit = stack == JournalDirection::Undo && step > kMaxUndoSteps;
    // Keeps the newest kMaxUndoSteps steps. With a limit of 3 and a new step 5, steps below 3 are
    // dropped, leaving 3, 4 and 5.
    return !overLimit || DropOldUndoSteps(*this, step - (kMaxUndoSteps - 1), m_currentUser);
}

bool CKnowledgeDB::UndoRedoStep(const QString& currentProperties, QString& outProperties,
                                JournalDirection direction)
{
    const StackSql& sql = SqlOf(direction);
    Statement readPos;
    if (!Prepare(readPos, sql.readPos)) {
        return false;
    }
    BindInt(readPos.get(), 1, m_currentUser);
    int top = 0;
    // A missing position row means an empty stack, and the call fails without changing anything.
    if (!StepInt(readPos.get(), top)) {
        return false;
    }
    Statement readStep;
    if (!Prepare(readStep, sql.readStep)) {
        return false;
    }
    BindInt(readStep.get(), 1, top);
    BindInt(readStep.get(), 2, m_currentUser);
    const bool found = Step(readStep.get()) == SQLITE_ROW;
    if (found) {
        const qint64 first = sqlite3_column_int64(readStep.get(), 0);
        const qint64 end = first + sqlite3_column_int64(readStep.get(), 1);
        const QString description = ColumnString(readStep.get(), 2);
        // Taken before the replay, so any log rows added during it start at newFirst and form the
        // step pushed onto the opposite stack.
        const qint64 newFirst = GetNextStepID();
        if (newFirst < 0) {
            return false;
        }
        outProperties = ColumnString(readStep.get(), 3);
        // The columns are copied out first, since readStep is released before the replay and the
        // writes after it.
        readStep.reset();
        if (!Replay(*this, first, end) ||
            !PushStep(newFirst, description, currentProperties, Opposite(direction)) ||
            !DeleteLogRange(*this, first, end)) {
            return false;
        }
    }
    // A position without its step is cleaned up the same way, so the stack cannot stay stuck.
    if (!RunForStep(*this, sql.deleteStep, top, m_currentUser)) {
        return false;
    }
    // Position 1 has nothing below it, so the row is removed rather than set to 0. This keeps the
    // rule PushStep relies on, that no row means an empty stack.
    const bool lowered = top >= 2 ? RunForStep(*this, sql.updatePos, top - 1, m_currentUser)
                                  : RunForUser(*this, sql.deletePos, m_currentUser);
    // A missing step still reports failure, even though its position was cleaned up.
    return found && lowered;
}

bool CKnowledgeDB::HasSteps(JournalDirection direction)
{
    Statement stmt;
    if (!Prepare(stmt, SqlOf(direction).anyStep)) {
        return false;
    }
    BindInt(stmt.get(), 1, m_currentUser);
    // True once the user has any step row on that stack, whatever the position row holds.
    return Step(stmt.get()) == SQLITE_ROW;
}

void CKnowledgeDB::FillStepList(QStringList& list, JournalDirection direction)
{
    Statement stmt;
    if (!Prepare(stmt, SqlOf(direction).descriptions)) {
        return;
    }
    BindInt(stmt.get(), 1, m_currentUser);
    // Entries are appended newest first after whatever the list already holds.
    while (Step(stmt.get()) == SQLITE_ROW) {
        list.append(ColumnString(stmt.get(), 0));
    }
}

Json::Value CKnowledgeDB::GetStepDescriptions(JournalDirection direction)
{
    Json::Value descriptions(Json::arrayValue);
    Statement stmt;
    if (!Prepare(stmt, SqlOf(direction).descriptions)) {
        return descriptions;
    }
    BindInt(stmt.get(), 1, m_currentUser);
    // The size is checked first, so no row past the limit is stepped.
    while (descriptions.size() < kMaxDescriptions && Step(stmt.get()) == SQLITE_ROW) {
        descriptions.append(ColumnString(stmt.get(), 0).toStdString());
    }
    return descriptions;
}

bool CKnowledgeDB::ClearJournal()
{
    // Empties the journal of every user. A failure stops the loop, and the tables earlier in the
    // list stay emptied.
    for (const char* sql : {"DELETE FROM RedoPos;", "DELETE FROM UndoPos;", "DELETE FROM RedoStack;",
                            "DELETE FROM UndoStack;", "DELETE FROM UndoLog;"}) {
        if (!Execute(sql)) {
            return false;
        }
    }
    return true;
}

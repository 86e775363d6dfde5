/*
 * Helpers for the document tests: two one-value queries, the fixture that wires a document to fake
 * views and a counting notifier, and shortcuts that save a file, add an item as one undo step, or
 * count what a separate connection sees as committed.
 */
#include "DocumentFixture.h"

#include "common/StringIds.h"

using namespace Qt::StringLiterals;

// Yields -1 when preparing or stepping fails, which a caller cannot tell apart from a stored -1.
int QueryInt(CSQLiteDB& db, const char* sql)
{
    Statement stmt;
    int value = -1;
    if (!db.Prepare(stmt, sql) || !db.StepInt(stmt.get(), value)) {
        return -1;
    }
    return value;
}

QString QueryText(CSQLiteDB& db, const char* sql)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql) || db.Step(stmt.get()) != SQLITE_ROW) {
        return {};
    }
    return CSQLiteDB::ColumnString(stmt.get(), 0);
}

// m_notifier is declared before m_doc, so it exists when its address is handed over here.
DocumentTest::DocumentTest()
    : m_doc(Doc(&m_notifier))
{
    m_doc->SetViewHost(&m_views);
}

std::unique_ptr<CTrvDoc> DocumentTest::Doc(CCountingNotifier* notifier)
{
    auto doc = std::make_unique<CTrvDoc>();
    doc->SetLoginName(u"anna"_s);
    // No test waits for a file held by another connection.
    doc->SetBusyTimeout(0);
    doc->SetAccessNotifier(notifier);
    return doc;
}

QString DocumentTest::SavedFile(const char* name)
{
    auto doc = Doc();
    EXPECT_TRUE(doc->OnNewDocument());
    {
        CUndoBracket step(*doc, IDS_UNDO_ITEM_NEW);
        EXPECT_GE(doc->Change(&CKnowledgeDB::InsertItem, -1, u"A"_s, u""_s, u""_s, u"A"_s, u""_s), 0);
        EXPECT_TRUE(step.Commit());
    }
    EXPECT_TRUE(doc->OnSaveDocument(PathOf(name)));
    return PathOf(name);
}

// On failure the bracket is left uncommitted and its destructor discards whatever the insert
// wrote.
int DocumentTest::AddItem(CTrvDoc& doc, const QString& name)
{
    CUndoBracket step(doc, IDS_UNDO_ITEM_NEW);
    const int id = doc.Change(&CKnowledgeDB::InsertItem, -1, name, u""_s, u""_s, name, u""_s);
    if (id < 0 || !step.Commit()) {
        return -1;
    }
    return id;
}

int DocumentTest::CommittedItems(const QString& path)
{
    CSQLiteDB reader;
    reader.SetBusyTimeout(0);
    if (!reader.Open(path, false)) {
        return -1;
    }
    return QueryInt(reader, "SELECT COUNT(*) FROM Items;");
}

/*
 * Every test gets a fresh CKnowledgeDB in m_db, opened in SetUp. The helpers insert items,
 * relations, repository records and attachment rows, and read back counts, sequence positions and
 * JSON properties. All of them work on that one member, so rows written by one helper are visible
 * to the others within a test. SetUp must have run before any of them is used.
 */
#pragma once

#include "StoreFixture.h"
#include "store/JsonText.h"

#include <QString>

#include <utility>
#include <vector>

// A store on ":memory:" with the schema and shortcuts for the rows the item, relation, template
// and search tests build.
class MapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The login name is set before Open, because the opened store takes its current user from
        // it.
        m_db.SetLoginName(QStringLiteral("anna"));
        ASSERT_TRUE(m_db.Open(QStringLiteral(":memory:"), true));
    }

    int Item(const QString& name, int templateId = -1)
    {
        // A templateId of -1 passes no template id, and the four remaining texts are left empty.
        return m_db.InsertItem(templateId, name, QString(), QString(), QString(), QString());
    }

    int Relation(int from, int to, const QString& name = QString(), int sequenceFrom = 0, int sequenceTo = 0)
    {
        // InsertRelation takes each sequence right after its own end. It then takes -1 for no
        // template and 0 for the level, and every text after the name is empty.
        return m_db.InsertRelation(from, sequenceFrom, to, sequenceTo, -1, 0, name, QString(), QString(),
                                   QString(), QString(), QString());
    }

    int Duc()
    {
        int value = -1;
        // The return flag is ignored. The value starts at -1, so a read that does not write it
        // yields -1.
        m_db.GetIntProperty(QStringLiteral("duc"), value);
        return value;
    }

    int Count(const QString& sql)
    {
        Statement stmt;
        int value = -1;
        // This yields -1 if the SQL fails to prepare or the first step gives no integer. No
        // COUNT(*) can produce -1, so a broken query fails the comparison.
        if (!m_db.Prepare(stmt, sql) || !m_db.StepInt(stmt.get(), value)) {
            return -1;
        }
        return value;
    }

    // A repository record written with plain SQL, so these tests do not lean on its operations.
    int Record(const QString& name)
    {
        Statement stmt;
        // Name and URI both get the given name, the four ID columns hold -1, and the other texts
        // stay empty.
        if (!m_db.Prepare(stmt,
                          "INSERT INTO Repository(DataID, ContentID, SmallPreviewImgID, LargePreviewImgID, "
                          "DataType, MimeType, Name, Description, URI, Properties) VALUES(-1, -1, -1, -1, "
                          "'txt', 'text/plain', ?, '', ?, '');")) {
            return -1;
        }
        CSQLiteDB::BindText(stmt.get(), 1, name);
        CSQLiteDB::BindText(stmt.get(), 2, name);
        m_db.Step(stmt.get());
        // The new row's id is the connection's last insert rowid, read right after the step.
        return static_cast<int>(sqlite3_last_insert_rowid(m_db.Handle()));
    }

    // This returns void so that ASSERT_TRUE and ASSERT_EQ can be used inside it, because gtest's
    // fatal assertions only compile in void functions.
    void Attach(const char* table, int ownerId, int recordId, int sequence, const QString& properties)
    {
        // The table name is put into the SQL text because SQLite cannot bind identifiers. The
        // leading NULL lets SQLite assign the row id.
        const QString sql =
            QStringLiteral("INSERT INTO %1 VALUES(NULL, ?, ?, ?, ?, ?);").arg(QLatin1String(table));
        Statement stmt;
        ASSERT_TRUE(m_db.Prepare(stmt, sql));
        CSQLiteDB::BindInt(stmt.get(), 1, ownerId);
        CSQLiteDB::BindInt(stmt.get(), 2, recordId);
        CSQLiteDB::BindInt(stmt.get(), 3, sequence);
        // The fourth value is built from both ids, so owner 3 and record 5 give "ATT-3-5".
        CSQLiteDB::BindText(stmt.get(), 4, QStringLiteral("ATT-%1-%2").arg(ownerId).arg(recordId));
        CSQLiteDB::BindText(stmt.get(), 5, properties);
        ASSERT_EQ(m_db.Step(stmt.get()), SQLITE_DONE);
    }

    // (SequenceFrom, SequenceTo) of a relation.
    std::pair<int, int> Positions(int relationId)
    {
        int from = -1;
        int to = -1;
        // The outputs run from, sequenceFrom, to, sequenceTo. The nullptr slots skip the end item
        // ids, and only the two sequences are read.
        m_db.GetRelation(relationId, nullptr, &from, nullptr, &to);
        return {from, to};
    }

    Json::Value ItemProperties(int itemId)
    {
        Json::Value value;
        // If the read fails, the result stays a default-constructed Json::Value, which is null.
        m_db.GetItemProperties(itemId, value);
        return value;
    }

    Json::Value RelationProperties(int relationId)
    {
        Json::Value value;
        m_db.GetRelationProperties(relationId, value);
        return value;
    }

    CKnowledgeDB m_db;
};

#pragma once

#include "store/CKnowledgeDB.h"
#include "store/IAccessNotifier.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Counts "not accessible" reports instead of showing them.
class CCountingNotifier : public IAccessNotifier
{
public:
    void OnDatabaseNotAccessible(int resultCode) override
    {
        ++calls;
        lastCode = resultCode;
    }

    int calls = 0;
    int lastCode = 0;
};

// Reads one integer with a plain statement on any connection.
inline int QueryInt(CSQLiteDB& db, const char* sql)
{
    Statement stmt;
    int value = -1;
    if (!db.Prepare(stmt, sql) || !db.StepInt(stmt.get(), value)) {
        return -1;
    }
    return value;
}

inline QString QueryText(CSQLiteDB& db, const char* sql)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql) || db.Step(stmt.get()) != SQLITE_ROW) {
        return {};
    }
    return CSQLiteDB::ColumnString(stmt.get(), 0);
}

// A new knowledge base in a temporary folder, for tests that need a real file.
class FileStoreTest : public ::testing::Test
{
protected:
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    std::unique_ptr<CKnowledgeDB> CreateFile(const char* name, const QString& login = QStringLiteral("anna"))
    {
        auto db = std::make_unique<CKnowledgeDB>();
        db->SetLoginName(login);
        db->SetBusyTimeout(50);
        EXPECT_TRUE(db->Open(PathOf(name), true));
        return db;
    }

    QTemporaryDir m_dir;
};

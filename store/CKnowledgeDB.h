#pragma once

#include "store/CSQLiteDB.h"

#include <QString>

#include <json/value.h>

#include <array>

// Slots of the statement cache: the queries run most often, prepared once on first use and
// finalized in Close(). The array has room for exactly kStatementCacheSize of them.
enum class CacheSlot : int {
    GetProperty,
    UpdateProperty,
    InsertProperty,
    GetDiagramProperty,
    UpdateDiagramProperty,
    InsertDiagramProperty,
    // --- items, relations and templates ---
    // --- repository and attachments ---
    // --- search text index ---
    Count
};

// The knowledge base store: one .kdb file (or an in-memory database until it is saved) with its
// schema, the current user and every store operation. Used from the main thread only. Every
// operation returns false, -1 or an empty value on failure and never throws.
class CKnowledgeDB : public CSQLiteDB
{
public:
    static constexpr int kStatementCacheSize = 35;
    static constexpr int kFormatVersion = 3;

    enum class FileCheck { KnowledgeBase, Missing, Empty, NotDatabase, NotKnowledgeBase };

    CKnowledgeDB() = default;
    ~CKnowledgeDB() override;

    bool Open(const QString& path, bool create) override;
    int Close() override;

    // Presentation mode opens existing files read-only.
    void SetPresentationMode(bool on) { m_presentationMode = on; }

    bool PresentationMode() const { return m_presentationMode; }

    // The login name the store works for; empty means the operating system's. Tests set two
    // names to play two people sharing one file.
    void SetLoginName(const QString& name) { m_loginName = name; }

    static QString SystemLoginName();

    bool IsInMemory() const { return m_inMemory; }

    int CurrentUser() const { return m_currentUser; }

    // Looks at a file without changing it: whether it is a knowledge base at all.
    static FileCheck CheckFile(const QString& path);
    // Counts the rows of a table of the schema; -1 when it cannot be read.
    int CountRows(const char* table);

    // --- schema (creation and upgrade) ---
    static const std::array<const char*, 71>& CreationStatements();
    bool CreateSchema();
    bool UpgradeIfDue();

    // --- properties, diagram properties and users ---
    bool GetProperty(const QString& name, QString& value);
    bool GetIntProperty(const QString& name, int& value);
    bool SetProperty(const QString& name, const QString& value, bool overwrite);
    bool SetIntProperty(const QString& name, int value, bool overwrite);
    bool GetDiagramProperty(const QString& name, QString& value);
    bool SetDiagramProperty(const QString& name, const QString& value);
    int GetOrCreateUser(const QString& loginName);
    QString GetUserName(int userId);
    bool GetWorkspaceProperty(const QString& key, Json::Value& value);
    bool SetWorkspaceProperty(const QString& key, const Json::Value& value);
    void BumpUpdateCounter();
    bool HasExternalChanges();

    int KnownUpdateCounter() const { return m_updateCounter; }

    // --- items, relations and templates ---

    // --- repository and attachments ---

    // --- undo and redo journal ---

    // --- search text index ---

protected:
    // The cached statement of `slot`, prepared from `sql` on first use; null when it cannot be
    // prepared (it is tried again next time). Borrow it with CStatementLease.
    sqlite3_stmt* Cached(CacheSlot slot, const char* sql);
    int ReadUpdateCounter();

private:
    void FinalizeCache();
    bool CreateNewSchema();

    std::array<Statement, kStatementCacheSize> m_cache;
    bool m_inMemory = false;
    bool m_presentationMode = false;
    QString m_loginName;
    QString m_tempFilePath;
    int m_updateCounter = 0;
    bool m_changedElsewhere = false;
    int m_currentUser = -1;
};

static_assert(static_cast<int>(CacheSlot::Count) <= CKnowledgeDB::kStatementCacheSize);

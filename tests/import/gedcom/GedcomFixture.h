#pragma once

#include "common/IProgress.h"
#include "import/gedcom/CGedcomImport.h"
#include "store/CKnowledgeDB.h"
#include "tests/common/TestFiles.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline QString SharedGedcomDir() { return QStringLiteral(TRELVANE_TESTDATA_DIR "/gedcom"); }

inline QString SharedGedcom(const char* name) { return SharedGedcomDir() + u'/' + QString::fromUtf8(name); }

inline QString OwnDataDir() { return QStringLiteral(TRELVANE_TEST_SOURCE_DIR); }

inline QLocale GermanLocale() { return QLocale(QLocale::German, QLocale::Germany); }

// The whole knowledge base as sorted lines: templates and items keyed by URI, relations by the
// URIs of their ends (their own URIs are new GUIDs each time), and the current user's workspace;
// the creation and change stamps are left out. Equal dumps mean equal data whatever the keys.
QString Dump(CKnowledgeDB& db);

// The item's name and description by URI; empty when there is no such item.
QString ItemNameByUri(CKnowledgeDB& db, const QString& uri);
QString ItemDescriptionByUri(CKnowledgeDB& db, const QString& uri);
// The URI of the item's template, or empty.
QString ItemTemplateUriByUri(CKnowledgeDB& db, const QString& uri);
// Column 0 of the first row of `sql` as text; empty without a row.
QString QueryTextOf(CKnowledgeDB& db, const char* sql);
// "from -> to seqFrom/seqTo template" of every relation, sorted; for a few exact checks.
QStringList RelationLines(CKnowledgeDB& db);

// Makes every insert of an item with `uri` fail, as a full disk would fail a write.
void FailItemInsertsOf(CKnowledgeDB& db, const char* uri);

// Records the progress calls and asks to stop once a position reaches `abortAt`.
class CRecordingProgress : public IProgress
{
public:
    void BeginProgress(const QString&, qint64 t) override { total = t; }

    void SetProgress(qint64 p) override { position = p; }

    void SetProgressText(const QString&) override {}

    void EndProgress() override { ended = true; }

    bool AbortRequested() override { return position >= abortAt; }

    qint64 total = -1;
    qint64 position = 0;
    qint64 abortAt = 1LL << 40;
    bool ended = false;
};

// A new knowledge base in memory with helpers to import GEDCOM texts into it. Descriptions are
// written with German month names, whatever the machine's locale.
class GedcomTest : public ::testing::Test
{
protected:
    GedcomTest();

    static std::unique_ptr<CKnowledgeDB> NewStore();

    // Imports a file's bytes into `db`; the root item goes to `rootItemId` when given.
    static bool ImportBytes(CKnowledgeDB& db, const QByteArray& bytes, int* rootItemId = nullptr,
                            IProgress* progress = nullptr);

    bool ImportBytes(const QByteArray& bytes, int* rootItemId = nullptr, IProgress* progress = nullptr)
    {
        return ImportBytes(*m_db, bytes, rootItemId, progress);
    }

    static bool ImportFile(CKnowledgeDB& db, const QString& path, int* rootItemId = nullptr);

    int Count(const char* table) { return m_db->CountRows(table); }

    std::unique_ptr<CKnowledgeDB> m_db;
};

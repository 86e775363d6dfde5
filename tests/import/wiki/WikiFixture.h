#pragma once

#include "common/IProgress.h"
#include "import/wiki/CWikiImport.h"
#include "store/CKnowledgeDB.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline QString SharedDump(const char* name)
{
    return QStringLiteral(TRELVANE_TESTDATA_DIR "/mediawiki/") + QString::fromUtf8(name);
}

inline QString OwnDump(const char* name)
{
    return QStringLiteral(TRELVANE_TEST_SOURCE_DIR "/data/") + QString::fromUtf8(name);
}

bool Write(const QString& path, const QByteArray& bytes);
// A dump of `pages` articles that link to their neighbours in sentences.
QByteArray GeneratedDump(int pages);

// Asks to stop once the import reports a position at or past `abortAt` percent.
class CStoppingProgress : public IProgress
{
public:
    void BeginProgress(const QString&, qint64) override {}

    void SetProgress(qint64 p) override { position = p; }

    void SetProgressText(const QString& text) override { texts << text; }

    void EndProgress() override {}

    bool AbortRequested() override
    {
        ++polls;
        return position >= abortAt || (pollLimit > 0 && polls >= pollLimit);
    }

    qint64 position = 0;
    qint64 abortAt = 1000;
    qint64 polls = 0;
    qint64 pollLimit = 0;
    QStringList texts;
};

class WikiImportTest : public ::testing::Test
{
public:
    void SetUp() override;

    std::unique_ptr<CKnowledgeDB> NewStore();
    // Imports into `db` with the working folders under this test's own cache folder.
    bool Import(CKnowledgeDB& db, const QString& path, int& root, IProgress* progress = nullptr,
                const QString& baseUrl = QString(), QString* error = nullptr, qint64* resumedAfter = nullptr);
    // Items by name, relations by the names of their ends with their descriptions, the workspace:
    // equal dumps mean equal imports whatever the keys.
    QStringList Dump(CKnowledgeDB& db);
    QString RelationDescription(CKnowledgeDB& db, const QString& from, const QString& to);

    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
    QString m_cache;
};

#pragma once

#include "common/IProgress.h"
#include "extract/CExtractClient.h"
#include "import/archive/ArchiveRun.h"
#include "store/CKnowledgeDB.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// A progress that asks to stop after a number of abort polls.
class CStoppingProgress : public IProgress
{
public:
    explicit CStoppingProgress(int pollsBeforeStop = -1)
        : m_pollsLeft(pollsBeforeStop)
    {
    }

    void BeginProgress(const QString&, qint64) override {}

    void SetProgress(qint64 position) override { lastPosition = position; }

    void SetProgressText(const QString& text) override { texts.append(text); }

    void EndProgress() override { ended = true; }

    bool AbortRequested() override { return m_pollsLeft >= 0 && m_pollsLeft-- == 0; }

    qint64 lastPosition = -1;
    QStringList texts;
    bool ended = false;

private:
    int m_pollsLeft;
};

// What one record holds, read back through the store.
struct StoredRecord
{
    int id = -1;
    QString name;
    QString description;
    QString dataType;
    QString mimeType;
    QString properties;
    QByteArray data;
    QString content;
    QByteArray largePreview;
    QByteArray smallPreview;
};

// A folder of every kind of input archiving meets: documents of each format of the shared test
// files, pictures with and without alpha, a photograph larger than the stored size, a file that
// cannot be read, a pipe, a link looping back to its folder and a file without extension. The
// pipe and the links are made at run time.
class ArchiveTest : public ::testing::Test
{
protected:
    ArchiveTest();
    void SetUp() override;

    static QString Shared(const char* relative);
    // Noise with a gradient: a photograph's many colours.
    static QImage Photo(int width, int height);

    ArchiveContext Context(IProgress* progress = nullptr);
    StoredRecord Record(int id);
    StoredRecord RecordNamed(const QString& name);
    Json::Value Properties(int id);

    QString Folder() const { return m_dir.path() + QStringLiteral("/fixture"); }

    QTemporaryDir m_dir;
    std::unique_ptr<CKnowledgeDB> m_db;
    CExtractClient m_extractor{QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH)};
};

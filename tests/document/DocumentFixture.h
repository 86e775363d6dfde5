#pragma once

#include "common/IProgress.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "document/IViewHost.h"
#include "document/ViewState.h"
#include "store/IAccessNotifier.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Views that show `current` and remember what they were asked to show.
class CFakeViewHost : public IViewHost
{
public:
    void CaptureViewState(ViewState& state) override { state = current; }

    void RestoreViewState(const ViewState& state) override { restored.push_back(state); }

    void RefreshViews() override { ++refreshes; }

    void ResetDiagramSettings() override { ++resets; }

    IProgress* Progress() override { return nullptr; }

    QImage DiagramBitmap() override { return bitmap; }

    ViewState current;
    QImage bitmap;
    std::vector<ViewState> restored;
    int refreshes = 0;
    int resets = 0;
};

class CCountingNotifier : public IAccessNotifier
{
public:
    void OnDatabaseNotAccessible(int) override { ++calls; }

    int calls = 0;
};

// Reads one integer or text with a plain statement.
int QueryInt(CSQLiteDB& db, const char* sql);
QString QueryText(CSQLiteDB& db, const char* sql);

// A document with fake views in a temporary folder; `Doc()` makes further documents that share
// its settings, to play a second program on the same file.
class DocumentTest : public ::testing::Test
{
protected:
    DocumentTest();

    std::unique_ptr<CTrvDoc> Doc(CCountingNotifier* notifier = nullptr);

    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    // A saved knowledge base with one item "A" (URI "A"), made through its own document.
    QString SavedFile(const char* name);

    // Inserts an item in one undo step; its key or -1.
    static int AddItem(CTrvDoc& doc, const QString& name);

    // Items in the file as another program sees them: only what was committed.
    int CommittedItems(const QString& path);

    static bool HoldsTransaction(CTrvDoc& doc)
    {
        return doc.Store() && doc.Store()->IsOpen() && !sqlite3_get_autocommit(doc.Store()->Handle());
    }

    QTemporaryDir m_dir;
    CFakeViewHost m_views;
    CCountingNotifier m_notifier;
    std::unique_ptr<CTrvDoc> m_doc;
};

// The archive pane: the records with their texts, the filter, deleting with the attachments, and
// the payload of a drag naming this knowledge base.
#include "TestApp.h"
#include "app/AppFlags.h"
#include "app/views/CRepositoryView.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/ListRecords.h"

#include <QLineEdit>
#include <QMimeData>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test starts from a new knowledge base holding one item and three archive records, each
// record attached to that item, shown in a view already filled with all three.
class RepositoryViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TestApp creates the one QApplication on its first call and only returns it afterwards;
        // no widget can be built before it.
        TestApp();
        // Resets the global flags so that no flag set by an earlier test changes how this view
        // behaves.
        AppFlags::Get() = AppFlags();
        ASSERT_TRUE(m_doc.OnNewDocument());
        m_item = m_doc.Change(&CKnowledgeDB::InsertItem, -1, u"Wissen"_s, u""_s, u""_s, u""_s, u""_s);
        // The second name holds brackets, which the filter test uses to show that the filter text
        // is matched literally. The third is HTML, which the name column shows as plain text.
        for (const QString& name :
             {u"Bericht.pdf"_s, u"Foto [1].jpg"_s, u"<html>Notiz <b>eins</b></html>"_s}) {
            m_records.push_back(m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray("x"), u"txt"_s,
                                             u"text/plain"_s, name, u""_s, u"x"_s, QByteArray(), QByteArray(),
                                             u""_s, u""_s));
            // Attaching every record to the item is what lets the delete test see one attachment
            // go with its record.
            m_doc.Change(&CKnowledgeDB::InsertItemAttachment, m_item, m_records.back(), 10, u""_s, u""_s);
        }
        // Emptying the journal here leaves the deletion as the only undo step the delete test can
        // find.
        m_doc.Store()->ClearJournal();
        m_view = std::make_unique<CRepositoryView>(m_doc);
        m_view->resize(400, 300);
        m_view->show();
        // The model stays empty until this call; a test that inserts a record afterwards has to
        // call it again.
        m_view->ReloadRepository(-1, 0);
    }

    CTrvDoc m_doc;
    int m_item = -1;
    std::vector<int> m_records;
    std::unique_ptr<CRepositoryView> m_view;
};

} // namespace

TEST_F(RepositoryViewTest, RowsShowTextFilterLiterallyAndDragWithTheDatabaseId)
{
    ASSERT_EQ(m_view->Model()->rowCount(), 3);
    const QModelIndex note = m_view->Model()->index(2, CRepositoryListData::NameColumn);
    // The display role strips the markup and leaves "Notiz eins" once whitespace is simplified.
    // The edit role below still holds the raw HTML.
    EXPECT_EQ(note.data().toString().simplified(), u"Notiz eins"_s);
    EXPECT_EQ(note.data(Qt::EditRole).toString(), u"<html>Notiz <b>eins</b></html>"_s);
    // Read as a wildcard, "[1]" would match any name containing a 1. Only "Foto [1].jpg" is left,
    // so the brackets are taken as written.
    m_view->FilterBox()->setText(u"[1]"_s);
    EXPECT_EQ(m_view->Model()->rowCount(), 1);
    // Clearing the filter brings all three rows back, and row 2 is again the note used for the
    // drag.
    m_view->FilterBox()->clear();
    std::unique_ptr<QMimeData> mime(m_view->Model()->mimeData({note}));
    // The drag data sits under the program's own MIME type and decodes back into a database id and
    // a list of records.
    const auto payload = DecodeListRecordPayload(mime->data(QString::fromLatin1(kDragDropMime)));
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->databaseId, m_doc.GetDatabaseId(false));
    EXPECT_EQ(payload->records, (QList<ListRecord>{{m_records[2], ListRecordKind::Record}}));
}

TEST_F(RepositoryViewTest, DeletingARecordTakesItsAttachmentsInOneStep)
{
    // Focuses the middle record so that the test can check the record after it gets the focus once
    // this one is gone.
    m_view->FocusRecord(m_records[1]);
    m_view->DeleteSelected();
    EXPECT_EQ(m_view->Model()->rowCount(), 2);
    // Of the three attachments of the item, only the one to the deleted record is gone.
    EXPECT_EQ(m_doc.Store()->ListItemAttachments(m_item).size(), 2u);
    QStringList steps;
    m_doc.Store()->FillStepList(steps, JournalDirection::Undo);
    // Removing the record and its attachment forms a single undo step labelled as a document
    // deletion.
    EXPECT_EQ(steps, QStringList{LoadString(IDS_UNDO_DOCUMENT_DELETED)});
    EXPECT_EQ(m_view->FocusedRecord(), m_records[2]);
}

TEST_F(RepositoryViewTest, TheFilterAlsoFindsRecordsByTheWordsOfTheirText)
{
    // This record has empty data, and its text holds the word "Zaunkönig" but not its name
    // "Aufnahme".
    const int song = m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray(), u"txt"_s,
                                  u"text/plain"_s, u"Aufnahme"_s, u""_s, u"Der Zaunkönig singt im Gebüsch"_s,
                                  QByteArray(), QByteArray(), u""_s, u""_s);
    m_view->ReloadRepository(-1, 0);
    ASSERT_EQ(m_view->Model()->rowCount(), 4);
    // "ZAUNKOE" finds "Zaunkönig": the filter ignores case and matches ö written as oe.
    m_view->FilterBox()->setText(u"ZAUNKOE"_s);
    ASSERT_EQ(m_view->Model()->rowCount(), 1);
    // RecordAt maps a row of the filtered model back to the record id that InsertRepositoryRecord
    // returned.
    EXPECT_EQ(m_view->Model()->RecordAt(m_view->Model()->index(0, 0)), song);
    // Names still match as they did.
    m_view->FilterBox()->setText(u"Bericht"_s);
    EXPECT_EQ(m_view->Model()->rowCount(), 1);
}

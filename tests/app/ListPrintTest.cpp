// Printing the list panes: how rows fall onto pages, and a real item list printed to PDF and read
// back, so that no row is lost or doubled at a page break, the rows keep the order and indentation
// shown, hidden key columns stay hidden and the root row is bold.
#include "app/ListPrint.h"

#include "TestApp.h"
#include "app/AppFlags.h"
#include "app/views/CItemListView.h"
#include "app/views/CRepositoryView.h"
#include "document/CTrvDoc.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>
#include <memory>
#include <poppler-document.h>
#include <poppler-page.h>

using namespace Qt::StringLiterals;

namespace {

// One text box read back from the PDF. left and top come from poppler's bounding box, and bold is
// true when the font name contains "Bold", in any case.
struct Word
{
    QString text;
    double left = 0;
    double top = 0;
    bool bold = false;
};

// The words of each page of a PDF, in reading order.
QList<QList<Word>> ReadPdf(const QString& path)
{
    QList<QList<Word>> pages;
    std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(path.toStdString()));
    // A PDF that fails to load gives an empty page list. The tests then fail on their page-count
    // assertions rather than crashing.
    if (!pdf) {
        return pages;
    }
    for (int n = 0; n < pdf->pages(); ++n) {
        std::unique_ptr<poppler::page> page(pdf->create_page(n));
        QList<Word> words;
        // text_list_include_font is needed for get_font_name to return a name. Without it, bold
        // could not be detected and the root-row check would fail.
        for (const auto& box : page->text_list(poppler::page::text_list_include_font)) {
            const auto utf8 = box.text().to_utf8();
            words.append(
                {QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), box.bbox().left(),
                 box.bbox().top(),
                 QString::fromStdString(box.get_font_name()).contains(u"Bold"_s, Qt::CaseInsensitive)});
        }
        pages.append(words);
    }
    return pages;
}

// Prints to a high-resolution A4 PDF with 20 mm margins on every side. The file always has the
// same name in the fixture's temporary directory, so a second call in one test replaces the first
// file.
QString PrintToPdf(const PrintedList& list, const QTemporaryDir& dir)
{
    const QString path = dir.filePath(u"liste.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    PrintList(list, printer);
    return path;
}

// Returns the first word whose text matches exactly, or nullptr. The pointer stays valid only
// while the list it points into is alive.
const Word* Find(const QList<Word>& words, const QString& text)
{
    for (const Word& word : words) {
        if (word.text == text) {
            return &word;
        }
    }
    return nullptr;
}

} // namespace

// PageStarts returns the index of the first row on each page. Take heights {40,40,40,40,40} with a
// page of 100. Rows 0 and 1 fill 80, and row 2 would reach 120, so it starts page 2 of the list at
// index 2. The same happens again at 4, giving {0,2,4}. A row taller than a page ends its page, so
// the next row starts a new one.
TEST(ListPrintTest, RowsFallOntoPagesWithoutLossOrOverflow)
{
    const struct
    {
        const char* name;
        QList<int> heights;
        int page;
        QList<int> starts;
    } kCases[] = {
        {"no rows still print the captions on one page", {}, 100, {0}},
        {"rows that fill the page exactly stay on it", {50, 50}, 100, {0}},
        {"one unit more starts a new page", {50, 51}, 100, {0, 1}},
        {"a row taller than a page gets a page of its own", {30, 250, 30}, 100, {0, 1, 2}},
        {"a tall first row does not leave an empty page before it", {250, 10}, 100, {0, 1}},
        {"many small rows", {40, 40, 40, 40, 40}, 100, {0, 2, 4}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageStarts(c.heights, c.page), c.starts);
    }
}

// The items are named Posten000 to Posten149. Zero padding makes name order match number order,
// which the descending-order check depends on. Two records are attached to the first item.
class ListPrintViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        AppFlags::Get() = AppFlags();
        ASSERT_TRUE(m_doc.OnNewDocument());
        ASSERT_TRUE(m_dir.isValid());
        for (int n = 0; n < kItems; ++n) {
            m_items.push_back(m_doc.Change(&CKnowledgeDB::InsertItem, -1,
                                           u"Posten%1"_s.arg(n, 3, 10, QChar(u'0')), u"Text%1"_s.arg(n),
                                           u""_s, u""_s, u""_s));
        }
        // A template, so that its item rows are drawn in colour, and two attachments on the first.
        for (int n = 0; n < 2; ++n) {
            const int record = m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray("x"), u"txt"_s,
                                            u"text/plain"_s, u"Anlage%1"_s.arg(n), u""_s, u"x"_s,
                                            QByteArray(), QByteArray(), u""_s, u""_s);
            m_doc.Change(&CKnowledgeDB::InsertItemAttachment, m_items[0], record, (n + 1) * 10, u""_s, u""_s);
        }
        m_doc.Store()->ClearJournal();
    }

    static constexpr int kItems = 150;
    CTrvDoc m_doc;
    QTemporaryDir m_dir;
    std::vector<int> m_items;
};

TEST_F(ListPrintViewTest, TheItemListPrintsEveryShownRowOnceInItsOrderAndIndentation)
{
    CItemListView view(m_doc);
    view.resize(600, 400);
    view.show();
    view.ReloadItemList(m_items[0], -1, -1, true);
    view.List()->expand(view.Model()->IndexOf({m_items[0], -1}));
    // Shown in reverse order of names: the print follows the screen, not the store.
    view.Model()->sort(CItemListData::NameColumn, Qt::DescendingOrder);
    view.List()->expand(view.Model()->IndexOf({m_items[0], -1}));

    const PrintedList list = CaptureList(*view.List(), u"Elemente"_s);
    // 152 rows: all 150 items plus the two attachment rows of Posten000, which are only captured
    // because that row is expanded.
    ASSERT_EQ(list.rows.size(), kItems + 2);
    const QList<QList<Word>> pages = ReadPdf(PrintToPdf(list, m_dir));
    ASSERT_GE(pages.size(), 3) << "150 rows do not fit on one or two A4 pages";

    QStringList names;
    double itemLeft = -1;
    double attachmentLeft = -1;
    // Every page must repeat the column captions, leave out the hidden ItemID column, and show the
    // total page count somewhere on it.
    for (qsizetype page = 0; page < pages.size(); ++page) {
        SCOPED_TRACE(page + 1);
        ASSERT_NE(Find(pages[page], u"Name"_s), nullptr) << "the captions head every page";
        EXPECT_NE(Find(pages[page], u"Beschreibung"_s), nullptr);
        EXPECT_EQ(Find(pages[page], u"ItemID"_s), nullptr) << "hidden key columns are not printed";
        EXPECT_NE(Find(pages[page], u"%1"_s.arg(pages.size())), nullptr) << "page n of all";
        for (const Word& word : pages[page]) {
            // Names are collected in reading order across all pages, so a row lost or printed
            // twice at a page break shows up as a mismatch with the expected list.
            if (word.text.startsWith(u"Posten"_s) || word.text.startsWith(u"Anlage"_s)) {
                names.append(word.text);
            }
            if (word.text == u"Posten000"_s) {
                itemLeft = word.left;
                EXPECT_TRUE(word.bold) << "the root row is bold";
            }
            if (word.text == u"Posten001"_s) {
                EXPECT_FALSE(word.bold);
            }
            if (word.text == u"Anlage0"_s) {
                attachmentLeft = word.left;
            }
        }
    }
    // Descending name order puts Posten149 first and Posten000 last. Its two attachment rows
    // follow it as its children, so they end the list.
    QStringList expected;
    for (int n = kItems - 1; n >= 0; --n) {
        expected.append(u"Posten%1"_s.arg(n, 3, 10, QChar(u'0')));
    }
    expected << u"Anlage0"_s << u"Anlage1"_s;
    EXPECT_EQ(names, expected);
    // Both left positions come from the same kind of word, a name, so a larger left edge for
    // Anlage0 means its row is printed with more indentation.
    EXPECT_GT(attachmentLeft, itemLeft) << "attachment rows are indented below their item";
}

TEST_F(ListPrintViewTest, AFilteredListPrintsOnlyTheRowsShown)
{
    CItemListView view(m_doc);
    view.resize(600, 400);
    view.show();
    view.ReloadItemList(-1, -1, -1, false);
    view.FilterBox()->setText(u"14"_s);
    QApplication::processEvents();

    // "14" matches Posten014, Posten114 and Posten140 to Posten149, which is twelve names. They
    // fit on one page.
    const QList<QList<Word>> pages = ReadPdf(PrintToPdf(CaptureList(*view.List(), u"Elemente"_s), m_dir));
    ASSERT_EQ(pages.size(), 1);
    QStringList names;
    for (const Word& word : pages[0]) {
        if (word.text.startsWith(u"Posten"_s)) {
            names.append(word.text);
        }
    }
    // Posten014, Posten114, Posten140 … Posten149.
    EXPECT_EQ(names.size(), 12) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains(u"Posten014"_s));
    EXPECT_TRUE(names.contains(u"Posten114"_s));
}

TEST_F(ListPrintViewTest, WideColumnsAreNarrowedToThePaper)
{
    CRepositoryView view(m_doc);
    view.resize(600, 400);
    view.show();
    view.ReloadRepository(-1, -1);
    // Every column is set to 3000 pixels, far wider than the paper. The print must still narrow
    // them enough for the second column's caption to start inside the right margin.
    for (int column = 0; column < view.Model()->columnCount(); ++column) {
        view.List()->header()->resizeSection(column, 3000);
    }
    const PrintedList list = CaptureList(*view.List(), u"Archiv"_s);
    // The two rows are the two records created in the fixture.
    ASSERT_EQ(list.rows.size(), 2);
    const QList<QList<Word>> pages = ReadPdf(PrintToPdf(list, m_dir));
    ASSERT_EQ(pages.size(), 1);
    const Word* description = Find(pages[0], u"Beschreibung"_s);
    ASSERT_NE(description, nullptr) << "the second column is still on the paper";
    EXPECT_LT(description->left, 595.0 - 56.0); // A4 is 595 points wide, 2 cm margins
    EXPECT_NE(Find(pages[0], u"Anlage1"_s), nullptr);
}

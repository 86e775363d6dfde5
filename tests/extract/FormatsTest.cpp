/*
 * Runs CDocumentExtractor in-process on shared test files and on files the tests build, checking
 * the detected MIME type, the extracted text and the preview image. Texts are compared without
 * white space, except where the exact tabs and newlines are the point, as in spreadsheets and
 * slides. The fixture gives every test its own temporary folder, handed to the extractor and used
 * for the generated files. CPreview::FitAndCrop is also checked directly on painted images.
 */
#include "extract/CDocumentExtractor.h"
#include "extract/CPreview.h"
#include "tests/extract/ExtractFixture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ExtractorTest : public ::testing::Test
{
protected:
    // Every run uses a new extractor working in the test's temporary folder.
    ExtractResult Run(const QString& path) const { return CDocumentExtractor(m_dir.path()).Extract({path}); }

    QString Temp(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ExtractorTest, SharedFilesGiveTheirExpectedTexts)
{
    const struct
    {
        const char* file;
        const char* expected;
        const char* mime;
        bool needsProgram;
    } kCases[] = {
        {"pdf/raw_text.pdf", "pdf/raw_text.pdftotext.txt", "application/pdf", false},
        {"docx/raw_text.docx", "docx/raw_text.txt",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document", false},
        {"docx/paragraphs_and_tables.docx", "docx/paragraphs_and_tables.txt",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document", false},
        {"odt/raw_text.odt", "odt/raw_text.txt", "application/vnd.oasis.opendocument.text", false},
        {"rtf/raw_text.rtf", "rtf/raw_text.txt", "application/rtf", false},
        {"html/cyrillic_cp1251.html", "html/cyrillic_cp1251.txt", "text/html", false},
        {"doc/raw_text.doc", "doc/raw_text.txt", "application/msword", true},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        // Only the Word case depends on an installed converter; without antiword it is skipped
        // instead of failing.
        if (c.needsProgram && QStandardPaths::findExecutable(u"antiword"_s, {u"/usr/bin"_s}).isEmpty()) {
            continue;
        }
        const ExtractResult result = Run(SharedFile(QString::fromLatin1(c.file)));
        ASSERT_TRUE(result.Ok()) << result.error.toStdString();
        EXPECT_FALSE(result.isPicture);
        EXPECT_EQ(result.mimeType, QString::fromLatin1(c.mime));
        EXPECT_EQ(WithoutWhiteSpace(result.text),
                  WithoutWhiteSpace(ReadText(SharedFile(QString::fromLatin1(c.expected)))));
    }

    const struct
    {
        const char* file;
    } kStandardized[] = {{"pdf/standardized_text.pdf"}, {"html/standardized_text.html"}};

    // Both standardized files must yield the same words, whatever their format.
    for (const auto& c : kStandardized) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(WithoutWhiteSpace(Run(SharedFile(QString::fromLatin1(c.file))).text),
                  u"thequickbrownfoxjumpsoverthelazydog"_s);
    }
}

TEST_F(ExtractorTest, PdfPreviewIsDrawnAndCropped)
{
    const ExtractResult text = Run(SharedFile(u"pdf/raw_text.pdf"_s));
    // The preview of a text page fits within 256 by 256 pixels.
    const QImage preview = text.Preview();
    ASSERT_FALSE(preview.isNull());
    EXPECT_LE(preview.width(), 256);
    EXPECT_LE(preview.height(), 256);

    // A page with a drawing and no text: empty text, a preview all the same.
    const QString imageOnly = Temp(u"drawing.pdf"_s);
    // The content stream fills a rectangle from x 20 to 80 on the 200-point page and draws no
    // text.
    ASSERT_TRUE(WriteFile(imageOnly, MinimalPdf("0 0 1 rg 20 20 60 40 re f")));
    const ExtractResult drawing = Run(imageOnly);
    ASSERT_TRUE(drawing.Ok());
    EXPECT_EQ(drawing.mimeType, u"application/pdf"_s);
    EXPECT_TRUE(drawing.text.trimmed().isEmpty());
    // Keeping a 20-point margin right of the drawing leaves 100 of 200 points, which at a
    // 256-pixel width is 128 pixels, allowed to differ by 3.
    const QImage page = drawing.Preview();
    ASSERT_FALSE(page.isNull());
    // Cropped to keep a right margin as wide as the left one (20 of 200 points).
    EXPECT_NEAR(page.width(), 256 * 100 / 200, 3);
}

TEST(Preview, CropKeepsLeftAndTopMarginsOnTheOtherSides)
{
    QImage page(200, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    // The black square covers x 10 to 30 and y 20 to 40; margins of 10 right and 20 below give
    // 10+21+10 = 41 by 20+21+20 = 61.
    QPainter(&page).fillRect(10, 20, 21, 21, Qt::black);
    const QImage cropped = CPreview::FitAndCrop(page, {400, 400});
    EXPECT_EQ(cropped.size(), QSize(41, 61));

    QImage white(50, 50, QImage::Format_RGB32);
    white.fill(Qt::white);
    // A page with nothing on it gives a null image.
    EXPECT_TRUE(CPreview::FitAndCrop(white, {400, 400}).isNull());

    QImage wide(1000, 500, QImage::Format_RGB32);
    wide.fill(Qt::black);
    // An all-black page needs no crop, and 1000 by 500 fitted into 100 by 100 keeps its aspect as
    // 100 by 50.
    EXPECT_EQ(CPreview::FitAndCrop(wide, {100, 100}).size(), QSize(100, 50));
}

TEST_F(ExtractorTest, PicturesAreReadScaledWhateverTheirName)
{
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The .dat name shows that the picture is recognized by its content, and its 800 by 400 size
    // is scaled to 256 by 128.
    const QString path = Temp(u"picture.dat"_s);
    ASSERT_TRUE(WriteFile(path, png));
    const ExtractResult result = Run(path);
    ASSERT_TRUE(result.Ok());
    EXPECT_TRUE(result.isPicture);
    EXPECT_EQ(result.mimeType, u"image/png"_s);
    EXPECT_EQ(result.Preview().size(), QSize(256, 128));
    EXPECT_TRUE(result.text.isEmpty());
}

TEST_F(ExtractorTest, RawFallbackReadsTextButNeverBinary)
{
    QFile pdf(SharedFile(u"pdf/raw_text.pdf"_s));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray cut = pdf.read(3000);
    const QString utf16 = u"Grüße aus der Textdatei"_s;

    const struct
    {
        const char* name;
        QByteArray bytes;
        QString text;
    } kCases[] = {
        {"broken.pdf", cut, QString()},
        {"broken.bin", QByteArray("%PDF-1.4\n") + QByteArray(2000, '\x01'), QString()},
        {"zeros.txt", QByteArray("abc\0def", 7), QString()},
        {"utf16.txt",
         QByteArray("\xFF\xFE", 2) +
             QByteArray(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2),
         utf16},
        {"ansi.txt",
         "Gr\xFC\xDF"
         "e",
         u"Grüße"_s},
        {"notes.xyz", "plain words", u"plain words"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = Temp(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const ExtractResult result = Run(path);
        EXPECT_TRUE(result.Ok());
        EXPECT_EQ(result.text.trimmed(), c.text);
    }
}

TEST_F(ExtractorTest, SpreadsheetsNeverExpandRepeatedEmptyCells)
{
    // Repeated cells with text are written out, here x three times, while repeated empty cells and
    // rows add nothing; a space run of 999999999 becomes 100 spaces, and every cell ends in a tab
    // and every row in a newline.
    const QByteArray content =
        "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"o\" xmlns:table=\"t\" "
        "xmlns:text=\"x\">"
        "<office:body><office:spreadsheet><table:table>"
        "<table:table-row><table:table-cell><text:p>Name</text:p></table:table-cell>"
        "<table:table-cell table:number-columns-repeated=\"3\"><text:p>x</text:p></table:table-cell>"
        "<table:table-cell table:number-columns-repeated=\"16380\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
        "table:number-columns-repeated=\"16384\"/></table:table-row>"
        "<table:table-row><table:table-cell><text:p>a<text:s text:c=\"3\"/>b<text:s "
        "text:c=\"999999999\"/>c</text:p>"
        "</table:table-cell></table:table-row>"
        "</table:table></office:spreadsheet></office:body></office:document-content>";
    const QString path = Temp(u"sheet.ods"_s);
    ASSERT_TRUE(WriteZip(
        path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}}));
    const ExtractResult result = Run(path);
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(result.mimeType, u"application/vnd.oasis.opendocument.spreadsheet"_s);
    EXPECT_EQ(result.text, u"Name\tx\tx\tx\t\na   b"_s + QString(100, u' ') + u"c\t\n"_s);
}

TEST_F(ExtractorTest, WorkbookAndPresentationTexts)
{
    const QString xlsx = Temp(u"book.xlsx"_s);
    // Sheets are read in the order of their numbers, not their order in the package; index 1 joins
    // the runs Be and ta, and index 99, beyond the shared strings, adds no cell at all.
    ASSERT_TRUE(WriteZip(
        xlsx, {{"xl/workbook.xml", "<workbook/>"},
               {"xl/sharedStrings.xml",
                "<sst><si><t>Alpha</t></si><si><r><t>Be</t></r><r><t>ta</t></r></si></sst>"},
               {"xl/worksheets/sheet2.xml",
                "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c></row></sheetData></worksheet>"},
               {"xl/worksheets/sheet1.xml",
                "<worksheet><sheetData><row><c t=\"s\"><v>1</v></c><c><v>42</v></c><c t=\"s\"><v>99</v></c>"
                "<c t=\"inlineStr\"><is><t>inline</t></is></c></row></sheetData></worksheet>"}}));
    EXPECT_EQ(Run(xlsx).text, u"Beta\t42\tinline\t\nAlpha\t\n"_s);

    const QString pptx = Temp(u"slides.pptx"_s);
    ASSERT_TRUE(WriteZip(
        pptx, {{"ppt/presentation.xml", "<p/>"},
               {"ppt/slides/slide10.xml", "<sld><a:p xmlns:a=\"a\"><a:r><a:t>Ten</a:t></a:r></a:p></sld>"},
               {"ppt/slides/slide2.xml", "<sld><a:p xmlns:a=\"a\"><a:r><a:t>Two</a:t></a:r></a:p></sld>"}}));
    // Slide 2 comes before slide 10, so slides are sorted by number, not by name or package order.
    EXPECT_EQ(Run(pptx).text, u"Two\nTen\n"_s);
}

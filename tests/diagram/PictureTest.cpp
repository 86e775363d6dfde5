// The diagram as SVG and PDF: every item of the map is there with its name as text (never as a
// picture of text), names are escaped, the scale changes only the size, and a missing root draws
// nothing.
#include "common/StringIds.h"
#include "diagram/CDiagramPicture.h"
#include "extract/CPdfReader.h"
#include "store/CKnowledgeDB.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its configuration for the life of the process once the PDF writer has asked
// for fonts: not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

// PDF pages are painted with the system's fonts, which need a GUI application (no display).
void NeedFonts()
{
    // The lambda runs once, on the first call, so every PDF test shares one application. It sets
    // the offscreen platform only when QT_QPA_PLATFORM is empty, so a platform given from outside
    // is kept.
    static QGuiApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // argc and argv are static because QGuiApplication keeps references to them for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "test_diagram";
        static char* argv[] = {name, nullptr};
        // The application is never deleted and lives until the process ends.
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);
}

// Each test gets a fresh map: a root with five children and one grandchild under the first child,
// which makes 7 items and 6 relations.
class PictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_db.Open(u":memory:"_s, true));
        m_root = Item(u"Wissensmanagement"_s);
        for (const QString& name : kNames) {
            const int item = Item(name);
            // The relation text "umfasst" is what the SVG test later looks for as the label of an
            // edge.
            m_db.InsertRelation(m_root, -1, item, -1, -1, 999999999, u"umfasst"_s, u"gehört zu"_s, u""_s,
                                u""_s, u""_s, u""_s);
            m_items.append(item);
        }
        // A grandchild, so the map has a second level.
        const int leaf = Item(u"Übergabegespräch"_s);
        m_db.InsertRelation(m_items[0], -1, leaf, -1, -1, 999999999, u"führt zu"_s, u""_s, u""_s, u""_s,
                            u""_s, u""_s);
    }

    int Item(const QString& name) { return m_db.InsertItem(-1, name, u""_s, u""_s, u""_s, u""_s); }

    // The names are chosen to stress escaping and encoding: an ampersand, angle brackets, umlauts
    // and typographic quotes.
    const QStringList kNames{u"Lernen & Lehren"_s, u"<Werkzeuge>"_s, u"Retrospektive"_s, u"Wiki"_s,
                             u"Ähnlichkeit „mit Zitat“"_s};
    CKnowledgeDB m_db;
    int m_root = -1;
    QList<int> m_items;
};

// Joins the contents of every tspan element, each followed by a space, so "<tspan
// x=\"4\">Wiki</tspan>" gives "Wiki ". Text placed directly in a text element is not collected,
// and a tspan holding nested tags does not match.
QString TextOfSvg(const QByteArray& svg)
{
    static const QRegularExpression kSpan(u"<tspan[^>]*>([^<]*)</tspan>"_s);
    QString text;
    auto it = kSpan.globalMatch(QString::fromUtf8(svg));
    while (it.hasNext()) {
        text += it.next().captured(1) + u' ';
    }
    return text;
}

} // namespace

TEST_F(PictureTest, EveryItemNameIsTextInTheSvgAndEscaped)
{
    CDiagramPicture picture;
    PictureOptions options;
    options.rootItem = m_root;
    ASSERT_TRUE(picture.Build(m_db, options));
    // 7 nodes are the root, the five children and the grandchild; 6 edges are the five root links
    // and the grandchild's link.
    EXPECT_EQ(picture.Nodes().size(), 7u);
    EXPECT_EQ(picture.Edges().size(), 6u);
    const QByteArray svg = picture.Svg();
    const QString text = TextOfSvg(svg);
    for (const QString& name : kNames + QStringList{u"Wissensmanagement"_s, u"Übergabegespräch"_s}) {
        SCOPED_TRACE(name.toStdString());
        // The SVG holds escaped text, so "<Werkzeuge>" has to be compared as "&lt;Werkzeuge&gt;"
        // and "Lernen & Lehren" as "Lernen &amp; Lehren".
        EXPECT_TRUE(text.contains(name.toHtmlEscaped())) << text.toStdString();
    }
    EXPECT_TRUE(svg.contains("&lt;Werkzeuge&gt;"));
    EXPECT_FALSE(svg.contains("<Werkzeuge>"));
    EXPECT_TRUE(svg.contains(">umfasst</text>"));
    EXPECT_FALSE(svg.contains("<image")) << "vector, not a screenshot";
}

TEST_F(PictureTest, EveryItemNameIsTextInThePdf)
{
    // Fonts must be available before WritePdf paints the pages.
    NeedFonts();
    QTemporaryDir dir;
    CDiagramPicture picture;
    PictureOptions options;
    options.rootItem = m_root;
    ASSERT_TRUE(picture.Build(m_db, options));
    const QString path = dir.filePath(u"plan.pdf"_s);
    ASSERT_TRUE(picture.WritePdf(path));
    QString text;
    ASSERT_EQ(CPdfReader::Read(path, 1 << 20, QSize(), &text, nullptr), CPdfReader::Outcome::Ok);
    // simplified() collapses line breaks and runs of blanks into single spaces, so a name whose
    // words were laid out apart still matches as one string.
    const QString flat = text.simplified();
    for (const QString& name : kNames + QStringList{u"Wissensmanagement"_s, u"Übergabegespräch"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(flat.contains(name)) << flat.toStdString();
    }
}

TEST_F(PictureTest, TheScaleChangesTheSizeAndNotTheDrawing)
{
    const struct
    {
        const char* name;
        double scale;
    } kCases[] = {{"a tenth", 0.1}, {"as on screen", 1.0}, {"poster", 8.0}};

    CDiagramPicture base;
    PictureOptions options;
    options.rootItem = m_root;
    // The picture built at the default scale gives the reference size for every case.
    ASSERT_TRUE(base.Build(m_db, options));
    static const QRegularExpression kWidth(u"<svg[^>]* width=\"([0-9.]+)\""_s);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        options.scale = c.scale;
        CDiagramPicture picture;
        ASSERT_TRUE(picture.Build(m_db, options));
        const QByteArray svg = picture.Svg();
        const double width = kWidth.match(QString::fromUtf8(svg)).captured(1).toDouble();
        // The outer width grows with the scale: a base 600 wide gives 60 at a tenth and 4800 as a
        // poster, within 0.1.
        EXPECT_NEAR(width, base.Size().width() * c.scale, 0.1);
        // Size() reports the view box, which has to stay the same whatever the scale.
        EXPECT_EQ(picture.Size(), base.Size()) << "the view box stays";
    }
}

TEST_F(PictureTest, NoRootNoPicture)
{
    CDiagramPicture picture;
    PictureOptions options;
    options.rootItem = 99999;
    EXPECT_FALSE(picture.Build(m_db, options));
    CKnowledgeDB empty;
    ASSERT_TRUE(empty.Open(u":memory:"_s, true));
    // -1 on a database without any items also fails.
    options.rootItem = -1;
    EXPECT_FALSE(picture.Build(empty, options));
}

// The real files of the shared test data: W3C RDF/XML cases, an OWL ontology, XMI exports and XML
// schemas. Every file imports on its own in an empty folder (nothing beside it may be fetched), a
// second import merges, and for a few small files the counts were derived by hand.
#include "RdfFixture.h"

#include <QFileInfo>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// The rdf:about values of the file as Qt's own XML reader sees them; empty when it cannot read it.
QStringList AboutValues(const QByteArray& bytes)
{
    QStringList values;
    QXmlStreamReader reader(bytes);
    while (reader.readNext() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.isStartElement()) {
            const QStringView about =
                reader.attributes().value(u"http://www.w3.org/1999/02/22-rdf-syntax-ns#"_s, u"about"_s);
            if (!about.isEmpty()) {
                values << about.toString();
            }
        }
    }
    return reader.hasError() ? QStringList() : values;
}

bool HasLocalPart(const QString& uri)
{
    const qsizetype split = std::max(uri.lastIndexOf(u'/'), uri.lastIndexOf(u'#'));
    return split + 1 < uri.size();
}

} // namespace

TEST_F(MarkupTest, RealFilesImportAloneAndMergeOnSecondImport)
{
    const QStringList files =
        FilesIn(SharedData("rdfxml"), {u".rdf"_s}) + FilesIn(SharedData("owl"), {u".owl"_s}) +
        FilesIn(SharedData("xmi"), {u".xmi"_s}) + FilesIn(SharedData("xsd"), {u".xsd"_s});
    ASSERT_FALSE(files.isEmpty());
    for (const QString& original : files) {
        SCOPED_TRACE(original.toStdString());
        QTemporaryDir alone;
        const QString path = alone.filePath(QFileInfo(original).fileName());
        const QByteArray bytes = ReadBytes(original);
        ASSERT_TRUE(WriteBytes(path, bytes));
        auto db = NewStore();
        const ImportResult result = ImportFile(*db, path);
        if (!result.ok) {
            // Only the suite's negative cases may be refused, and then with a message and nothing written.
            EXPECT_TRUE(QFileInfo(original).fileName().startsWith(u"error"_s)) << result.error.toStdString();
            EXPECT_FALSE(result.error.isEmpty());
            EXPECT_EQ(Dump(*db), u"\n"_s);
            continue;
        }
        EXPECT_EQ(QueryText(*db, "PRAGMA integrity_check;"), u"ok"_s);
        EXPECT_EQ(QueryText(*db,
                            "SELECT COUNT(*) FROM (SELECT IDFrom, IDTo, Name FROM Relations GROUP BY IDFrom, "
                            "IDTo, Name HAVING COUNT(*) > 1);"),
                  u"0"_s);
        for (const QString& about : AboutValues(bytes)) {
            if (HasLocalPart(about)) {
                EXPECT_NE(db->FindItemByURI(about), -1) << about.toStdString();
            }
        }
        const QString once = Dump(*db);
        ASSERT_TRUE(ImportFile(*db, path).ok);
        EXPECT_EQ(Dump(*db), once);
    }
}

TEST_F(MarkupTest, CountsDerivedByHand)
{
    const struct
    {
        const char* file;
        int items;
        int relations;
    } kCases[] = {
        // rdf:Description rdf:ID="foo" is item "foo"; rdf:value holds a literal.
        {"rdfxml/rdfms-difference-between-ID-and-about/test1.rdf", 1, 0},
        // The bag ".../foo" and its two rdf:_1 targets a and b: 3 items; two relations " 1" to
        // different targets.
        {"rdfxml/rdfms-duplicate-member-props/test001.rdf", 3, 2},
        // foo:Bar has no URI; the rdf:li elements with rdf:ID "e1" and "e4" are items; the
        // parseType ones and rdf:type inside them have no URI of their own and no subject.
        {"rdfxml/rdf-containers-syntax-vs-schema/test004.rdf", 2, 0},
        // "#bar" with someProperty to "#foo": 2 items, 1 relation.
        {"rdfxml/rdfms-empty-property-elements/test001.rdf", 2, 1},
        // 18 elements with xmi.id, whose xmi.idref targets are all among them (the stereotype with
        // only an href has no target). Relations per subject, through the wrapper elements:
        // Model 3 (its stereotype reference and the owned stereotype give one key), the packages
        // Gen and Tests 1 each, Enums 3, Enumeration 5 (comment, tagged value, three literals),
        // each of the 4 tagged values 1 (its tag definition), each of the 3 literals 1, the
        // annotating comment 1, the tag definition 1, the multiplicity 1: 23.
        {"xmi/dynamo-test-enum.xmi", 18, 23},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const QString path = SharedData(c.file);
        if (!QFileInfo::exists(path)) {
            continue;
        }
        auto db = NewStore();
        const ImportResult result = ImportFile(*db, path);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(db->CountRows("Items"), c.items);
        EXPECT_EQ(db->CountRows("Relations"), c.relations);
        EXPECT_EQ(db->CountRows("ItemTemplates"), 0);
        EXPECT_EQ(db->CountRows("RelationTemplates"), 0);
    }
}

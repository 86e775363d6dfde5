// Golden folders: golden/<case>/input.<ext> imported into a new knowledge base must dump as
// golden/<case>/expected.txt. A second import of the same file merges (resource reader) or
// creates everything again (classification reader: its items carry no URI).
#include "RdfFixture.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

TEST_F(MarkupTest, GoldenFolders)
{
    const QDir golden(OwnData(u"golden"_s));
    const QStringList cases = golden.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_FALSE(cases.isEmpty());
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        const QDir folder(golden.filePath(name));
        const QStringList inputs = folder.entryList({u"input.*"_s}, QDir::Files);
        ASSERT_EQ(inputs.size(), 1);
        const QString input = folder.filePath(inputs.front());
        const Reader reader = input.endsWith(u".xml"_s) ? Reader::Classification : Reader::Resource;
        auto db = NewStore();
        const ImportResult result = ImportFile(*db, input, reader);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_NE(result.firstItemId, -1);
        EXPECT_EQ(result.secondId, -1);
        const QString dump = Dump(*db);
        EXPECT_EQ(dump, QString::fromUtf8(ReadBytes(folder.filePath(u"expected.txt"_s))));

        const int items = db->CountRows("Items");
        const int relations = db->CountRows("Relations");
        ASSERT_TRUE(ImportFile(*db, input, reader).ok);
        if (reader == Reader::Resource) {
            EXPECT_EQ(Dump(*db), dump);
        } else {
            EXPECT_EQ(db->CountRows("Items"), 2 * items);
            EXPECT_EQ(db->CountRows("Relations"), 2 * relations);
        }
    }
}

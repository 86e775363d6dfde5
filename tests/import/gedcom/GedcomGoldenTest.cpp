// Golden folders: each subfolder holding input.ged also holds expected.txt, the dump after the
// import into an empty knowledge base. TRELVANE_UPDATE_GOLDEN=1 rewrites the expected files.
#include "GedcomFixture.h"

#include <QDir>

using namespace Qt::StringLiterals;

TEST_F(GedcomTest, GoldenFoldersGiveTheirExpectedDump)
{
    const QDir root(OwnDataDir());
    int cases = 0;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString input = root.filePath(name + u"/input.ged"_s);
        if (!QFile::exists(input)) {
            continue;
        }
        SCOPED_TRACE(name.toStdString());
        ++cases;
        auto db = NewStore();
        ASSERT_TRUE(ImportFile(*db, input));
        const QString dump = Dump(*db);
        const QString expectedPath = root.filePath(name + u"/expected.txt"_s);
        if (qEnvironmentVariableIsSet("TRELVANE_UPDATE_GOLDEN")) {
            ASSERT_TRUE(WriteBytes(expectedPath, dump.toUtf8()));
        }
        EXPECT_EQ(dump, QString::fromUtf8(ReadBytes(expectedPath)));
        ASSERT_TRUE(ImportFile(*db, input));
        EXPECT_EQ(Dump(*db), dump);
    }
    EXPECT_GT(cases, 0);
}

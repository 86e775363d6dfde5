/*
 * Checks that LoadString returns texts from the compiled string table: a known ID gives its exact
 * text, a number with no entry gives an empty QString, and escaped line breaks in a stored text
 * arrive as real line breaks.
 */
#include "common/StringTable.h"

#include "StoreFixture.h"
#include "common/StringIds.h"

using namespace Qt::StringLiterals;

TEST(StringTableTest, TextsComeFromTheCompiledTable)
{
    EXPECT_EQ(LoadString(IDS_DB_NOT_ACCESSIBLE),
              u"Auf die Datenbank kann zur Zeit nicht zugegriffen werden. Bitte beenden Sie das Programm und "
              u"versuchen Sie es später noch einmal."_s);
    EXPECT_EQ(LoadString(4070).isEmpty(), false);
    EXPECT_EQ(LoadString(1), QString()) << "an unknown number gives an empty text";
    const QString usage = LoadString(IDS_CLI_USAGE);
    EXPECT_TRUE(usage.contains(u'\n')) << "escaped line breaks are decoded";
    EXPECT_FALSE(usage.contains(u"\\n"_s));
}

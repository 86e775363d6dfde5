// The patent-classification reader: entries become items named by their titles, related from the
// entry they are nested in, with an HTML description whose imported texts are escaped.
#include "RdfFixture.h"

using namespace Qt::StringLiterals;

TEST_F(MarkupTest, RootWithTwoEntriesMakesThreeItemsAndTwoUnnamedRelations)
{
    const QByteArray xml = R"(<staticIpc><ipcEntry symbol="A"/><other/><ipcEntry symbol="B"/></staticIpc>)";
    const ImportResult result = ImportBytes(*m_db, xml, Reader::Classification);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(Count("Items"), 3);
    const int root = static_cast<int>(m_db->GetAllItemIDs().back());
    QString name;
    ASSERT_TRUE(m_db->GetItemName(root, name));
    EXPECT_EQ(name, u"Internationale Patentklassifikation"_s);
    const std::vector<RelationOfItem> relations = m_db->GetRelationsOfItem(root);
    ASSERT_EQ(relations.size(), 2U);
    for (const RelationOfItem& relation : relations) {
        EXPECT_EQ(relation.idFrom, root);
        EXPECT_TRUE(relation.name.isEmpty());
    }
    // Entries are written when they end, so the first item is the first entry.
    EXPECT_EQ(result.firstItemId, m_db->GetAllItemIDs().front());
    EXPECT_EQ(result.secondId, -1);
}

TEST_F(MarkupTest, ImportedTextNeverBecomesMarkup)
{
    const QByteArray xml =
        R"(<staticIpc><ipcEntry symbol="&lt;script&gt;x&amp;y"><textBody><title><titlePart>)"
        R"(<text>a &lt;b&gt;</text><entryReference>&lt;img src=x onerror=alert(1)&gt;</entryReference>)"
        R"(</titlePart></title></textBody></ipcEntry></staticIpc>)";
    ASSERT_TRUE(ImportBytes(*m_db, xml, Reader::Classification).ok);
    const int entry = static_cast<int>(m_db->GetAllItemIDs().front());
    QString name;
    QString description;
    ASSERT_TRUE(m_db->GetItem(entry, nullptr, &name, &description));
    EXPECT_EQ(name, u"a <b>"_s);
    EXPECT_EQ(description,
              u"<html>IPC-Symbol: &lt;script&gt;x&amp;y<br>&lt;img src=x onerror=alert(1)&gt;</html>"_s);
}

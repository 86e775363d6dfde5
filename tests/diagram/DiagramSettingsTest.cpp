// The person's view settings saved with the knowledge base read back as they were written.
#include "diagram/DiagramSettings.h"

#include "DiagramFixture.h"

using namespace Qt::StringLiterals;

namespace {

class DiagramSettingsTest : public DiagramTest
{
};

TEST_F(DiagramSettingsTest, SavedSettingsAndRootReadBackAndAStaleRootFallsBackToTheOldestItem)
{
    const int oldest = Item(u"Erstes"_s);
    const int root = Item(u"Wurzel"_s);
    EXPECT_EQ(ReadDiagramSettings(Db()), DiagramSettings()) << "nothing saved: every default";
    EXPECT_EQ(ReadDiagramRoot(Db()), oldest);

    DiagramSettings changed;
    changed.showCrossLinks = false;
    changed.hierarchical = true;
    changed.showHiddenRelationCount = false;
    changed.zoomFactor = 1.25;
    changed.stretchFactor = 0.5;
    SaveDiagramSettings(m_doc, changed, root);
    EXPECT_EQ(ReadDiagramSettings(Db()), changed);
    EXPECT_EQ(ReadDiagramRoot(Db()), root);

    // A setting stored as text by another program keeps its default.
    ASSERT_TRUE(Db().SetWorkspaceProperty(u"zoomfact"_s, Json::Value("gross")));
    EXPECT_EQ(ReadDiagramSettings(Db()).zoomFactor, 1.0);

    ASSERT_TRUE(Db().DeleteItem(root));
    EXPECT_EQ(ReadDiagramRoot(Db()), oldest);
}

} // namespace

// The sample knowledge base of the first start: what it holds, that it opens on its root for
// every user, and that it never replaces or half-writes a file.
#include "document/SampleKnowledgeBase.h"

#include "DocumentFixture.h"
#include "document/FileMasks.h"

#include <QDir>

#include <set>

using namespace Qt::StringLiterals;

namespace {

// The sample's fixed contents; the CSV import test below expects the same four counts, so both
// sources must change together.
constexpr int kSampleItems = 36;
constexpr int kSampleRelations = 46;
constexpr int kSampleItemTemplates = 5;
constexpr int kSampleRelationTemplates = 4;

QStringList FolderEntries(const QTemporaryDir& dir)
{
    // Hidden and system entries are listed too, so a leftover scratch file or link shows up in the
    // comparison.
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The items reached from `root` over relations in either direction.
std::set<int> ReachableFrom(CKnowledgeDB& db, int root)
{
    // Depth-first walk with an explicit stack: insert().second is true only for an item not seen
    // before, so each item is pushed once and cycles end the loop.
    std::set<int> seen{root};
    std::vector<int> pending{root};
    while (!pending.empty()) {
        const int item = pending.back();
        pending.pop_back();
        for (const RelationOfItem& r : db.GetRelationsOfItem(item)) {
            // The relation's other end is taken; for a relation from an item to itself this is the
            // item again, which is already seen.
            const int other = r.idFrom == item ? r.idTo : r.idFrom;
            if (seen.insert(other).second) {
                pending.push_back(other);
            }
        }
    }
    return seen;
}

} // namespace

// Each test gets its own temporary folder, removed when the test ends.
class SampleKnowledgeBaseTest : public ::testing::Test
{
protected:
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    // Opens the file as a user who did not create it would.
    bool OpenAs(CKnowledgeDB& db, const QString& path, const QString& login)
    {
        // The login is set before the file is opened.
        db.SetLoginName(login);
        return db.Open(path, false);
    }

    QTemporaryDir m_dir;
};

TEST_F(SampleKnowledgeBaseTest, HoldsColouredTemplatesNamedRelationsAndANote)
{
    const QString path = PathOf("Beispiel.kdb");
    ASSERT_TRUE(CreateSampleKnowledgeBase(path));
    // After creation the folder holds only the sample file.
    EXPECT_EQ(FolderEntries(m_dir), QStringList{u"Beispiel.kdb"_s}) << "no scratch file stays behind";

    CKnowledgeDB db;
    ASSERT_TRUE(OpenAs(db, path, u"anna"_s));
    EXPECT_EQ(db.CountRows("Items"), kSampleItems);
    EXPECT_EQ(db.CountRows("Relations"), kSampleRelations);

    const auto itemTemplates = db.ListItemTemplates();
    EXPECT_EQ(itemTemplates.size(), size_t(kSampleItemTemplates));
    std::set<std::string> colours;
    for (const TemplateEntry& t : itemTemplates) {
        SCOPED_TRACE(t.templateName.toStdString());
        Json::Value properties;
        ASSERT_TRUE(db.GetItemTemplateProperties(t.id, properties));
        // The template's colour must be an array of three integers from 0 to 255.
        const Json::Value& ic = properties["ic"];
        ASSERT_TRUE(ic.isArray() && ic.size() == 3u) << "the diagram reads colours as [r, g, b]";
        for (const Json::Value& c : ic) {
            EXPECT_TRUE(c.isInt() && c.asInt() >= 0 && c.asInt() <= 255);
        }
        // The styled text of the array is the set key, so two templates with equal colours
        // collapse into one entry and the size check below fails.
        colours.insert(ic.toStyledString());
    }
    EXPECT_EQ(colours.size(), itemTemplates.size()) << "each template has a colour of its own";
    EXPECT_EQ(db.ListRelationTemplates().size(), size_t(kSampleRelationTemplates));

    // Every relation reads in both directions, with or without a template.
    std::set<int> relations;
    // Relations are gathered from every item; a relation seen from both of its ends enters the set
    // once, so the set size counts distinct relations.
    for (const int item : db.GetAllItemIDs()) {
        for (const RelationOfItem& r : db.GetRelationsOfItem(item)) {
            relations.insert(r.relationId);
        }
    }
    EXPECT_EQ(relations.size(), size_t(kSampleRelations));
    for (const int relation : relations) {
        QString name;
        QString backName;
        // Only the name and the back name are asked for; the other outputs are passed as null.
        ASSERT_TRUE(db.GetRelationInherited(relation, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            &name, &backName));
        EXPECT_FALSE(name.isEmpty() || backName.isEmpty()) << "relation " << relation;
    }

    Json::Value root;
    ASSERT_TRUE(db.GetWorkspaceProperty(u"rootitemid"_s, root));
    ASSERT_TRUE(root.isInt());
    QString rootName;
    ASSERT_TRUE(db.GetItemName(root.asInt(), rootName));
    EXPECT_EQ(rootName, u"Wissensmanagement im Team"_s);
    // Reaching as many items as the sample holds means no item lies outside the root's connected
    // part.
    EXPECT_EQ(ReachableFrom(db, root.asInt()).size(), size_t(kSampleItems))
        << "the diagram of the root reaches every item";

    const int note = db.FindItemTextNoteRecord(root.asInt());
    // The root item has a text note; its HTML starts with a heading while its searchable content
    // has no tags.
    ASSERT_GE(note, 0);
    QByteArray html;
    QString content;
    ASSERT_TRUE(
        db.GetRepositoryRecord(note, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &html, &content));
    EXPECT_TRUE(QString::fromUtf8(html).startsWith(u"<h2>Willkommen"_s));
    EXPECT_FALSE(content.contains(u'<')) << "the searchable text of the note is plain";

    for (const char* table : {"UndoLog", "UndoStack", "RedoStack"}) {
        EXPECT_EQ(db.CountRows(table), 0) << table << ": a new user's undo list starts empty";
    }
}

TEST_F(SampleKnowledgeBaseTest, EveryUserOpensItOnTheRoot)
{
    const QString path = PathOf("Beispiel.kdb");
    ASSERT_TRUE(CreateSampleKnowledgeBase(path));
    CKnowledgeDB db;
    // A login other than the one used before still finds the root property, and it names an
    // existing item.
    ASSERT_TRUE(OpenAs(db, path, u"jemand-anderes"_s));
    Json::Value root;
    ASSERT_TRUE(db.GetWorkspaceProperty(u"rootitemid"_s, root));
    QString rootName;
    EXPECT_TRUE(db.GetItemName(root.asInt(), rootName));
}

TEST_F(SampleKnowledgeBaseTest, RefusesWithoutLeavingAFile)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"ordner.kdb"_s));
    QFile existing(PathOf("vorhanden.kdb"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("meine Daten");
    existing.close();
    // verweis.kdb is a link pointing to ziel-fehlt.kdb, which does not exist.
    ASSERT_TRUE(QFile::link(PathOf("ziel-fehlt.kdb"), PathOf("verweis.kdb")));
    // The folder listing before the attempts; every refused creation must leave it exactly as it
    // was.
    const QStringList before = FolderEntries(m_dir);

    const struct
    {
        const char* name;
        QString path;
    } kCases[] = {
        {"an existing file", PathOf("vorhanden.kdb")},
        {"an existing folder", PathOf("ordner.kdb")},
        {"a link to a missing file", PathOf("verweis.kdb")},
        {"a name not ending in .kdb", PathOf("Beispiel.csv")},
        {"a folder that does not exist", PathOf("fehlt/Beispiel.kdb")},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CreateSampleKnowledgeBase(c.path));
        EXPECT_EQ(FolderEntries(m_dir), before);
    }
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("meine Daten"));
    // A creation that followed the link would have made its target appear.
    EXPECT_FALSE(QFileInfo::exists(PathOf("ziel-fehlt.kdb"))) << "the link was not followed";
}

// The sample CSV names its items, templates and relations by URI, so a user who imports it
// into the sample again gets no copies.
TEST_F(SampleKnowledgeBaseTest, ImportingTheSampleCsvAgainMerges)
{
    CTrvDoc doc;
    doc.SetLoginName(u"anna"_s);
    ASSERT_TRUE(doc.OnNewDocument());
    CKnowledgeDB& db = *doc.Store();
    const char* const kTables[] = {"Items", "Relations", "ItemTemplates", "RelationTemplates"};
    std::vector<int> once;
    for (int round = 0; round < 2; ++round) {
        int root = -1;
        // The CSV comes from the Qt resource system; the first round fills the empty store, the
        // second must change none of the four counts.
        ASSERT_TRUE(doc.ImportFile(u":/trelvane/sample/Beispiel.csv"_s, kImportCsv, root));
        std::vector<int> counts;
        for (const char* table : kTables) {
            counts.push_back(db.CountRows(table));
        }
        if (round == 0) {
            once = counts;
        } else {
            EXPECT_EQ(counts, once);
        }
    }
    // The CSV yields the same counts as the sample constants, so the two sources hold the same
    // contents.
    EXPECT_EQ(once, (std::vector<int>{kSampleItems, kSampleRelations, kSampleItemTemplates,
                                      kSampleRelationTemplates}));
}

// The import into a knowledge base: templates, workspace, people, families, merging, failures.
#include "GedcomFixture.h"
#include "import/gedcom/CGedcom.h"
#include "store/JsonText.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// The count `sql` gives with `templateUri` bound.
int CountOfTemplate(CKnowledgeDB& db, const char* sql, const char* templateUri)
{
    // Returns -1 on any failure, which no real count can be, so a failed query never passes as a
    // count.
    Statement stmt;
    int count = -1;
    if (!db.Prepare(stmt, sql) || !CSQLiteDB::BindText(stmt.get(), 1, QString::fromUtf8(templateUri)) ||
        !db.StepInt(stmt.get(), count)) {
        return -1;
    }
    return count;
}

int ItemsOfTemplate(CKnowledgeDB& db, const char* templateUri)
{
    return CountOfTemplate(db,
                           "SELECT COUNT(*) FROM Items i JOIN ItemTemplates t ON "
                           "i.ItemTemplateID=t.ItemTemplateID WHERE t.URI=?;",
                           templateUri);
}

int RelationsOfTemplate(CKnowledgeDB& db, const char* templateUri)
{
    return CountOfTemplate(db,
                           "SELECT COUNT(*) FROM Relations r JOIN RelationTemplates t ON "
                           "r.RelationTemplateID=t.RelationTemplateID WHERE t.URI=?;",
                           templateUri);
}

// Builds HEAD, then records @I1@ to @Icount@ each with a NAME, then TRLR; for example, count 2
// gives "Person 1" and "Person 2".
QByteArray ManyPeople(int count)
{
    QByteArray text = "0 HEAD\n";
    for (int i = 1; i <= count; ++i) {
        text += "0 @I" + QByteArray::number(i) + "@ INDI\n1 NAME Person " + QByteArray::number(i) + "\n";
    }
    return text + "0 TRLR\n";
}

} // namespace

// For each shared file, the expected items are the INDI plus FAM records the reader counts. The
// template counts are fixed at 3 and 4. A second import must return the same root and leave the
// dump unchanged.
TEST_F(GedcomTest, EveryFileOfTheSharedSetImportsAndASecondImportAddsNothing)
{
    const QStringList files = QDir(SharedGedcomDir()).entryList({u"*.ged"_s}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString path = SharedGedcomDir() + u'/' + file;
        auto db = NewStore();
        int root = -1;
        ASSERT_TRUE(ImportFile(*db, path, &root));
        CGedcom reader;
        ASSERT_TRUE(reader.Load(path));
        const qsizetype people = reader.Records().Count(CGedcomRecord::Kind::Individual);
        const qsizetype families = reader.Records().Count(CGedcomRecord::Kind::Family);
        EXPECT_EQ(db->CountRows("Items"), people + families);
        // A root item exists exactly when the file holds at least one person.
        EXPECT_EQ(root != -1, people > 0);
        EXPECT_EQ(db->CountRows("ItemTemplates"), 3);
        EXPECT_EQ(db->CountRows("RelationTemplates"), 4);
        const QString first = Dump(*db);
        int again = -1;
        ASSERT_TRUE(ImportFile(*db, path, &again));
        EXPECT_EQ(again, root);
        EXPECT_EQ(Dump(*db), first);
    }
}

TEST_F(GedcomTest, MinimalFileGivesTemplatesAndWorkspaceOnly)
{
    // minimal55.ged holds HEAD, one SUBM record and TRLR: no INDI and no FAM line.
    int root = 5;
    // `root` starts at 5 so the test sees the import overwrite it with -1 when there is no person.
    ASSERT_TRUE(ImportFile(*m_db, SharedGedcom("minimal55.ged"), &root));
    EXPECT_EQ(root, -1);
    EXPECT_EQ(Count("Items"), 0);
    EXPECT_EQ(Count("Relations"), 0);
    EXPECT_EQ(Count("ItemTemplates"), 3);
    EXPECT_EQ(Count("RelationTemplates"), 4);
    Json::Value maxLevel;
    // maxlevel is set to 3 even when nothing but templates is written.
    EXPECT_TRUE(m_db->GetWorkspaceProperty(u"maxlevel"_s, maxLevel));
    EXPECT_EQ(maxLevel, Json::Value(3));
}

TEST_F(GedcomTest, HarryPotterFileGivesTheCountedNetwork)
{
    // Counted by hand in Harry_Potter.ged: 23 "0 @I..@ INDI" and 7 "0 @F..@ FAM" lines, so 30
    // items. SEX M: I1 I2 I4 I6 I8 I12 I13 I15 I17 I18 I19 I20 I21 I22 = 14 men; SEX F: I3 I5 I7
    // I9 I14 I16 I23 = 7 women; SEX U: I10 I11 without a template.
    // Every family has HUSB and WIFE of people in the file: 7 + 7 spouse relations. CHIL lines:
    // F3 I7 I10, F5 I6, F1 I1 I4 I5, F6 I3 I17 I18 I19 I20 I21 I22, F4 I12, F2 I2, F7 none = 15;
    // of them sons I6 I1 I4 I17 I18 I19 I20 I21 I22 I12 I2 = 11, daughters I7 I5 I3 = 3, and I10
    // (SEX U) without a template = 1. 14 + 15 = 29 relations.
    int root = -1;
    ASSERT_TRUE(ImportFile(*m_db, SharedGedcom("Harry_Potter.ged"), &root));
    EXPECT_EQ(Count("Items"), 30);
    EXPECT_EQ(Count("Relations"), 29);
    EXPECT_EQ(Count("ItemTemplates"), 3);
    EXPECT_EQ(Count("RelationTemplates"), 4);
    EXPECT_EQ(ItemsOfTemplate(*m_db, "GEDCOM_MAN"), 14);
    EXPECT_EQ(ItemsOfTemplate(*m_db, "GEDCOM_WOMAN"), 7);
    EXPECT_EQ(ItemsOfTemplate(*m_db, "GEDCOM_FAMILY"), 7);
    EXPECT_EQ(RelationsOfTemplate(*m_db, "GEDCOM_HUSBAND"), 7);
    EXPECT_EQ(RelationsOfTemplate(*m_db, "GEDCOM_WIFE"), 7);
    EXPECT_EQ(RelationsOfTemplate(*m_db, "GEDCOM_SON"), 11);
    EXPECT_EQ(RelationsOfTemplate(*m_db, "GEDCOM_DAUGHTER"), 3);
    // The first person of the file, Albus Severus /Potter/.
    EXPECT_EQ(root, m_db->FindItemByURI(u"I1"_s));
    EXPECT_EQ(ItemNameByUri(*m_db, u"I1"_s), u"Albus Severus Potter"_s);
    EXPECT_EQ(ItemNameByUri(*m_db, u"I13"_s), u"Potter"_s);
    EXPECT_EQ(ItemDescriptionByUri(*m_db, u"I6"_s),
              u"<html><b>Geboren</b> am 27. März 1960 in Godric's Hollow, England<br><b>Gestorben</b> am 31. "
              u"Oktober 1981 in Godric's Hollow</html>"_s);
    // ABT 2005 cannot be read; the place stays.
    EXPECT_EQ(ItemDescriptionByUri(*m_db, u"I4"_s), u"<html><b>Geboren</b> in England</html>"_s);
    EXPECT_EQ(ItemNameByUri(*m_db, u"F2"_s), u"<html>James Potter<br>+<br>Lily Evans</html>"_s);
    EXPECT_EQ(ItemDescriptionByUri(*m_db, u"F2"_s), u"<html><b>Heirat</b> 1978</html>"_s);
    // I10 has SEX U, so its relation has no template ('-'). Its sequence is 3 because F3's
    // children are numbered from 2 in CHIL order: I7 is 2, I10 is 3.
    EXPECT_TRUE(RelationLines(*m_db).contains(u"F3 -> I10 3/0 -"_s));
}

TEST_F(GedcomTest, TemplatesAreCreatedAsTheTableSays)
{
    // A file without records still creates all seven templates.
    ASSERT_TRUE(ImportBytes("0 HEAD\n0 TRLR\n"));
    const QString dump = Dump(*m_db);
    for (
        const char* line : {
            R"(itemtemplate GEDCOM_MAN | Mann |  |  |  | {"ic":[0,0,255]})",
            R"(itemtemplate GEDCOM_WOMAN | Frau |  |  |  | {"ic":[255,0,0]})",
            R"(itemtemplate GEDCOM_FAMILY | Familie |  |  |  | {"ic":[223,223,0]})",
            R"(relationtemplate GEDCOM_SON | Sohn | 999999999 | Sohn |  |  |  | {"lw":1.0,"rc":[0,128,192]})",
            R"(relationtemplate GEDCOM_DAUGHTER | Tochter | 999999999 | Tochter |  |  |  | {"lw":1.0,"rc":[255,66,0]})",
            R"(relationtemplate GEDCOM_HUSBAND | Ehemann | 999999999 | Familie |  |  |  | {"ls":1,"lw":1.5,"rc":[0,36,192]})",
            R"(relationtemplate GEDCOM_WIFE | Ehefrau | 999999999 | Familie |  |  |  | {"ls":1,"lw":1.5,"rc":[255,0,0]})",
        }) {
        EXPECT_TRUE(dump.contains(QString::fromUtf8(line))) << line << "\n" << dump.toStdString();
    }
    Json::Value properties;
    ASSERT_TRUE(
        m_db->GetRelationTemplateProperties(m_db->FindRelationTemplateByURI(u"GEDCOM_WIFE"_s), properties));
    // The stored property types are checked too: "lw" stays a double and "ls" an int. "crd" is not
    // in the dump lines above but must be stored.
    EXPECT_TRUE(properties["lw"].isDouble());
    EXPECT_TRUE(properties["ls"].isInt());
    EXPECT_TRUE(properties.isMember("crd"));
}

TEST_F(GedcomTest, ExistingTemplatesAreUsedAsTheyAre)
{
    // Templates already present under the import's URIs keep their names, colours and properties.
    // The counts staying at 3 and 4 show that only the missing templates were added.
    const int man = m_db->InsertItemTemplate(u"Herr"_s, {}, {}, {}, u"GEDCOM_MAN"_s, u"{\"ic\":[1,2,3]}"_s);
    const int son = m_db->InsertRelationTemplate(5, u"Junge"_s, u"Junge"_s, {}, {}, {}, u"GEDCOM_SON"_s, {});
    ASSERT_TRUE(ImportBytes("0 @I1@ INDI\n1 SEX M\n0 @F1@ FAM\n1 CHIL @I1@\n"));
    EXPECT_EQ(Count("ItemTemplates"), 3);
    EXPECT_EQ(Count("RelationTemplates"), 4);
    const QString dump = Dump(*m_db);
    EXPECT_TRUE(dump.contains(uR"(itemtemplate GEDCOM_MAN | Herr |  |  |  | {"ic":[1,2,3]})"_s))
        << dump.toStdString();
    EXPECT_TRUE(dump.contains(uR"(relationtemplate GEDCOM_SON | Junge | 5 | Junge |  |  |  | {})"_s));
    int itemTemplate = -1;
    ASSERT_TRUE(m_db->GetItem(m_db->FindItemByURI(u"I1"_s), &itemTemplate));
    EXPECT_EQ(itemTemplate, man);
    // The child relation uses the pre-existing GEDCOM_SON template, and its sequence starts at 2
    // as for any first child.
    EXPECT_EQ(RelationLines(*m_db), QStringList{u"F1 -> I1 2/0 GEDCOM_SON"_s});
    EXPECT_NE(son, -1);
}

TEST_F(GedcomTest, WorkspaceIsSetForFamilyTrees)
{
    // maxlevel is reset to 3 by the import. rootitemid 12 survives because the file has no person
    // to set it.
    ASSERT_TRUE(m_db->SetWorkspaceProperty(u"maxlevel"_s, 7));
    ASSERT_TRUE(m_db->SetWorkspaceProperty(u"rootitemid"_s, 12));
    ASSERT_TRUE(ImportBytes("0 HEAD\n"));
    const QString dump = Dump(*m_db);
    EXPECT_TRUE(dump.endsWith(
        uR"(workspace {"hierarchical":0,"maxchildspernodelevel1":99,"maxchildspernodelevel2":99,"maxchildspernodelevel3":99,"maxchildspernodelevel4":99,"maxlevel":3,"rootitemid":12,"showcategories":1,"showcrosslinks":1,"showdescriptiontag":1,"showhiddenrelationcount":1,"showmorerelationcount":1,"shownotetag":1,"stretchfact":1.0,"zoomfact":1.0})"
        "\n"_s))
        << dump.toStdString();
    Json::Value zoom;
    ASSERT_TRUE(m_db->GetWorkspaceProperty(u"zoomfact"_s, zoom));
    EXPECT_TRUE(zoom.isDouble());
}

TEST_F(GedcomTest, FamiliesRelateSpousesAndChildrenInOrder)
{
    // Sex is matched in any case ("m", "f"). No SEX and SEX U both leave an item without a
    // template. CHIL, HUSB and WIFE pointing to unknown ids (I99, I98) give no relation and use up
    // no sequence number.
    ASSERT_TRUE(ImportBytes("0 @I1@ INDI\n1 NAME Hans\n1 SEX m\n"
                            "0 @I2@ INDI\n1 NAME Grete\n1 SEX F\n"
                            "0 @I3@ INDI\n1 NAME Kind ohne Geschlecht\n"
                            "0 @I4@ INDI\n1 NAME Tochter\n1 SEX f\n"
                            "0 @I5@ INDI\n1 NAME Unbekannt\n1 SEX U\n"
                            "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I99@\n1 CHIL @I4@\n"
                            "1 CHIL @I1@\n1 CHIL @I5@\n"
                            "0 @F2@ FAM\n1 WIFE @I4@\n"
                            "0 @F3@ FAM\n1 HUSB @I5@\n1 WIFE @I98@\n"
                            "0 @F4@ FAM\n"));
    EXPECT_EQ(ItemTemplateUriByUri(*m_db, u"I1"_s), u"GEDCOM_MAN"_s);
    EXPECT_EQ(ItemTemplateUriByUri(*m_db, u"I4"_s), u"GEDCOM_WOMAN"_s);
    EXPECT_EQ(ItemTemplateUriByUri(*m_db, u"I5"_s), QString());
    // Husband relations are 1/0 and wife relations 1/1, both from the person to the family.
    // Children run from the family with sequences 2, 3, 4, 5 in CHIL order, skipping I99.
    EXPECT_EQ(RelationLines(*m_db), (QStringList{
                                        u"F1 -> I1 4/0 GEDCOM_SON"_s,
                                        u"F1 -> I3 2/0 -"_s,
                                        u"F1 -> I4 3/0 GEDCOM_DAUGHTER"_s,
                                        u"F1 -> I5 5/0 -"_s,
                                        u"I1 -> F1 1/0 GEDCOM_HUSBAND"_s,
                                        u"I2 -> F1 1/1 GEDCOM_WIFE"_s,
                                        u"I4 -> F2 1/1 GEDCOM_WIFE"_s,
                                        u"I5 -> F3 1/0 GEDCOM_HUSBAND"_s,
                                    }));
    EXPECT_EQ(ItemNameByUri(*m_db, u"F1"_s), u"<html>Hans<br>+<br>Grete</html>"_s);
    // With no husband, the part before "<br>+<br>" stays empty. With an unknown wife (F3), only
    // the husband's name is written, without the separator.
    EXPECT_EQ(ItemNameByUri(*m_db, u"F2"_s), u"<html><br>+<br>Tochter</html>"_s);
    EXPECT_EQ(ItemNameByUri(*m_db, u"F3"_s), u"<html>Unbekannt</html>"_s);
    EXPECT_EQ(ItemNameByUri(*m_db, u"F4"_s), u"<html></html>"_s);
    // Relations get GUIDs of their own.
    EXPECT_EQ(QueryTextOf(*m_db, "SELECT MIN(LENGTH(URI)) FROM Relations;"), u"36"_s);
}

TEST_F(GedcomTest, NamesInsideTheFamilyNameShowAsTyped)
{
    const int html = m_db->InsertItem(-1, u"<html><i>Alt</i></html>"_s, {}, {}, u"I9"_s, {});
    ASSERT_NE(html, -1);
    // I9 exists beforehand with a name that is already HTML.
    ASSERT_TRUE(ImportBytes("0 @I1@ INDI\n1 NAME Tom <b> & Jerry\n0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I9@\n"));
    EXPECT_EQ(ItemNameByUri(*m_db, u"I1"_s), u"Tom <b> & Jerry"_s);
    // The imported name is escaped inside the family name. The existing "<html>..." name
    // contributes its inner markup unchanged.
    EXPECT_EQ(ItemNameByUri(*m_db, u"F1"_s), u"<html>Tom &lt;b&gt; &amp; Jerry<br>+<br><i>Alt</i></html>"_s);
}

TEST_F(GedcomTest, ExistingItemsAreMatchedByUri)
{
    // A person already present keeps name and description but takes part in new families; a
    // family already present gets no relations; a person only in the knowledge base is found.
    const int woman = m_db->InsertItemTemplate(u"Frau"_s, {}, {}, {}, u"GEDCOM_WOMAN"_s, {});
    // I1 exists with name "Alter Name" and description "alt". The file's NAME, SEX and NOTE for I1
    // must not overwrite them.
    ASSERT_NE(m_db->InsertItem(-1, u"Alter Name"_s, u"alt"_s, {}, u"I1"_s, {}), -1);
    ASSERT_NE(m_db->InsertItem(-1, u"Alte Familie"_s, {}, {}, u"F2"_s, {}), -1);
    ASSERT_NE(m_db->InsertItem(woman, u"Nur hier"_s, {}, {}, u"I7"_s, {}), -1);
    int root = -1;
    ASSERT_TRUE(ImportBytes("0 @I1@ INDI\n1 NAME Neuer Name\n1 SEX M\n1 NOTE neu\n"
                            "0 @I2@ INDI\n1 NAME Zwei\n"
                            "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I7@\n"
                            "0 @F2@ FAM\n1 HUSB @I2@\n1 CHIL @I1@\n",
                            &root));
    EXPECT_EQ(root, m_db->FindItemByURI(u"I1"_s));
    EXPECT_EQ(ItemNameByUri(*m_db, u"I1"_s), u"Alter Name"_s);
    EXPECT_EQ(ItemDescriptionByUri(*m_db, u"I1"_s), u"alt"_s);
    EXPECT_EQ(ItemNameByUri(*m_db, u"F1"_s), u"<html>Alter Name</html>"_s);
    EXPECT_EQ(ItemNameByUri(*m_db, u"F2"_s), u"Alte Familie"_s);
    // F2 already existed, so neither its HUSB I2 nor its CHIL I1 gives a relation. I7, present
    // only in the knowledge base with the woman template, becomes F1's daughter.
    EXPECT_EQ(RelationLines(*m_db),
              (QStringList{u"F1 -> I7 2/0 GEDCOM_DAUGHTER"_s, u"I1 -> F1 1/0 GEDCOM_HUSBAND"_s}));
}

TEST_F(GedcomTest, ImportingTwiceLeavesTheFirstResult)
{
    const QByteArray text = "0 @I1@ INDI\n1 NAME A\n1 SEX M\n0 @I2@ INDI\n1 NAME B\n1 SEX F\n"
                            "0 @I3@ INDI\n1 NAME C\n0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n";
    ASSERT_TRUE(ImportBytes(text));
    const QString first = Dump(*m_db);
    // The second import puts maxlevel back to 3, which is why the dumps still match.
    ASSERT_TRUE(m_db->SetWorkspaceProperty(u"maxlevel"_s, 5));
    ASSERT_TRUE(ImportBytes(text));
    EXPECT_EQ(Dump(*m_db), first);
}

TEST_F(GedcomTest, FilesThatCannotBeReadChangeNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(ImportBytes("0 @I1@ INDI\n1 NAME A\n"));
    const QString before = Dump(*m_db);
    // A path that does not exist and a directory both fail to read. The out-values are reset from
    // 4 to -1 and the data stays unchanged.
    for (const QString& path : {dir.filePath(u"fehlt.ged"_s), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        CGedcomImport import(*m_db);
        int root = 4;
        int record = 4;
        EXPECT_FALSE(import.ImportGedcom(path, root, record));
        EXPECT_EQ(root, -1);
        EXPECT_EQ(record, -1);
        EXPECT_EQ(Dump(*m_db), before);
    }
}

TEST_F(GedcomTest, TruncatedFileImportsTheRecordsItHolds)
{
    const QByteArray whole = ReadBytes(SharedGedcom("Harry_Potter.ged"));
    ASSERT_FALSE(whole.isEmpty());
    // Cut inside the line "1 CHIL @I17@" of F6: the cut line names nobody, so F6 has its
    // spouses and the children before it.
    const qsizetype cut = whole.indexOf("1 CHIL @I17@") + 9;
    ASSERT_TRUE(ImportBytes(whole.left(cut)));
    EXPECT_EQ(Count("Items"), 23 + 4);
    EXPECT_EQ(RelationLines(*m_db).filter(u"F6"_s),
              (QStringList{u"F6 -> I3 2/0 GEDCOM_DAUGHTER"_s, u"I15 -> F6 1/0 GEDCOM_HUSBAND"_s,
                           u"I16 -> F6 1/1 GEDCOM_WIFE"_s}));
}

TEST_F(GedcomTest, AFailedWriteLeavesTheKnowledgeBaseAsItWas)
{
    ASSERT_TRUE(ImportBytes("0 @I1@ INDI\n1 NAME A\n"));
    ASSERT_TRUE(m_db->SetWorkspaceProperty(u"maxlevel"_s, 8));
    const QString before = Dump(*m_db);
    // The UndoLog row count must also come back unchanged, so a rolled-back import leaves no undo
    // entries.
    const int journal = Count("UndoLog");
    // The second person fails, after the templates, the workspace and the first were written.
    FailItemInsertsOf(*m_db, "I3");
    int root = 9;
    EXPECT_FALSE(
        ImportBytes("0 @I2@ INDI\n1 NAME B\n0 @I3@ INDI\n1 NAME C\n0 @F1@ FAM\n1 HUSB @I2@\n", &root));
    // `root` started at 9. A failed import resets it to -1.
    EXPECT_EQ(root, -1);
    EXPECT_EQ(Dump(*m_db), before);
    EXPECT_EQ(Count("UndoLog"), journal);
}

TEST_F(GedcomTest, AFailureKeepsWhatTheCallerWroteBeforeInItsTransaction)
{
    // The caller's open transaction holds the V item when the import fails on F1.
    m_db->BeginTransaction();
    ASSERT_NE(m_db->InsertItem(-1, u"vorher"_s, {}, {}, u"V"_s, {}), -1);
    FailItemInsertsOf(*m_db, "F1");
    EXPECT_FALSE(ImportBytes("0 @I1@ INDI\n1 NAME A\n0 @F1@ FAM\n1 HUSB @I1@\n"));
    // The import's failure undoes only its own writes. The outer transaction stays open at depth
    // 1, and committing it keeps V while leaving no templates and an empty workspace.
    EXPECT_EQ(m_db->TransactionDepth(), 1);
    EXPECT_TRUE(m_db->CommitTransaction());
    EXPECT_EQ(Dump(*m_db), u"item V | vorher |  |  | - | {}\nworkspace {}\n"_s);
}

TEST_F(GedcomTest, AnAbortRollsBackAndEndsTheProgress)
{
    const QString before = Dump(*m_db);
    CRecordingProgress progress;
    // The recorder asks to stop once a progress position reaches 512 of the 700 records.
    progress.abortAt = 512;
    int root = 3;
    EXPECT_FALSE(ImportBytes(ManyPeople(700), &root, &progress));
    EXPECT_EQ(root, -1);
    // BeginProgress received the number of records as total, and EndProgress was called even
    // though the import stopped.
    EXPECT_EQ(progress.total, 700);
    EXPECT_TRUE(progress.ended);
    EXPECT_EQ(Dump(*m_db), before);

    // Far more than the reading keeps ready: it is stopped while it waits.
    progress = CRecordingProgress();
    progress.abortAt = 512;
    EXPECT_FALSE(ImportBytes(ManyPeople(50000), &root, &progress));
    EXPECT_EQ(progress.total, 50000);
    EXPECT_EQ(Dump(*m_db), before);

    // A new recorder has the default abortAt of 2^40, which no position reaches, so this import
    // runs to the end.
    progress = CRecordingProgress();
    ASSERT_TRUE(ImportBytes(ManyPeople(700), &root, &progress));
    EXPECT_EQ(Count("Items"), 700);
    EXPECT_EQ(root, m_db->FindItemByURI(u"I1"_s));
    EXPECT_TRUE(progress.ended);
}

// The file is read while it is written: records in any order, and identifiers that come again,
// give what reading the whole file first gave.
TEST_F(GedcomTest, RecordsAreWrittenInTheOrderOfTheirFirstIdentifier)
{
    const struct
    {
        const char* name;
        QByteArray text;
        const char* items;
        const char* relations;
    } kCases[] = {
        {"people after their family",
         "0 @F1@ FAM\n1 HUSB @I2@\n1 CHIL @I1@\n0 @I1@ INDI\n1 NAME Kind\n1 SEX M\n0 @I2@ INDI\n1 NAME "
         "Vater\n",
         "I1 Kind,I2 Vater,F1 <html>Vater</html>", "F1 -> I1 2/0 GEDCOM_SON,I2 -> F1 1/0 GEDCOM_HUSBAND"},
        {"a later person replaces the earlier one in its place",
         "0 @I1@ INDI\n1 NAME Erst\n0 @I2@ INDI\n1 NAME Zwei\n0 @F1@ FAM\n1 WIFE @I1@\n"
         "0 @I1@ INDI\n1 NAME Neu\n",
         "I1 Neu,I2 Zwei,F1 <html><br>+<br>Neu</html>", "I1 -> F1 1/1 GEDCOM_WIFE"},
        {"a family replaces a person of the same identifier",
         "0 @X1@ INDI\n1 NAME Person\n0 @I1@ INDI\n1 NAME Eins\n0 @X1@ FAM\n1 HUSB @I1@\n",
         "I1 Eins,X1 <html>Eins</html>", "I1 -> X1 1/0 GEDCOM_HUSBAND"},
    };

    // Items are listed by ItemID to show the order in which they were written. In these cases,
    // people come first in the order their ids first appear, and the families follow them.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = NewStore();
        // In the second case, I1 keeps its first place but takes the later content "Neu", and F1's
        // wife resolves to that later I1. In the third case, X1 ends up a family written after I1.
        ASSERT_TRUE(ImportBytes(*db, c.text));
        QStringList items;
        Statement stmt;
        ASSERT_TRUE(db->Prepare(stmt, "SELECT URI || ' ' || Name FROM Items ORDER BY ItemID;"));
        while (db->Step(stmt.get()) == SQLITE_ROW) {
            items << CSQLiteDB::ColumnString(stmt.get(), 0);
        }
        EXPECT_EQ(items.join(u','), QString::fromUtf8(c.items));
        EXPECT_EQ(RelationLines(*db).join(u','), QString::fromUtf8(c.relations));
    }
}

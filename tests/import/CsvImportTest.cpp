// Importing exchange rows: the column layouts, the URIs derived for rows that carry none, the
// merge by URI, and that a failed or aborted import leaves the knowledge base as it was.
#include "ExchangeFixture.h"
#include "common/IProgress.h"

using namespace Qt::StringLiterals;

// Each case imports into a fresh store and compares the whole dump. The widest row picks the
// layout, and a relation without a URI gets one made by joining from, name, back name and to with
// hyphens: "A,B" has empty names and yields "A---B", while "A;B;C" yields "A-B--C". A relation for
// which the row sets nothing prints sequences of -1, template "-" and level 999999999.
TEST_F(ExchangeTest, ColumnLayoutsAndDerivedUris)
{
    const struct
    {
        const char* name;
        QString text;
        // A store with nothing in it dumps as a lone line break. A row whose two end cells are
        // empty creates neither items nor a relation, even when its middle cell holds text.
        QString dump;
    } kCases[] = {
        {"one column makes items only", u"A\r\nB\r\n"_s,
         u"item A | A |  |  | - | {}\nitem B | B |  |  | - | {}\n"_s},
        {"two columns relate the items with an empty name", u"A,B\n"_s,
         u"item A | A |  |  | - | {}\nitem B | B |  |  | - | {}\n"
         u"relation A---B | A | -1 | B | -1 | - | 999999999 |  |  |  |  | {}\n"_s},
        {"three semicolon cells name the relation in the middle", u"A;B;C"_s,
         u"item A | A |  |  | - | {}\nitem C | C |  |  | - | {}\n"
         u"relation A-B--C | A | -1 | C | -1 | - | 999999999 | B |  |  |  | {}\n"_s},
        {"four cells take the back name", u"A\tist\tvon\tC\n"_s,
         u"item A | A |  |  | - | {}\nitem C | C |  |  | - | {}\n"
         u"relation A-ist-von-C | A | -1 | C | -1 | - | 999999999 | ist | von |  |  | {}\n"_s},
        {"a shorter row reads its missing cells as empty", u"A;B;C\nD\n"_s,
         u"item A | A |  |  | - | {}\nitem C | C |  |  | - | {}\nitem D | D |  |  | - | {}\n"
         u"relation A-B--C | A | -1 | C | -1 | - | 999999999 | B |  |  |  | {}\n"_s},
        {"a row without names or URIs does nothing", u";;\n;x;\n"_s, u"\n"_s},
        {"a relation to itself", u"A;ist;A\n"_s,
         u"item A | A |  |  | - | {}\nrelation A-ist--A | A | -1 | A | -1 | - | 999999999 | ist |  |  |  | {}\n"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = NewStore();
        // A fresh store per case means no URI from an earlier case can be found and merged into.
        EXPECT_EQ(ImportText(*db, c.text), CsvImportStatus::Imported);
        EXPECT_EQ(Dump(*db), c.dump);
    }
}

TEST_F(ExchangeTest, JsonCellsCarryEverythingElse)
{
    // The cells after the four names hold JSON: the fifth for the from item, the sixth for the
    // relation and the seventh for the to item, each with its quotes doubled by CSV quoting. The
    // first line is a JSON header and is not imported as a row. Properties is itself a JSON
    // string, and it dumps as the object {"ic":1}.
    const QString text =
        u"{\"Encoding\":\"charset=utf-8\",\"Separator\":\";\",\"Version\":1}\r\n"
        u"Anna;kennt;gekannt;Bert;"
        u"\"{\"\"Description\"\":\"\"Ärztin\"\",\"\"URI\"\":\"\"U-ANNA\"\",\"\"Properties\"\":\"\"{"
        u"\\\"\"ic\\\"\":1}\"\","
        u"\"\"Template\"\":{\"\"TemplateName\"\":\"\"Person\"\",\"\"Description\"\":\"\"Mensch\"\"}}\";"
        u"\"{\"\"URIFrom\"\":\"\"U-ANNA\"\",\"\"SequenceFrom\"\":10,\"\"SequenceTo\"\":20,"
        u"\"\"VisibleUpToLevel\"\":3,"
        u"\"\"URI\"\":\"\"R-1\"\",\"\"Template\"\":{\"\"TemplateName\"\":\"\"Bekanntschaft\"\",\"\"Name\"\":"
        u"\"\"kennt\"\"}}\";"
        u"\"{\"\"DirectLinkURL\"\":\"\"https://example.org/b\"\"}\"\r\n"_s;
    int first = -1;
    ASSERT_EQ(ImportText(text, &first), CsvImportStatus::Imported);
    // The templates named in the JSON become rows of their own. Person keeps its description, and
    // Bekanntschaft takes the relation name. Bert carries no URI, so his name serves as his URI.
    EXPECT_EQ(Dump(*m_db),
              u"item Bert | Bert |  | https://example.org/b | - | {}\n"
              u"item U-ANNA | Anna | Ärztin |  | Person | {\"ic\":1}\n"
              u"itemtemplate Person | Person |  | Mensch |  | {}\n"
              u"relation R-1 | U-ANNA | 10 | Bert | 20 | Bekanntschaft | 3 | kennt | gekannt |  |  | {}\n"
              u"relationtemplate Bekanntschaft | Bekanntschaft | 999999999 | kennt |  |  |  | {}\n"_s);
    // The first item is the from end of the first row, which is Anna's item here.
    EXPECT_EQ(first, m_db->FindItemByURI(u"U-ANNA"_s));
}

TEST_F(ExchangeTest, RelationUrisOfTheEndsWinOverTheItemUris)
{
    // URIFrom in the relation cell overrides the from item's own URI, so A is stored as REL-A and
    // ITEM-A finds nothing. The to end has no such override and keeps ITEM-B. The derived relation
    // URI joins the end URIs rather than their names: REL-A, r, an empty back name and ITEM-B give
    // "REL-A-r--ITEM-B".
    const QString text = u"A;r;;B;\"{\"\"URI\"\":\"\"ITEM-A\"\"}\";\"{\"\"URIFrom\"\":\"\"REL-A\"\"}\";"
                         u"\"{\"\"URI\"\":\"\"ITEM-B\"\"}\"\n"_s;
    ASSERT_EQ(ImportText(text), CsvImportStatus::Imported);
    EXPECT_GE(m_db->FindItemByURI(u"REL-A"_s), 0);
    EXPECT_LT(m_db->FindItemByURI(u"ITEM-A"_s), 0);
    EXPECT_GE(m_db->FindItemByURI(u"ITEM-B"_s), 0);
    EXPECT_GE(m_db->FindRelationByURI(u"REL-A-r--ITEM-B"_s), 0);
}

TEST_F(ExchangeTest, ImportingTheSameRowsAgainAddsNothing)
{
    // These rows give items A to F and relations A-B, A-C, B-C and E-F. "D" alone is only an item.
    // The last row also brings item template T and relation template RT, which makes the counts
    // below 6, 4, 1 and 1.
    const QString text = u"A;kennt;;B\nA;mag;;C\nB;kennt;;C\nD\n"
                         u"E;;;F;\"{\"\"Template\"\":{\"\"TemplateName\"\":\"\"T\"\"}}\";"
                         u"\"{\"\"Template\"\":{\"\"TemplateName\"\":\"\"RT\"\"}}\";\n"_s;
    ASSERT_EQ(ImportText(text), CsvImportStatus::Imported);
    const QString once = Dump(*m_db);
    const int undoRows = Count(*m_db, "UndoLog");
    // The second run finds every item, relation and template by its URI, so the dump must stay the
    // same.
    ASSERT_EQ(ImportText(text), CsvImportStatus::Imported);
    EXPECT_EQ(Dump(*m_db), once);

    const struct
    {
        const char* table;
        int rows;
    } kCounts[] = {{"Items", 6}, {"Relations", 4}, {"ItemTemplates", 1}, {"RelationTemplates", 1}};

    for (const auto& c : kCounts) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(Count(*m_db, c.table), c.rows);
    }
    EXPECT_GT(Count(*m_db, "UndoLog"), undoRows) << "the second import still stamps what it found";
}

TEST_F(ExchangeTest, MergeChangesOnlyWhatTheRowCarries)
{
    // The first run stores description "alt" and link "L" on A.
    ASSERT_EQ(
        ImportText(u"A;;;B;\"{\"\"Description\"\":\"\"alt\"\",\"\"DirectLinkURL\"\":\"\"L\"\"}\";;\n"_s),
        CsvImportStatus::Imported);
    // The second file names A under a new name through its URI and brings a new description.
    ASSERT_EQ(ImportText(u"Anna;;;B;\"{\"\"URI\"\":\"\"A\"\",\"\"Description\"\":\"\"neu\"\"}\";;\n"_s),
              CsvImportStatus::Imported);
    // Merging by URI A renames the item to Anna and replaces its description. The link is absent
    // from the second row, so it stays L. The derived relation URI is A---B both times, so no
    // second relation appears.
    EXPECT_EQ(Dump(*m_db), u"item A | Anna | neu | L | - | {}\nitem B | B |  |  | - | {}\n"
                           u"relation A---B | A | -1 | B | -1 | - | 999999999 |  |  |  |  | {}\n"_s);
}

TEST_F(ExchangeTest, ARelationUriThatExistsUpdatesThatRelationAndKeepsItsEnds)
{
    ASSERT_EQ(ImportText(u"A;r;;B;;\"{\"\"URI\"\":\"\"R\"\"}\";\n"_s), CsvImportStatus::Imported);
    ASSERT_EQ(ImportText(u"C;s;;D;;\"{\"\"URI\"\":\"\"R\"\",\"\"Description\"\":\"\"d\"\"}\";\n"_s),
              CsvImportStatus::Imported);
    // The second row's URI R matches the existing relation, so that relation is updated and no new
    // one is added. C and D still become items, which gives four items and one relation.
    EXPECT_EQ(Count(*m_db, "Relations"), 1);
    EXPECT_EQ(Count(*m_db, "Items"), 4);
    // Items sort before relations, so the fifth line is the relation. It keeps its ends A and B
    // but takes name s and description d from the second row.
    EXPECT_EQ(Dump(*m_db).section(u'\n', 4, 4),
              u"relation R | A | -1 | B | -1 | - | 999999999 | s |  | d |  | {}"_s);
}

// Into an empty knowledge base the import looks up only URIs it wrote itself; a URI named again
// in the same text must still find its row, also where texts differ only in a lone surrogate,
// which the store keeps as the same UTF-8 as the "?" it is replaced by.
TEST_F(ExchangeTest, UrisNamedAgainInOneTextFindTheirRows)
{
    // QChar 0xD800 is an unpaired high surrogate. The assertion below checks that it encodes to
    // the same UTF-8 as "X?" before the test relies on that.
    const QString lone = u"X"_s + QChar(0xD800);
    const QString replaced = u"X?"_s;
    ASSERT_EQ(lone.toUtf8(), replaced.toUtf8());
    const QString text = u"A;r;;B;;\"{\"\"URI\"\":\"\"R\"\",\"\"Description\"\":\"\"eins\"\"}\";\n"
                         u"C;s;;D;;\"{\"\"URI\"\":\"\"R\"\",\"\"Description\"\":\"\"zwei\"\"}\";\n"
                         u"A;t;;B;;\"{\"\"URI\"\":\"\"T\"\"}\";\n"_s +
                         lone + u";u;;"_s + replaced + u"\n"_s;
    // Both insert modes must resolve repeated URIs alike. The result is five items (A, B, C, D and
    // the merged X?) and three relations (R, T and X? related to itself), with R carrying s and
    // zwei from its second row.
    for (const bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bulk" : "row by row");
        auto db = NewStore();
        db->SetBulkInsertsAllowed(bulk);
        ASSERT_EQ(ImportText(*db, text), CsvImportStatus::Imported);
        EXPECT_EQ(Count(*db, "Items"), 5);
        EXPECT_EQ(Count(*db, "Relations"), 3);
        const QStringList dump = Dump(*db).split(u'\n');
        EXPECT_TRUE(dump.contains(u"relation R | A | -1 | B | -1 | - | 999999999 | s |  | zwei |  | {}"_s))
            << Dump(*db).toStdString();
    }
}

TEST_F(ExchangeTest, FirstItemIsTheFirstCreatedOrFound)
{
    ASSERT_EQ(ImportText(u"X\n"_s), CsvImportStatus::Imported);
    int first = -1;
    // The row ";;" names nothing, so Y, which the next row creates, is the first item.
    ASSERT_EQ(ImportText(u";;\nY;r;X\n"_s, &first), CsvImportStatus::Imported);
    EXPECT_EQ(first, m_db->FindItemByURI(u"Y"_s));
    // X already exists and is found before Z is created; a found item counts as first just as a
    // created one does.
    ASSERT_EQ(ImportText(u"X;r;Z\n"_s, &first), CsvImportStatus::Imported);
    EXPECT_EQ(first, m_db->FindItemByURI(u"X"_s));
}

// Cells written by hand may hold anything; their names still count and nothing crashes.
TEST_F(ExchangeTest, MalformedCellsAreIgnoredAndTheNamesImported)
{
    // 5000 opening brackets nest deeper than the JSON reader accepts.
    const QString deep = QString(5000, u'[');

    const struct
    {
        const char* name;
        QString relationJson;
        QString itemJson;
    } kCases[] = {
        {"JSON that does not parse", u"{nope"_s, u"\"\"Description\"\":"_s},
        {"arrays and scalars", u"[1,2]"_s, u"42"_s},
        {"members of the wrong type",
         u"{\"\"SequenceFrom\"\":\"\"x\"\",\"\"URI\"\":7,\"\"Template\"\":\"\"T\"\"}"_s,
         u"{\"\"Description\"\":[1],\"\"Template\"\":[]}"_s},
        {"numbers beyond 32 bits", u"{\"\"SequenceFrom\"\":1e40,\"\"VisibleUpToLevel\"\":99999999999}"_s,
         u""_s},
        {"nesting deeper than the reader allows", deep, deep},
        {"a template without name or URI", u"{\"\"Template\"\":{}}"_s,
         u"{\"\"Template\"\":{\"\"Name\"\":\"\"n\"\"}}"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = NewStore();
        // The item JSON goes into the fifth cell and the relation JSON into the sixth; the quotes
        // in the cases are already doubled for the quoted cells. Every case must dump as if both
        // cells were empty: numbers out of range leave -1 and 999999999, and wrong types or
        // nameless templates leave "-".
        const QString text = u"A;r;;B;\"%1\";\"%2\";\n"_s.arg(c.itemJson, c.relationJson);
        ASSERT_EQ(ImportText(*db, text), CsvImportStatus::Imported);
        EXPECT_EQ(Dump(*db), u"item A | A |  |  | - | {}\nitem B | B |  |  | - | {}\n"
                             u"relation A-r--B | A | -1 | B | -1 | - | 999999999 | r |  |  |  | {}\n"_s);
    }
}

TEST_F(ExchangeTest, OddTextsGiveAClearResult)
{
    // The single name is 2,097,152 characters long, and the row must still give it and y as two
    // items.
    const QString megabyteName = QString(2 * 1024 * 1024, u'x');

    const struct
    {
        const char* name;
        QString text;
        CsvImportStatus status;
        // This is the number of Items rows after the import, so each NoRows case must leave the
        // store empty.
        int items;
    } kCases[] = {
        {"empty", u""_s, CsvImportStatus::NoRows, 0},
        {"only line breaks", u"\r\n\n\r"_s, CsvImportStatus::NoRows, 0},
        {"only a header", u"{\"Version\":1,\"Separator\":\";\",\"Encoding\":\"charset=utf-8\"}\n"_s,
         CsvImportStatus::NoRows, 0},
        {"a header that is not JSON is a row", u"{Version;1}\nB\n"_s, CsvImportStatus::Imported, 2},
        {"an unbalanced quote joins the rest into one cell", u"A;\"B\nC;D\nE\n"_s, CsvImportStatus::Imported,
         2},
        {"a line of megabytes", megabyteName + u";r;y\n"_s, CsvImportStatus::Imported, 2},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = NewStore();
        EXPECT_EQ(ImportText(*db, c.text), c.status);
        EXPECT_EQ(Count(*db, "Items"), c.items);
    }
}

namespace {

// Makes every insert of an item named "boom" fail, as a full disk or a broken file would.
void FailInsertsOf(CKnowledgeDB& db, const char* name)
{
    // The trigger is TEMP, so it exists only on this connection. RAISE(ABORT) fails that one
    // INSERT, so the import meets a write error.
    ASSERT_TRUE(db.Execute(QString::fromUtf8("CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON Items WHEN "
                                             "new.Name='%1' BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                               .arg(QString::fromUtf8(name))));
}

class CAbortingProgress : public IProgress
{
public:
    // total keeps the size the import announces at its start; the abort test expects it to equal
    // the row count.
    void BeginProgress(const QString&, qint64 total) override { this->total = total; }

    void SetProgress(qint64 position) override { last = position; }

    void SetProgressText(const QString&) override {}

    void EndProgress() override { ended = true; }

    // An abort is requested once the last reported position reaches abortAt. With the default of
    // 0, the first query already asks to abort.
    bool AbortRequested() override { return last >= abortAt; }

    qint64 abortAt = 0;
    qint64 total = 0;
    qint64 last = 0;
    bool ended = false;
};

QString ManyRows(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        // Row i relates Item i to Item i+1, so count rows give count relations over count+1 items.
        // For a count of 2 this gives "Item 0;r;Item 1" and "Item 1;r;Item 2".
        text += u"Item %1;r;Item %2\n"_s.arg(i).arg(i + 1);
    }
    return text;
}

} // namespace

TEST_F(ExchangeTest, AFailedWriteLeavesTheKnowledgeBaseAsItWas)
{
    ASSERT_EQ(ImportText(u"A;r;B\n"_s), CsvImportStatus::Imported);
    const QString before = Dump(*m_db);
    const int journal = Count(*m_db, "UndoLog");
    FailInsertsOf(*m_db, "boom");
    int first = 77;
    // The first row writes C and a relation before the second row fails on boom. WriteFailed must
    // undo those writes as well, together with their undo log entries.
    EXPECT_EQ(ImportText(u"A;neu;C\nC;r;boom\nD\n"_s, &first), CsvImportStatus::WriteFailed);
    EXPECT_EQ(Dump(*m_db), before);
    EXPECT_EQ(Count(*m_db, "UndoLog"), journal);
}

TEST_F(ExchangeTest, AFailureKeepsWhatTheCallerWroteBeforeInItsTransaction)
{
    // The caller opens its own transaction and writes V before the import runs.
    m_db->BeginTransaction();
    ASSERT_GE(m_db->InsertItem(-1, u"vorher"_s, {}, {}, u"V"_s, {}), 0);
    FailInsertsOf(*m_db, "boom");
    CCsvImport reader;
    reader.SetText(u"A;r;boom\n"_s);
    ASSERT_TRUE(reader.Parse());
    int first = -1;
    // The failure undoes only the import's own writes. first stays -1, the caller's transaction
    // remains open and commits, and only V is left.
    EXPECT_EQ(CCsvExchange(*m_db).ImportCsv(reader, first), CsvImportStatus::WriteFailed);
    EXPECT_EQ(first, -1);
    EXPECT_TRUE(m_db->CommitTransaction());
    EXPECT_EQ(Dump(*m_db), u"item V | vorher |  |  | - | {}\n"_s);
}

TEST_F(ExchangeTest, AnAbortRollsBackAndEndsTheProgress)
{
    CAbortingProgress progress;
    // 2048 lies inside the total of 3000, so the abort comes while the import is under way. Both
    // counts below must still be zero.
    progress.abortAt = 2048;
    CCsvImport reader;
    reader.SetText(ManyRows(3000));
    ASSERT_TRUE(reader.Parse());
    int first = -1;
    EXPECT_EQ(CCsvExchange(*m_db, &progress).ImportCsv(reader, first), CsvImportStatus::Aborted);
    EXPECT_EQ(Count(*m_db, "Items"), 0);
    EXPECT_EQ(Count(*m_db, "Relations"), 0);
    EXPECT_EQ(progress.total, 3000);
    // EndProgress is called even when the import aborts.
    EXPECT_TRUE(progress.ended);

    progress.abortAt = 1 << 30;
    progress.ended = false;
    // The same parsed reader is imported again with no abort within reach, and all 3000 relations
    // arrive, so an aborted run leaves the reader usable.
    EXPECT_EQ(CCsvExchange(*m_db, &progress).ImportCsv(reader, first), CsvImportStatus::Imported);
    EXPECT_EQ(Count(*m_db, "Relations"), 3000);
    EXPECT_TRUE(progress.ended);
}

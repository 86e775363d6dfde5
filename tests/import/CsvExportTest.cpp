// Exporting a knowledge base as exchange text, and reading it back.
#include "ExchangeFixture.h"

using namespace Qt::StringLiterals;

namespace {

struct SampleKeys
{
    // Keys of the four sample items, -1 until FillSample sets them.
    int anna = -1;
    int bert = -1;
    int carla = -1;
    int alone = -1;
};

// Templates, sequences, levels, properties and texts that need quoting, in one small map.
SampleKeys FillSample(CKnowledgeDB& db)
{
    // Anna has a template and a description with a semicolon and quotes, Bert a name with outer
    // blanks and Properties holding an array, Carla a comma in her name; Allein has no relation
    // and so gets a line of its own.
    SampleKeys k;
    const int person = db.InsertItemTemplate(u"Person"_s, u""_s, u"ein Mensch"_s, u""_s, u"T-PERSON"_s,
                                             u"{\"ic\":\"#ff0000\"}"_s);
    const int knows = db.InsertRelationTemplate(3, u"kennt"_s, u"kennt"_s, u"wird gekannt von"_s, u""_s,
                                                u""_s, u""_s, u""_s);
    k.anna = db.InsertItem(person, u"Anna"_s, u"Ärztin; \"Chefin\""_s, u"https://example.org/a?x=1;y=2"_s,
                           u""_s, u""_s);
    k.bert = db.InsertItem(-1, u" Bert "_s, u""_s, u""_s, u"URI-B"_s, u"{\"ic\":\"#00ff00\",\"x\":[1,2]}"_s);
    k.carla = db.InsertItem(-1, u"Carla, die Zweite"_s, u"Größe 1,70"_s, u""_s, u""_s, u""_s);
    k.alone = db.InsertItem(-1, u"Allein"_s, u""_s, u""_s, u""_s, u""_s);
    db.InsertRelation(k.anna, 10, k.bert, 20, knows, 5, u""_s, u""_s, u"seit 2001"_s, u""_s, u""_s, u""_s);
    db.InsertRelation(k.bert, 10, k.carla, 10, -1, 999999999, u"mag"_s, u"gemocht von"_s, u""_s, u""_s,
                      u"REL-1"_s, u"{\"rc\":\"#0000ff\"}"_s);
    db.InsertRelation(k.anna, 20, k.carla, 30, -1, 2, u"kennt"_s, u""_s, u""_s, u""_s, u""_s, u""_s);
    return k;
}

// Export lines end in CRLF; SkipEmptyParts drops the empty piece after the last one, so lines[0]
// is the header and the data follow.
QStringList Lines(const QString& text) { return text.split(u"\r\n"_s, Qt::SkipEmptyParts); }

} // namespace

TEST_F(ExchangeTest, ExportImportExportGivesTheSameTextAndTheSameMap)
{
    FillSample(*m_db);
    // Export, import into a fresh store, compare dumps, export again: only stamp values may differ
    // between the two texts, and a second import of the same text must leave the copy's dump
    // unchanged rather than doubling its rows.
    const QString first = ExportText(*m_db);
    auto copy = NewStore();
    ASSERT_EQ(ImportText(*copy, first), CsvImportStatus::Imported);
    EXPECT_EQ(Dump(*copy), Dump(*m_db));
    // The copy's stamps are its own; everything else is the same, byte for byte.
    EXPECT_EQ(WithoutStampValues(ExportText(*copy)), WithoutStampValues(first));

    ASSERT_EQ(ImportText(*copy, first), CsvImportStatus::Imported);
    EXPECT_EQ(Dump(*copy), Dump(*m_db)) << "a second import merges";
}

TEST_F(ExchangeTest, ItemJsonOnlyWhereTheItemIsFirstNamed)
{
    FillSample(*m_db);
    CCsvImport reader;
    reader.SetText(ExportText(*m_db));
    ASSERT_TRUE(reader.Parse());
    ASSERT_TRUE(reader.HeaderFound());
    // Three relations and Allein's own line.
    ASSERT_EQ(reader.RowCount(), 4);

    const struct
    {
        QString from;
        QString to;
        bool fromJson;
        bool toJson;
    } kRows[] = {
        {u"Anna"_s, u" Bert "_s, true, true},
        {u" Bert "_s, u"Carla, die Zweite"_s, false, true},
        {u"Anna"_s, u"Carla, die Zweite"_s, false, false},
        {u"Allein"_s, u""_s, true, false},
    };

    // Cells 0 and 3 hold the end names and 4 and 6 their JSON, present only on the first row
    // naming that item: Bert's on row 0, Carla's on row 1, none on row 2, Allein's on its own row
    // 3, the one row with no relation JSON in cell 5.
    for (qsizetype row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(reader.GetCell(row, 0), kRows[row].from);
        EXPECT_EQ(reader.GetCell(row, 3), kRows[row].to);
        EXPECT_EQ(!reader.GetCell(row, 4).isEmpty(), kRows[row].fromJson);
        EXPECT_EQ(!reader.GetCell(row, 6).isEmpty(), kRows[row].toJson);
        EXPECT_EQ(reader.GetCell(row, 5).isEmpty(), row == 3);
    }
    EXPECT_EQ(reader.GetCell(0, 1), u""_s) << "names are the relation's own, not its template's";
    // The Anna–Bert relation was inserted with empty names and the template knows, so cell 1 stays
    // empty and the template's name shows only inside the JSON.
    EXPECT_TRUE(reader.GetCell(0, 5).contains(u"\"TemplateName\" : \"kennt\""_s));
}

TEST_F(ExchangeTest, FileEndingChoosesTheSeparatorAndTheHeaderTellsIt)
{
    FillSample(*m_db);

    const struct
    {
        const char* file;
        QChar separator;
    } kCases[] = {{"export.csv", u';'}, {"export.TXT", u'\t'}};

    for (const auto& c : kCases) {
        // An upper-case .TXT still selects tab; the first header cell names encoding and
        // separator, so a reader learns both from the bytes alone.
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(CCsvExchange(*m_db).ExportFile(PathOf(c.file)));
        const QByteArray bytes = ReadBytes(PathOf(c.file));
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
        EXPECT_TRUE(
            bytes.startsWith("\"{ \"\"Encoding\"\" : \"\"charset=utf-8\"\", \"\"Separator\"\" : \"\""));
        CCsvImport reader;
        reader.SetData(bytes);
        ASSERT_TRUE(reader.Parse());
        EXPECT_TRUE(reader.HeaderFound());
        EXPECT_EQ(reader.Separator(), c.separator);
        EXPECT_EQ(reader.MaxColumns(), 7);

        auto copy = NewStore();
        int first = -1;
        EXPECT_EQ(CCsvExchange(*copy).ImportFile(PathOf(c.file), first), CsvImportStatus::Imported);
        EXPECT_EQ(Dump(*copy), Dump(*m_db));
    }
}

TEST_F(ExchangeTest, TextsAreFoldedOntoOneLine)
{
    // Folding joins a hyphen at a line end to the next word without a space and turns other
    // breaks, tabs and indentation into one space: the name becomes "Zeilenumbruch und Tab" and
    // the description "eins zwei drei".
    const int a =
        m_db->InsertItem(-1, u"Zeilen-\numbruch\t\tund\r\n  Tab"_s, u"eins\nzwei\n  drei"_s, {}, u"A"_s, {});
    const int b = m_db->InsertItem(-1, u"b"_s, {}, {}, u"B"_s, {});
    m_db->InsertRelation(a, -1, b, -1, -1, 1, u"r"_s, {}, {}, {}, u"R"_s, {});
    const QStringList lines = Lines(ExportText(*m_db));
    // Header and one line: b is described by the relation's row, so it needs no line of its own.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(u"Zeilenumbruch und Tab;r;;b;"_s)) << lines[1].toStdString();

    auto copy = NewStore();
    ASSERT_EQ(ImportText(*copy, lines.join(u"\r\n"_s)), CsvImportStatus::Imported);
    QString description;
    ASSERT_TRUE(copy->GetItem(copy->FindItemByURI(u"A"_s), nullptr, nullptr, &description));
    EXPECT_EQ(description, u"eins zwei drei"_s);
}

// A backslash before an "n" in a text (a Windows path, a line break escaped inside a Properties
// text) must not turn into a line break that breaks the JSON of its cell.
TEST_F(ExchangeTest, BackslashesBeforeAnNSurviveTheRoundTrip)
{
    const QString link = u"C:\\new\\notes.txt"_s;
    const QString properties = u"{\n   \"note\" : \"erste\\nzweite \\\\n\"\n}"_s;
    const int a = m_db->InsertItem(-1, u"a"_s, u"\\n"_s, link, u"A"_s, properties);
    const int b = m_db->InsertItem(-1, u"b"_s, {}, {}, u"B"_s, {});
    m_db->InsertRelation(a, -1, b, -1, -1, 1, u"r"_s, {}, u"\\\\n"_s, {}, u"R"_s, {});
    const QString text = ExportText(*m_db);
    EXPECT_TRUE(text.contains(u"\\u005cn"_s));

    auto copy = NewStore();
    ASSERT_EQ(ImportText(*copy, text), CsvImportStatus::Imported);
    EXPECT_EQ(Dump(*copy), Dump(*m_db));
}

// An item whose relation leads to a missing item keeps its own line instead of vanishing.
TEST_F(ExchangeTest, ARelationToAMissingItemIsSkippedButItsItemKept)
{
    const int a = m_db->InsertItem(-1, u"a"_s, u"beschrieben"_s, {}, u"A"_s, {});
    // Key 4711 names no item, so the relation is left out and a gets a line of its own with its
    // description.
    m_db->InsertRelation(a, -1, 4711, -1, -1, 1, u"r"_s, {}, {}, {}, u"R"_s, {});
    const QStringList lines = Lines(ExportText(*m_db));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(u"a;;;;\"{ \"\"Description\"\" : \"\"beschrieben\"\""_s))
        << lines[1].toStdString();
}

TEST_F(ExchangeTest, AnExportThatCannotBeWrittenSaysSo)
{
    FillSample(*m_db);
    EXPECT_FALSE(CCsvExchange(*m_db).ExportFile(PathOf("export.kdb"))) << "not an exchange ending";
    EXPECT_FALSE(CCsvExchange(*m_db).ExportFile(PathOf("no/such/folder/export.csv")));
    EXPECT_FALSE(CCsvExchange(*m_db).ExportFile(u".csv"_s)) << "a name of four characters has no ending";

    ASSERT_TRUE(WriteBytes(PathOf("old.csv"), "alt"));
    m_db->Close();
    // On a closed store the export must fail before touching the file that is already there.
    EXPECT_FALSE(CCsvExchange(*m_db).ExportFile(PathOf("old.csv")));
    EXPECT_EQ(ReadBytes(PathOf("old.csv")), "alt") << "a failed export writes nothing";
}

namespace {

// The cells an export writes for the fixture below: no templates, descriptions or properties.
QString ItemCell(const QString& uri, const QString& description = {})
{
    // Builds an exported item cell with CSV quoting, every quote doubled inside one outer pair; a
    // description comes before URI because members run in key order.
    const QString text =
        description.isEmpty() ? QString() : u" \"\"Description\"\" : \"\"%1\"\","_s.arg(description);
    return u"\"{%1 \"\"URI\"\" : \"\"%2\"\" }\""_s.arg(text, uri);
}

QString RelationCell(const QString& uri, const QString& from, const QString& to)
{
    // SequenceFrom and SequenceTo 0 and VisibleUpToLevel 1 are the values AddRelation writes for
    // every relation.
    return u"\"{ \"\"SequenceFrom\"\" : 0, \"\"SequenceTo\"\" : 0, \"\"URI\"\" : \"\"%1\"\", \"\"URIFrom\"\" "
           u": "
           u"\"\"%2\"\", \"\"URITo\"\" : \"\"%3\"\", \"\"VisibleUpToLevel\"\" : 1 }\""_s.arg(uri, from, to);
}

void AddItem(CKnowledgeDB& db, qint64 id, const QString& name, const QString& uri,
             const QString& description = {})
{
    // Inserts through SQL with a chosen key, so keys may be negative or far apart; an ASSERT
    // failing here ends only this helper, not the test.
    Statement insert;
    ASSERT_TRUE(db.Prepare(insert, "INSERT INTO Items VALUES(?, -1, ?, ?, '', ?, '');"));
    CSQLiteDB::BindInt64(insert.get(), 1, id);
    CSQLiteDB::BindText(insert.get(), 2, name);
    CSQLiteDB::BindText(insert.get(), 3, description);
    CSQLiteDB::BindText(insert.get(), 4, uri);
    ASSERT_EQ(db.Step(insert.get()), SQLITE_DONE);
}

// `from` and `to` are SQL values, so that an end may be NULL, a fraction or a text.
void AddRelation(CKnowledgeDB& db, const char* from, const char* to, const QString& name)
{
    // from and to are pasted into the statement as written, so NULL, 1.5 or a quoted text reach
    // the column; each relation's URI is R- followed by its name.
    ASSERT_TRUE(db.Execute(
        u"INSERT INTO Relations VALUES(NULL, %1, 0, %2, 0, -1, 1, '%3', '', '', '', 'R-%3', '');"_s.arg(
            QString::fromLatin1(from), QString::fromLatin1(to), name)));
}

} // namespace

// Relations name their ends by key: the ends' names and URIs must be those of the keys, whether
// the export holds them in memory or looks them up, whatever the keys look like. Ends that are
// missing, deleted or no integer leave their relation out; only an end's first written relation
// describes it, and every item no written relation described gets its own line, in key order.
TEST_F(ExchangeTest, RelationEndsAreFoundByTheirKeysHowEverTheItemsAreHeld)
{
    // A name of 100000 characters and a description of 1 << 20 characters make single items far
    // larger than the 20-byte budget below.
    const QString bigName(100000, u'C');
    const QString bigDescription(1 << 20, u'd');
    AddItem(*m_db, -3, u"Minus"_s, u"M"_s);
    AddItem(*m_db, 1, u"Anna"_s, u"A1"_s);
    AddItem(*m_db, 2, u"Anna"_s, u"A2"_s);
    AddItem(*m_db, 3, bigName, u"C"_s);
    AddItem(*m_db, 4, u"Weg"_s, u"W"_s);
    AddItem(*m_db, 5, u"Allein"_s, u"L"_s);
    AddItem(*m_db, 900000, u"Fern"_s, u"F"_s);
    AddItem(*m_db, 900002, u"Fern2"_s, u"F2"_s, bigDescription);
    AddRelation(*m_db, "1", "2", u"r1"_s);
    AddRelation(*m_db, "2", "4", u"r2"_s);
    AddRelation(*m_db, "4", "3", u"r3"_s);
    AddRelation(*m_db, "3", "3", u"r4"_s);
    AddRelation(*m_db, "1.5", "-3", u"r5"_s);
    AddRelation(*m_db, "-3", "900000", u"r6"_s);
    // r2 and r3 touch item 4, deleted below, r5 starts at 1.5, r7 at NULL and r8 at the text x:
    // all five are left out, while r9, whose end was given as the text '2', is expected with both
    // ends A2.
    AddRelation(*m_db, "NULL", "1", u"r7"_s);
    AddRelation(*m_db, "'x'", "1", u"r8"_s);
    AddRelation(*m_db, "'2'", "2", u"r9"_s);
    ASSERT_TRUE(m_db->Execute("DELETE FROM Items WHERE ItemID=4;"));

    // r4 joins C to itself, so its from cell describes C and its to cell stays empty; r9's ends
    // were both described by r1, so both its item cells are empty; Minus, key -3, is first
    // described by r6.
    QStringList expected = {
        u"Anna;r1;;Anna;"_s + ItemCell(u"A1"_s) + u";"_s + RelationCell(u"R-r1"_s, u"A1"_s, u"A2"_s) +
            u";"_s + ItemCell(u"A2"_s),
        bigName + u";r4;;"_s + bigName + u";"_s + ItemCell(u"C"_s) + u";"_s +
            RelationCell(u"R-r4"_s, u"C"_s, u"C"_s) + u";"_s,
        u"Minus;r6;;Fern;"_s + ItemCell(u"M"_s) + u";"_s + RelationCell(u"R-r6"_s, u"M"_s, u"F"_s) + u";"_s +
            ItemCell(u"F"_s),
        u"Anna;r9;;Anna;;"_s + RelationCell(u"R-r9"_s, u"A2"_s, u"A2"_s) + u";"_s,
    };
    // Allein and Fern2 are the items no written relation described; they come last, in key order 5
    // then 900002.
    const QStringList last = {
        u"Allein;;;;"_s + ItemCell(u"L"_s) + u";;"_s,
        u"Fern2;;;;"_s + ItemCell(u"F2"_s, bigDescription) + u";;"_s,
    };

    // Few items left for their own lines are looked up one by one, many are scanned: both ways.
    for (const bool fewLeft : {false, true}) {
        SCOPED_TRACE(fewLeft ? "few items left" : "many items left");
        // The second pass adds items 6 and 7, both described by r10, so the items needing their
        // own lines stay Allein and Fern2 while the item count grows; r10 is written after r9.
        if (fewLeft) {
            AddItem(*m_db, 6, u"Sechs"_s, u"S6"_s);
            AddItem(*m_db, 7, u"Sieben"_s, u"S7"_s);
            AddRelation(*m_db, "6", "7", u"r10"_s);
            expected.append(u"Sechs;r10;;Sieben;"_s + ItemCell(u"S6"_s) + u";"_s +
                            RelationCell(u"R-r10"_s, u"S6"_s, u"S7"_s) + u";"_s + ItemCell(u"S7"_s));
        }
        const QStringList lines = expected + last;
        // All items in memory, none, and the first two.
        for (const size_t bytes : {CCsvExchange::kExportItemTextBytes, size_t(0), size_t(20)}) {
            SCOPED_TRACE(bytes);
            CCsvExchange exchange(*m_db);
            exchange.SetExportItemTextBytes(bytes);
            CCsvExport writer;
            writer.WriteHeader(u';', u"utf-8"_s);
            ASSERT_TRUE(exchange.ExportCsv(writer));
            QStringList written = Lines(writer.Text());
            ASSERT_FALSE(written.isEmpty());
            // The first line is the header written by WriteHeader.
            written.removeFirst();
            ASSERT_EQ(written.size(), lines.size());
            for (qsizetype i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(written[i], lines[i]) << "line " << i + 1;
            }
        }
    }
}

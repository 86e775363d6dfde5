// Importing exchange files: golden cases (input and the expected map, sorted by URI), the real
// files shared by the project, and files that are no exchange text at all.
#include "ExchangeFixture.h"
#include "common/IProgress.h"

#include <QDir>

using namespace Qt::StringLiterals;

// Each folder of csv/ holds input.csv and expected.txt, the dump after importing it into a new
// knowledge base. Setting TRELVANE_UPDATE_GOLDEN writes the dumps instead, for review.
TEST_F(ExchangeTest, GoldenCases)
{
    const QDir cases(OwnData(u"csv"_s));
    const QStringList names = cases.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto db = NewStore();
        int first = -1;
        ASSERT_EQ(CCsvExchange(*db).ImportFile(cases.filePath(name + u"/input.csv"_s), first),
                  CsvImportStatus::Imported);
        EXPECT_GE(first, 0);
        const QString expectedPath = cases.filePath(name + u"/expected.txt"_s);
        if (qEnvironmentVariableIsSet("TRELVANE_UPDATE_GOLDEN")) {
            WriteBytes(expectedPath, Dump(*db).toUtf8());
        }
        EXPECT_EQ(Dump(*db), QString::fromUtf8(ReadBytes(expectedPath)));
    }
}

// These files were written for other CSV readers. Read here, the widest row chooses the layout
// for the whole file: two columns relate the two names, three name the relation in the middle,
// five or more take the exchange layout, whose fifth cell is then JSON that does not count.
// The bytes of the Cyrillic file are not UTF-8 and are read as Windows-1252, the code page that
// stands in for the ANSI one, so its names arrive as Latin-1 letters.
TEST_F(ExchangeTest, SharedFilesImportAsMaps)
{
    const struct
    {
        const char* file;
        int items;
        int relations;
        QString someItem;
    } kCases[] = {
        {"csv-spectrum/comma_in_quotes.csv", 4, 2, u"Anytown, WW"_s},
        {"csv-spectrum/escaped_quotes.csv", 6, 3, u"ha \"ha\" ha"_s},
        {"csv-spectrum/json.csv", 4, 2, u"{\"type\": \"Point\", \"coordinates\": [102.0, 0.5]}"_s},
        {"csv-spectrum/newlines.csv", 8, 4, u"Once upon \na time"_s},
        {"csv-spectrum/newlines_crlf.csv", 8, 4, u"Once upon \na time"_s}, // stored with LF ends
        {"csv-spectrum/quotes_and_newlines.csv", 6, 3, u"ha \n\"ha\" \nha"_s},
        {"csv-spectrum/simple.csv", 4, 2, u"c"_s},
        {"csv-spectrum/utf8.csv", 6, 3, u"\u02a4"_s},
        {"cyrillic_cp1251.csv", 6, 3, u"\u00cc\u00e0\u00f0\u00e8\u00ff"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        auto db = NewStore();
        int first = -1;
        ASSERT_EQ(CCsvExchange(*db).ImportFile(SharedCsv(c.file), first), CsvImportStatus::Imported);
        EXPECT_EQ(Count(*db, "Items"), c.items);
        EXPECT_EQ(Count(*db, "Relations"), c.relations);
        EXPECT_GE(db->FindItemByURI(c.someItem), 0);
    }
}

TEST_F(ExchangeTest, FilesThatAreNoExchangeText)
{
    const struct
    {
        const char* name;
        QString path;
        CsvImportStatus status;
    } kCases[] = {
        {"missing file", PathOf("missing.csv"), CsvImportStatus::CannotRead},
        {"a folder", m_dir.path(), CsvImportStatus::CannotRead},
        {"a zero byte: binary, not text", OwnData(u"data/zero_byte.csv"_s), CsvImportStatus::NotText},
        {"empty", OwnData(u"data/empty.csv"_s), CsvImportStatus::NoRows},
        {"only line breaks", OwnData(u"data/only_line_breaks.csv"_s), CsvImportStatus::NoRows},
        {"a knowledge base file", PathOf("a.kdb"), CsvImportStatus::NotText},
    };

    {
        CKnowledgeDB file;
        ASSERT_TRUE(file.Open(PathOf("a.kdb"), true));
    }
    ASSERT_EQ(ImportText(u"vorher\n"_s), CsvImportStatus::Imported);
    const QString before = Dump(*m_db);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        int first = -1;
        const CsvImportStatus status = CCsvExchange(*m_db).ImportFile(c.path, first);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Succeeded(status), c.status == CsvImportStatus::NoRows);
        EXPECT_EQ(first, -1);
        EXPECT_EQ(Dump(*m_db), before);
    }
}

namespace {

int CacheSize(CKnowledgeDB& db)
{
    Statement query;
    if (!db.Prepare(query, "PRAGMA cache_size;") || db.Step(query.get()) != SQLITE_ROW) {
        return 0;
    }
    return sqlite3_column_int(query.get(), 0);
}

// Notes the page cache setting the import runs with.
class CCacheWatchingProgress : public IProgress
{
public:
    explicit CCacheWatchingProgress(CKnowledgeDB& db)
        : m_db(db)
    {
    }

    void BeginProgress(const QString&, qint64) override { seen = CacheSize(m_db); }

    void SetProgress(qint64) override { seen = CacheSize(m_db); }

    void SetProgressText(const QString&) override {}

    void EndProgress() override {}

    bool AbortRequested() override { return false; }

    int seen = 0;

private:
    CKnowledgeDB& m_db;
};

} // namespace

// A file import into a knowledge base file runs with a smaller page cache and gives the connection
// its own setting back, also when the import fails; in memory the cache is the database and stays.
TEST_F(ExchangeTest, FileImportShrinksThePageCacheOfAFileOnlyForItsDuration)
{
    const QString csv = PathOf("rows.csv");
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("A;r;B\nB;r;C\nDarf nicht;r;A\n");
    }
    CKnowledgeDB onDisk;
    onDisk.SetLoginName(u"test"_s);
    ASSERT_TRUE(onDisk.Open(PathOf("cache.kdb"), true));
    const int own = CacheSize(onDisk);
    ASSERT_LT(own, -16384);

    CCacheWatchingProgress progress(onDisk);
    int first = -1;
    ASSERT_EQ(CCsvExchange(onDisk, &progress).ImportFile(csv, first), CsvImportStatus::Imported);
    EXPECT_EQ(progress.seen, -16384);
    EXPECT_EQ(CacheSize(onDisk), own);

    ASSERT_TRUE(onDisk.Execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON Items WHEN new.Name='Darf nicht' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    ASSERT_TRUE(onDisk.Execute("DELETE FROM Items WHERE Name='Darf nicht';"));
    progress.seen = 0;
    EXPECT_FALSE(Succeeded(CCsvExchange(onDisk, &progress).ImportFile(csv, first)));
    EXPECT_EQ(progress.seen, -16384);
    EXPECT_EQ(CacheSize(onDisk), own);

    // The export holds the cache as small for its duration and gives it back as well.
    ASSERT_TRUE(CCsvExchange(onDisk).ExportFile(PathOf("out.csv")));
    EXPECT_EQ(CacheSize(onDisk), own);

    const int inMemory = CacheSize(*m_db);
    CCacheWatchingProgress memoryProgress(*m_db);
    ASSERT_EQ(CCsvExchange(*m_db, &memoryProgress).ImportFile(csv, first), CsvImportStatus::Imported);
    EXPECT_EQ(memoryProgress.seen, inMemory);
    EXPECT_EQ(CacheSize(*m_db), inMemory);
}

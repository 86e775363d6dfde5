// Files of many chunks, which the parse hands to the writing thread in batches: nothing may be
// lost, repeated or reordered between the threads, progress and aborts belong to the caller's
// thread, and a failure late in the file undoes everything.
#include "RdfFixture.h"
#include "common/IProgress.h"

#include <algorithm>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Enough for a dozen chunks of the parse, more than the batches that may wait for the writer.
constexpr int kResources = 8000;
constexpr int kClasses = 10;

QByteArray Uri(int i) { return "http://example.org/r/R" + QByteArray::number(i); }

// Each resource names its class, the one before it and one far away (half of them forward, so
// that those items are made as targets, in an earlier batch, and named by a later one).
QByteArray Resource(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "<rdf:Description rdf:about=\"" + Uri(i) + "\">\n<rdf:type rdf:resource=\"http://example.org/s#C" +
           QByteArray::number(i % kClasses) + "\"/>\n<rdfs:label>Resource number " + n +
           "</rdfs:label>\n<rdfs:comment>Generated resource " + n +
           ", with a comment that makes the file a few megabytes long.</rdfs:comment>\n"
           "<ex:relatedTo rdf:resource=\"" +
           Uri(i > 0 ? i - 1 : kResources - 1) + "\"/>\n<ex:partOf rdf:resource=\"" +
           Uri(static_cast<int>((i * 7919LL) % kResources)) + "\"/>\n</rdf:Description>\n";
}

QByteArray Resources(int count)
{
    QByteArray body =
        "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
        "xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" xmlns:ex=\"http://example.org/t#\">\n";
    for (int i = 0; i < count; ++i) {
        body += Resource(i);
    }
    return body;
}

QByteArray Large() { return Resources(kResources) + "</rdf:RDF>\n"; }

// Notes every call and the thread it came on; asks to stop at the `abortAt`-th question.
class CNotingProgress : public IProgress
{
public:
    explicit CNotingProgress(int abortAt = -1)
        : m_abortAt(abortAt)
    {
    }

    void BeginProgress(const QString&, qint64 total) override
    {
        Note();
        ++begun;
        this->total = total;
    }

    void SetProgress(qint64 position) override
    {
        Note();
        positions.push_back(position);
    }

    void SetProgressText(const QString&) override { Note(); }

    void EndProgress() override
    {
        Note();
        ++ended;
    }

    bool AbortRequested() override
    {
        Note();
        return ++m_questions == m_abortAt;
    }

    std::vector<qint64> positions;
    qint64 total = -1;
    int begun = 0;
    int ended = 0;
    bool elsewhere = false;

private:
    void Note() { elsewhere = elsewhere || std::this_thread::get_id() != m_thread; }

    std::thread::id m_thread = std::this_thread::get_id();
    int m_abortAt;
    int m_questions = 0;
};

} // namespace

TEST_F(MarkupTest, ManyChunksImportCompletelyWithProgressOnTheCallersThread)
{
    const QByteArray bytes = Large();
    const QString path = PathOf("large.rdf");
    ASSERT_TRUE(WriteBytes(path, bytes));
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "bytes");
        m_db = NewStore();
        CNotingProgress progress;
        CRDFParser parser(*m_db, &progress);
        int first = -1;
        int second = 0;
        const bool ok =
            fromFile ? parser.ImportRdf(path, first, second) : parser.ImportRdfData(bytes, first, second);
        ASSERT_TRUE(ok) << parser.ErrorMessage().toStdString();
        EXPECT_EQ(first, m_db->FindItemByURI(QString::fromLatin1(Uri(0))));
        EXPECT_EQ(Count("Items"), kResources + kClasses);
        EXPECT_EQ(Count("Relations"), 3 * kResources);
        // Items made as targets in one batch and named in a later one carry their own texts.
        EXPECT_EQ(QueryText(*m_db, "SELECT COUNT(*) FROM Items WHERE Name LIKE 'Resource number %' AND "
                                   "Description LIKE 'Generated resource %';"),
                  QString::number(kResources));
        EXPECT_FALSE(progress.elsewhere);
        EXPECT_EQ(progress.begun, fromFile ? 1 : 0);
        EXPECT_EQ(progress.ended, progress.begun);
        if (fromFile) {
            EXPECT_EQ(progress.total, bytes.size());
        }
        ASSERT_GT(progress.positions.size(), size_t(8));
        EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
        EXPECT_EQ(progress.positions.back(), bytes.size());
    }
}

TEST_F(MarkupTest, AbortInTheMiddleOfAManyChunkFileWritesNothing)
{
    const QByteArray bytes = Large();
    const QString path = PathOf("large.rdf");
    ASSERT_TRUE(WriteBytes(path, bytes));
    ASSERT_TRUE(ImportBytes(*m_db, Resources(3) + "</rdf:RDF>").ok);
    const QString before = Dump(*m_db);
    CNotingProgress progress(3);
    CRDFParser parser(*m_db, &progress);
    int first = 0;
    int second = 0;
    EXPECT_FALSE(parser.ImportRdf(path, first, second));
    EXPECT_TRUE(parser.Aborted());
    EXPECT_TRUE(parser.ErrorMessage().isEmpty());
    EXPECT_EQ(first, -1);
    EXPECT_FALSE(progress.elsewhere);
    EXPECT_EQ(progress.positions.size(), size_t(3));
    EXPECT_EQ(progress.ended, 1);
    EXPECT_EQ(Dump(*m_db), before);
    EXPECT_EQ(m_db->TransactionDepth(), 0);
}

TEST_F(MarkupTest, ErrorLateInAManyChunkFileUndoesEverything)
{
    const QByteArray good = Resources(kResources);
    const int line = static_cast<int>(good.count('\n')) + 1;
    ASSERT_TRUE(ImportBytes(*m_db, Resources(3) + "</rdf:RDF>").ok);
    const QString before = Dump(*m_db);
    const ImportResult result =
        ImportText("late.rdf", good + "<rdf:Description rdf:about=\"http://example.org/x\"></rdf:Descr>\n");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.firstItemId, -1);
    EXPECT_EQ(
        result.error,
        u"Die Datei \u201elate.rdf\u201c konnte nicht gelesen werden: mismatched tag (Zeile %1, Spalte 53)."_s
            .arg(line));
    EXPECT_EQ(Dump(*m_db), before);
    EXPECT_EQ(m_db->TransactionDepth(), 0);
}

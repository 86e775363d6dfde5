// RDF/XML import of 100,000 generated resources (about 52 MB), in memory as a new imported
// knowledge base lives until it is saved, and into a file. Beside it the floors: expat with empty
// handlers on the same file (the least any reader must do), the reader's own SAX pass that builds
// the element records without writing anything, and the same rows inserted with bare statements. Peak memory:
// "peak_MB" is this benchmark's own high-water mark (the kernel's mark is reset before it runs), "maxrss_MB"
// the process's (getrusage).
#include "bench/ProcessMemory.h"
#include "import/rdf/CRDFParser.h"
#include "store/CKnowledgeDB.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <expat.h>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <time.h>

using namespace Qt::StringLiterals;

namespace {

// RDF_BENCH_RESOURCES makes the file smaller, for a run under callgrind.
const int kResources = [] {
    const int wanted = qEnvironmentVariableIntValue("RDF_BENCH_RESOURCES");
    return wanted > 0 ? wanted : 100000;
}();
constexpr int kClasses = 100;

QByteArray Uri(int i)
{
    return "http://bench.example.org/resource/R" + QByteArray::number(i).rightJustified(6, '0');
}

// A label, a comment, a literal and three references: to one of a few classes, to the previous
// resource, and to one far away (half of them forward, so that target items are made before the
// resource that later names them).
QByteArray Resource(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "  <rdf:Description rdf:about=\"" + Uri(i) +
           "\">\n"
           "    <rdf:type rdf:resource=\"http://bench.example.org/schema#ResourceClass" +
           QByteArray::number(i % kClasses) +
           "\"/>\n"
           "    <rdfs:label>Resource number " +
           n +
           "</rdfs:label>\n"
           "    <rdfs:comment>Generated resource " +
           n +
           " for the import benchmark, with a comment of moderate length &amp; an entity.</rdfs:comment>\n"
           "    <ex:relatedTo rdf:resource=\"" +
           Uri(i > 0 ? i - 1 : kResources - 1) +
           "\"/>\n"
           "    <ex:partOf rdf:resource=\"" +
           Uri(static_cast<int>((i * 7919LL) % kResources)) +
           "\"/>\n"
           "    <ex:value>" +
           n +
           "</ex:value>\n"
           "  </rdf:Description>\n";
}

struct Generated
{
    QTemporaryDir dir;
    QString path;
    qint64 bytes = 0;
};

const Generated& File()
{
    static Generated generated = [] {
        Generated g;
        g.path = g.dir.filePath(u"bench.rdf"_s);
        QFile file(g.path);
        file.open(QIODevice::WriteOnly);
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
                   "         xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\"\n"
                   "         xmlns:ex=\"http://bench.example.org/terms#\">\n");
        for (int i = 0; i < kResources; ++i) {
            file.write(Resource(i));
        }
        file.write("</rdf:RDF>\n");
        g.bytes = file.size();
        return g;
    }();
    return generated;
}

void Report(benchmark::State& state, double rows)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(benchmem::PeakKiB()) / 1024.0;
    state.counters["maxrss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["file_MB"] = static_cast<double>(File().bytes) / (1024.0 * 1024.0);
    state.counters["resources_per_s"] =
        benchmark::Counter(static_cast<double>(kResources) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    if (rows > 0) {
        state.counters["rows_per_s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
    }
}

void XMLCALL EmptyStart(void*, const XML_Char*, const XML_Char**) {}

void XMLCALL EmptyEnd(void*, const XML_Char*) {}

void XMLCALL EmptyCharacters(void*, const XML_Char*, int) {}

// Floor: expat reading the file with namespaces on and handlers that do nothing.
void BM_FloorExpatEmptyHandlers(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(File().path);
    benchmem::ResetPeak();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
        XML_SetElementHandler(parser, &EmptyStart, &EmptyEnd);
        XML_SetCharacterDataHandler(parser, &EmptyCharacters);
        FILE* in = std::fopen(path.constData(), "rb");
        for (bool last = false; !last;) {
            void* buffer = XML_GetBuffer(parser, 256 * 1024);
            const size_t read = std::fread(buffer, 1, size_t(256) * 1024, in);
            last = read == 0;
            XML_ParseBuffer(parser, static_cast<int>(read), last);
        }
        std::fclose(in);
        XML_ParserFree(parser);
    }
    Report(state, 0);
}

BENCHMARK(BM_FloorExpatEmptyHandlers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader's own records without the store: what parsing costs before any row is written.
class CRecordsOnly : public CRecordingHandler<CStackItem>
{
public:
    CRecordsOnly()
        : CRecordingHandler<CStackItem>(nullptr)
    {
    }

private:
    void Process(CStackItem& record) override { benchmark::DoNotOptimize(record.local.data()); }
};

void BM_SaxPassRecordsOnly(benchmark::State& state)
{
    benchmem::ResetPeak();
    for (auto _ : state) {
        CRecordsOnly reader;
        benchmark::DoNotOptimize(reader.ParseFile(File().path));
    }
    Report(state, 0);
}

BENCHMARK(BM_SaxPassRecordsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor of the store side: the same 100,100 items and 300,000 relations with one prepared insert
// per table in one transaction, the undo triggers included, into a new in-memory knowledge base.
void BM_FloorInsertRows(benchmark::State& state)
{
    benchmem::ResetPeak();
    double rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(u":memory:"_s, true);
        state.ResumeTiming();
        db.BeginTransaction();
        Statement item;
        Statement relation;
        db.Prepare(item, "INSERT INTO Items VALUES(NULL, -1, ?, ?, '', ?, '');");
        db.Prepare(relation,
                   "INSERT INTO Relations VALUES(NULL, ?, ?, ?, 999999999, -1, 999999999, ?, '', '', '', "
                   "?, '{\"puri\" : \"http://bench.example.org/terms#partOf\"}');");
        for (int i = 0; i < kResources + kClasses; ++i) {
            CSQLiteDB::BindText(item.get(), 1, u"Resource number %1"_s.arg(i));
            CSQLiteDB::BindText(item.get(), 2, u"Generated resource %1 for the import benchmark"_s.arg(i));
            CSQLiteDB::BindText(item.get(), 3, QString::fromLatin1(Uri(i)));
            db.Step(item.get());
            sqlite3_reset(item.get());
        }
        for (int i = 0; i < 3 * kResources; ++i) {
            CSQLiteDB::BindInt(relation.get(), 1, 1 + i / 3);
            CSQLiteDB::BindInt(relation.get(), 2, i % 3);
            CSQLiteDB::BindInt(relation.get(), 3, 1 + static_cast<int>((i * 7919LL) % kResources));
            CSQLiteDB::BindText(relation.get(), 4, u"part Of"_s);
            CSQLiteDB::BindText(relation.get(), 5, CreateGuidString());
            db.Step(relation.get());
            sqlite3_reset(relation.get());
        }
        db.CommitTransaction();
        rows += kResources + kClasses + 3 * kResources;
    }
    Report(state, rows);
}

BENCHMARK(BM_FloorInsertRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The least the store must do for this file: the same rows as the floor above and the three search
// rows of each resource, one bare prepared insert per table, the triggers off (as in a bulk run),
// into a new knowledge base file, committed.
void BM_FloorInsertRowsUntriggered(benchmark::State& state)
{
    QTemporaryDir dir;
    benchmem::ResetPeak();
    double rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(dir.filePath(u"floor.kdb"_s), true);
        int triggers = -1;
        sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &triggers);
        state.ResumeTiming();
        db.BeginTransaction();
        Statement item;
        Statement search;
        Statement relation;
        db.Prepare(item, "INSERT INTO Items VALUES(NULL, -1, ?, ?, '', ?, '');");
        db.Prepare(search, "INSERT INTO SearchText VALUES(?, ?, ?);");
        db.Prepare(relation,
                   "INSERT INTO Relations VALUES(NULL, ?, ?, ?, 999999999, -1, 999999999, ?, '', '', '', "
                   "?, '{\"puri\" : \"http://bench.example.org/terms#partOf\"}');");
        for (int i = 0; i < kResources + kClasses; ++i) {
            const QString name = u"Resource number %1"_s.arg(i);
            CSQLiteDB::BindText(item.get(), 1, name);
            CSQLiteDB::BindText(item.get(), 2, u"Generated resource %1 for the import benchmark"_s.arg(i));
            CSQLiteDB::BindText(item.get(), 3, QString::fromLatin1(Uri(i)));
            db.Step(item.get());
            sqlite3_reset(item.get());
            const QString lower = name.toLower();
            for (const qsizetype start : {qsizetype(0), qsizetype(9), qsizetype(16)}) {
                CSQLiteDB::BindInt(search.get(), 1, i + 1);
                CSQLiteDB::BindInt(search.get(), 2, static_cast<int>(start));
                CSQLiteDB::BindText(search.get(), 3, lower.mid(start, start == 0 ? -1 : 20));
                db.Step(search.get());
                sqlite3_reset(search.get());
            }
        }
        for (int i = 0; i < 3 * kResources; ++i) {
            CSQLiteDB::BindInt(relation.get(), 1, 1 + i / 3);
            CSQLiteDB::BindInt(relation.get(), 2, i % 3);
            CSQLiteDB::BindInt(relation.get(), 3, 1 + static_cast<int>((i * 7919LL) % kResources));
            CSQLiteDB::BindText(relation.get(), 4, u"part Of"_s);
            // Keys in order, as a bulk job's GUIDs are.
            CSQLiteDB::BindText(relation.get(), 5,
                                u"00000000-0000-4000-8000-%1"_s.arg(i, 12, 16, QChar(u'0')));
            db.Step(relation.get());
            sqlite3_reset(relation.get());
        }
        db.CommitTransaction();
        rows += 4 * (kResources + kClasses) + 3 * kResources;
    }
    Report(state, rows);
}

BENCHMARK(BM_FloorInsertRowsUntriggered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The peer: rapper (raptor2-utils) counting the triples of the same file, a parse without any
// store, run as a process. Its CPU time is the counter "peer_cpu_s" (the children's rusage).
void BM_PeerRapperCount(benchmark::State& state)
{
    const QString path = File().path;
    // The children's rusage adds up over the process's life: only this run's share is the peer's.
    const auto childSeconds = [] {
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        return seconds(children.ru_utime) + seconds(children.ru_stime);
    };
    const double before = childSeconds();
    for (auto _ : state) {
        QProcess rapper;
        rapper.setStandardOutputFile(QProcess::nullDevice());
        rapper.setStandardErrorFile(QProcess::nullDevice());
        rapper.start(u"rapper"_s, {u"-c"_s, u"-i"_s, u"rdfxml"_s, path});
        if (!rapper.waitForFinished(-1) || rapper.exitStatus() != QProcess::NormalExit ||
            rapper.exitCode() != 0) {
            state.SkipWithError("rapper did not run (package raptor2-utils)");
            break;
        }
    }
    state.counters["peer_cpu_s"] =
        benchmark::Counter((childSeconds() - before) / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_PeerRapperCount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One import into a new knowledge base at `path`; false when it failed. `bulk` off journals every
// row through the undo triggers, as the import did before its new rows were logged in runs.
bool ImportOnce(benchmark::State& state, const QString& path, double& rows, bool bulk = true)
{
    state.PauseTiming();
    // The generated file is made once per process, outside the timing.
    const QString& input = File().path;
    auto db = std::make_unique<CKnowledgeDB>();
    db->SetLoginName(u"bench"_s);
    db->Open(path, true);
    db->SetBulkInsertsAllowed(bulk);
    state.ResumeTiming();
    int first = -1;
    int second = -1;
    const double writerBefore = ThreadCpuSeconds();
    const bool imported = CRDFParser(*db).ImportRdf(input, first, second);
    // The writing thread alone: on idle cores, the import's wall time cannot fall below it.
    state.counters["writer_cpu_s"] = ThreadCpuSeconds() - writerBefore;
    state.PauseTiming();
    const int items = db->CountRows("Items");
    const int relations = db->CountRows("Relations");
    rows += items + relations;
    state.counters["items"] = items;
    state.counters["relations"] = relations;
    db.reset();
    state.ResumeTiming();
    return imported;
}

// A new knowledge base built by an import lives in memory until it is saved.
void BM_ImportRdfInMemory(benchmark::State& state)
{
    benchmem::ResetPeak();
    double rows = 0;
    for (auto _ : state) {
        if (!ImportOnce(state, u":memory:"_s, rows)) {
            state.SkipWithError("import failed");
            break;
        }
    }
    Report(state, rows);
}

BENCHMARK(BM_ImportRdfInMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// Importing into a knowledge base file that is open: memory stays with SQLite's page cache. The
// parse runs on a thread of its own, so CPU time is the process's, both threads together.
void BM_ImportRdfIntoFile(benchmark::State& state)
{
    QTemporaryDir dir;
    benchmem::ResetPeak();
    double rows = 0;
    for (auto _ : state) {
        if (!ImportOnce(state, dir.filePath(u"bench.kdb"_s), rows)) {
            state.SkipWithError("import failed");
            break;
        }
    }
    Report(state, rows);
}

BENCHMARK(BM_ImportRdfIntoFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

void BM_ImportRdfIntoFileRowByRow(benchmark::State& state)
{
    QTemporaryDir dir;
    benchmem::ResetPeak();
    double rows = 0;
    for (auto _ : state) {
        if (!ImportOnce(state, dir.filePath(u"bench.kdb"_s), rows, false)) {
            state.SkipWithError("import failed");
            break;
        }
    }
    Report(state, rows);
}

BENCHMARK(BM_ImportRdfIntoFileRowByRow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

} // namespace

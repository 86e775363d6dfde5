// Import and export of CSV exchange files: 10,000 and 100,000 relations between half as many
// items, each item and relation with its JSON cell as an export writes it. Beside them the floor:
// the same rows inserted with two prepared statements into the knowledge base schema, in one
// transaction, with nothing else done.
#include "bench/ProcessMemory.h"
#include "import/csv/CCsvExchange.h"
#include "store/CKnowledgeDB.h"
#include "text/CCsvExport.h"
#include "text/CCsvImport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <map>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The same pseudo-random pairs on every run.
quint32 NextRandom(quint32& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// A knowledge base of `relations` relations between relations / 2 items, written with plain
// statements so that building it costs little; then exported once.
QByteArray ExchangeText(int relations)
{
    static std::map<int, QByteArray> texts;
    if (auto known = texts.find(relations); known != texts.end()) {
        return known->second;
    }
    CKnowledgeDB db;
    db.SetLoginName(u"bench"_s);
    db.Open(u":memory:"_s, true);
    db.BeginTransaction();
    const int items = relations / 2;
    Statement item;
    db.Prepare(item, "INSERT INTO Items VALUES(NULL, -1, ?, ?, '', ?, '{\n   \"cru\" : 1\n}');");
    for (int i = 0; i < items; ++i) {
        CSQLiteDB::BindText(item.get(), 1, u"Element %1"_s.arg(i));
        CSQLiteDB::BindText(item.get(), 2, u"Beschreibung von Element %1"_s.arg(i));
        CSQLiteDB::BindText(item.get(), 3, CreateGuidString());
        db.Step(item.get());
        sqlite3_reset(item.get());
    }
    Statement relation;
    db.Prepare(relation,
               "INSERT INTO Relations VALUES(NULL, ?, 10, ?, 20, -1, 999999999, ?, '', '', '', ?, '');");
    quint32 state = 42;
    for (int r = 0; r < relations; ++r) {
        CSQLiteDB::BindInt(relation.get(), 1, 1 + int(NextRandom(state) % quint32(items)));
        CSQLiteDB::BindInt(relation.get(), 2, 1 + int(NextRandom(state) % quint32(items)));
        CSQLiteDB::BindText(relation.get(), 3, u"kennt"_s);
        CSQLiteDB::BindText(relation.get(), 4, CreateGuidString());
        db.Step(relation.get());
        sqlite3_reset(relation.get());
    }
    db.CommitTransaction();
    CCsvExport writer;
    writer.WriteHeader(u';', u"utf-8"_s);
    CCsvExchange(db).ExportCsv(writer);
    return texts.emplace(relations, writer.ToUtf8()).first->second;
}

void BM_ImportCsvIntoMemory(benchmark::State& state)
{
    const int relations = int(state.range(0));
    const QByteArray bytes = ExchangeText(relations);
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(u":memory:"_s, true);
        CCsvImport reader;
        reader.SetData(bytes);
        reader.Parse();
        int first = -1;
        db.BeginTransaction();
        benchmark::DoNotOptimize(CCsvExchange(db).ImportCsv(reader, first));
        db.CommitTransaction();
    }
    state.counters["relations/s"] =
        benchmark::Counter(double(relations), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void BM_ImportCsvIntoFile(benchmark::State& state)
{
    const int relations = int(state.range(0));
    const QByteArray bytes = ExchangeText(relations);
    QTemporaryDir dir;
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(dir.filePath(u"import.kdb"_s), true);
        CCsvImport reader;
        reader.SetData(bytes);
        reader.Parse();
        int first = -1;
        db.BeginTransaction();
        benchmark::DoNotOptimize(CCsvExchange(db).ImportCsv(reader, first));
        db.CommitTransaction();
    }
    state.counters["relations/s"] =
        benchmark::Counter(double(relations), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseOnly(benchmark::State& state)
{
    const QByteArray bytes = ExchangeText(int(state.range(0)));
    for (auto _ : state) {
        CCsvImport reader;
        reader.SetData(bytes);
        benchmark::DoNotOptimize(reader.Parse());
    }
    state.counters["relations/s"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExportCsv(benchmark::State& state)
{
    const int relations = int(state.range(0));
    CKnowledgeDB db;
    db.SetLoginName(u"bench"_s);
    db.Open(u":memory:"_s, true);
    CCsvImport reader;
    reader.SetData(ExchangeText(relations));
    reader.Parse();
    int first = -1;
    CCsvExchange(db).ImportCsv(reader, first);
    for (auto _ : state) {
        CCsvExport writer;
        writer.WriteHeader(u';', u"utf-8"_s);
        CCsvExchange(db).ExportCsv(writer);
        benchmark::DoNotOptimize(writer.ToUtf8());
    }
    state.counters["relations/s"] =
        benchmark::Counter(double(relations), benchmark::Counter::kIsIterationInvariantRate);
}

// The exchange file of `relations` relations on disk, made once per process and not kept in
// memory, so that a job's peak is its own.
QString ExchangeFile(int relations)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(u"exchange-%1.csv"_s.arg(relations));
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(ExchangeText(relations));
    }
    return path;
}

void SetPeakCounters(benchmark::State& state, long baselineKiB)
{
    state.counters["peak_MB"] = double(benchmem::PeakKiB()) / 1024.0;
    state.counters["peak_growth_MB"] = double(benchmem::PeakKiB() - baselineKiB) / 1024.0;
}

// The whole path of a file import as the program takes it (read, decode and split a block at a
// time, three passes), into a new .kdb file in one transaction. Run alone in its process for the
// peak: --benchmark_filter=BM_ImportCsvFile/
void BM_ImportCsvFile(benchmark::State& state)
{
    const int relations = int(state.range(0));
    const QString path = ExchangeFile(relations);
    QTemporaryDir dir;
    const long baseline = benchmem::ResidentKiB();
    benchmem::ResetPeak();
    int run = 0;
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(dir.filePath(u"import%1.kdb"_s.arg(run++)), true);
        int first = -1;
        db.BeginTransaction();
        benchmark::DoNotOptimize(CCsvExchange(db).ImportFile(path, first));
        db.CommitTransaction();
    }
    SetPeakCounters(state, baseline);
    state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
}

// A knowledge base file holding the generated exchange file of that many relations.
void MakeExchangeKnowledgeBase(const QString& kdb, int relations)
{
    CKnowledgeDB db;
    db.SetLoginName(u"bench"_s);
    db.Open(kdb, true);
    int first = -1;
    db.BeginTransaction();
    CCsvExchange(db).ImportFile(ExchangeFile(relations), first);
    db.CommitTransaction();
}

// The export of that knowledge base to a file as the program writes it (a few rows at a time).
void BM_ExportCsvFile(benchmark::State& state)
{
    const int relations = int(state.range(0));
    QTemporaryDir dir;
    const QString kdb = dir.filePath(u"export.kdb"_s);
    MakeExchangeKnowledgeBase(kdb, relations);
    CKnowledgeDB db;
    db.SetLoginName(u"bench"_s);
    db.Open(kdb, false);
    const long baseline = benchmem::ResidentKiB();
    benchmem::ResetPeak();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CCsvExchange(db).ExportFile(dir.filePath(u"out.csv"_s)));
    }
    SetPeakCounters(state, baseline);
    state.counters["file_MB"] = double(QFile(dir.filePath(u"out.csv"_s)).size()) / 1e6;
    if (qEnvironmentVariableIsSet("TRELVANE_BENCH_KEEP_KDB")) {
        QFile::copy(kdb, qEnvironmentVariable("TRELVANE_BENCH_KEEP_KDB"));
    }
}

// Floor of the export: the sqlite3 program dumping both tables as CSV into a file, as a child
// process (its own peak is not ours; it is reported by /usr/bin/time in bench/README.md).
void BM_FloorSqliteCsvDump(benchmark::State& state)
{
    const int relations = int(state.range(0));
    QTemporaryDir dir;
    const QString kdb = dir.filePath(u"dump.kdb"_s);
    MakeExchangeKnowledgeBase(kdb, relations);
    for (auto _ : state) {
        QProcess sqlite;
        sqlite.setStandardOutputFile(dir.filePath(u"dump.csv"_s));
        sqlite.start(u"sqlite3"_s, {u"-csv"_s, kdb, u"SELECT * FROM Items; SELECT * FROM Relations;"_s});
        sqlite.waitForFinished(-1);
    }
    state.counters["file_MB"] = double(QFile(dir.filePath(u"dump.csv"_s)).size()) / 1e6;
}

// The same import journalled row by row by the undo triggers, as before new rows were logged in
// runs of keys.
void BM_ImportCsvFileRowByRow(benchmark::State& state)
{
    const int relations = int(state.range(0));
    const QString path = ExchangeFile(relations);
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(dir.filePath(u"import%1.kdb"_s.arg(run++)), true);
        db.SetBulkInsertsAllowed(false);
        int first = -1;
        db.BeginTransaction();
        benchmark::DoNotOptimize(CCsvExchange(db).ImportFile(path, first));
        db.CommitTransaction();
    }
}

// Floor of the import: the sqlite3 program's ".import" of the same rows (both tables, every
// column as the import stores them, dumped from an imported knowledge base) into a new file of the
// knowledge base's schema, with its indexes and undo triggers firing, at SQLite's default
// settings. Run as a child process; the new file is made outside the timing.
void BM_FloorSqliteImport(benchmark::State& state)
{
    const int relations = int(state.range(0));
    QTemporaryDir dir;
    const QString kdb = dir.filePath(u"source.kdb"_s);
    MakeExchangeKnowledgeBase(kdb, relations);
    for (const char* table : {"Items", "Relations"}) {
        QProcess dump;
        dump.setStandardOutputFile(dir.filePath(QString::fromLatin1(table) + u".csv"_s));
        dump.start(u"sqlite3"_s, {u"-csv"_s, kdb, u"SELECT * FROM %1;"_s.arg(QString::fromLatin1(table))});
        dump.waitForFinished(-1);
    }
    const auto childSeconds = [] {
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        return double(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
               double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
    };
    const double before = childSeconds();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = dir.filePath(u"floor%1.kdb"_s.arg(run++));
        {
            CKnowledgeDB db;
            db.SetLoginName(u"bench"_s);
            db.Open(target, true);
        }
        state.ResumeTiming();
        QProcess sqlite;
        sqlite.setStandardOutputFile(QProcess::nullDevice());
        sqlite.start(u"sqlite3"_s,
                     {target, u".mode csv"_s, u".import %1 Items"_s.arg(dir.filePath(u"Items.csv"_s)),
                      u".import %1 Relations"_s.arg(dir.filePath(u"Relations.csv"_s))});
        if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0) {
            state.SkipWithError("sqlite3 .import failed");
            break;
        }
    }
    // The child's CPU time, comparable with the CPU column of the imports.
    state.counters["floor_cpu_s"] = childSeconds() - before;
}

// Floor: the rows alone, one prepared insert per table, undo triggers included.
void BM_FloorInsertRows(benchmark::State& state)
{
    const int relations = int(state.range(0));
    const int items = relations / 2;
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(u":memory:"_s, true);
        db.BeginTransaction();
        Statement item;
        db.Prepare(item, "INSERT INTO Items VALUES(NULL, -1, ?, '', '', ?, '');");
        for (int i = 0; i < items; ++i) {
            CSQLiteDB::BindText(item.get(), 1, u"Element %1"_s.arg(i));
            CSQLiteDB::BindText(item.get(), 2, u"URI %1"_s.arg(i));
            db.Step(item.get());
            sqlite3_reset(item.get());
        }
        Statement relation;
        db.Prepare(relation,
                   "INSERT INTO Relations VALUES(NULL, ?, 10, ?, 20, -1, 999999999, 'kennt', '', '', '', "
                   "?, '');");
        for (int r = 0; r < relations; ++r) {
            CSQLiteDB::BindInt(relation.get(), 1, 1 + r % items);
            CSQLiteDB::BindInt(relation.get(), 2, 1 + (r * 7) % items);
            CSQLiteDB::BindText(relation.get(), 3, u"R %1"_s.arg(r));
            db.Step(relation.get());
            sqlite3_reset(relation.get());
        }
        db.CommitTransaction();
    }
    state.counters["relations/s"] =
        benchmark::Counter(double(relations), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_ImportCsvIntoMemory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCsvIntoFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorInsertRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCsvFile)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportCsvFile)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FloorSqliteCsvDump)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportCsvFileRowByRow)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FloorSqliteImport)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Creating a knowledge base, and opening one of 100,000 items (user lookup, counter, no upgrade),
// beside the floor: a bare sqlite3_open_v2 with one read of the same file.
#include "store/CKnowledgeDB.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kItems = 100000;

// Builds a 100,000-item file with one raw prepared insert per row inside a single transaction. The
// file lives in `dir`, which must outlive every use of the returned path.
QString BigFile(QTemporaryDir& dir)
{
    const QString path = dir.filePath(u"big.kdb"_s);
    CKnowledgeDB db;
    db.SetLoginName(u"bench"_s);
    db.Open(path, true);
    db.BeginTransaction();
    Statement insert;
    db.Prepare(insert, "INSERT INTO Items VALUES(NULL, -1, ?, '', '', ?, '');");
    for (int i = 0; i < kItems; ++i) {
        CSQLiteDB::BindText(insert.get(), 1, u"Element %1"_s.arg(i));
        CSQLiteDB::BindText(insert.get(), 2, CreateGuidString());
        db.Step(insert.get());
        sqlite3_reset(insert.get());
    }
    db.CommitTransaction();
    return path;
}

void BM_CreateKnowledgeBaseFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"new.kdb"_s);
    // Every iteration reuses the same path, so only the first one finds no file there.
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        benchmark::DoNotOptimize(db.Open(path, true));
    }
}

BENCHMARK(BM_CreateKnowledgeBaseFile)->Unit(benchmark::kMillisecond);

void BM_CreateKnowledgeBaseInMemory(benchmark::State& state)
{
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        benchmark::DoNotOptimize(db.Open(u":memory:"_s, true));
    }
}

BENCHMARK(BM_CreateKnowledgeBaseInMemory)->Unit(benchmark::kMillisecond);

void BM_OpenExisting100kItems(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = BigFile(dir);
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        benchmark::DoNotOptimize(db.Open(path, false));
        // An empty transaction, begun and rolled back, is timed with each open.
        db.BeginTransaction();
        db.RollbackTransaction();
    }
    // A plain count of items, reported as it is and not as a rate.
    state.counters["items"] = kItems;
}

BENCHMARK(BM_OpenExisting100kItems)->Unit(benchmark::kMicrosecond);

// Floor: the cheapest open that still reads the file, as any SQLite program must.
void BM_FloorBareOpenAndRead(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(BigFile(dir));
    for (auto _ : state) {
        sqlite3* raw = nullptr;
        // SQLITE_OPEN_CREATE is absent, so the open fails if the file is missing instead of
        // creating an empty one.
        sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        Connection connection(raw);
        // Reading one Properties row forces the file to be read. The result is discarded through a
        // null callback.
        sqlite3_exec(raw, "SELECT Value FROM Properties WHERE Name='duc';", nullptr, nullptr, nullptr);
    }
}

BENCHMARK(BM_FloorBareOpenAndRead)->Unit(benchmark::kMicrosecond);

} // namespace

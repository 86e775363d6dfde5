// Bulk inserts with everything the store does per row (triggers, stamps, search rows, update
// counter) beside the floor of one plain prepared INSERT per row with the triggers only, and the
// prefix lookup the diagram's search runs.
#include "store/CKnowledgeDB.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The fill and the floor both insert these counts, and the rows/s counters use their sum.
constexpr int kItems = 100000;
constexpr int kRelations = 200000;

const char* const kWords[] = {"Haus",   "Baum",  "Fluss", "Stadt", "Wissen", "Karte", "Netz", "Bild",
                              "Garten", "Licht", "Zeit",  "Weg",   "Berg",   "Meer",  "Buch", "Lied"};

// Builds names such as "Haus Baum 42": two of the 16 words and a number from 0 to 999. Names
// therefore repeat across 100,000 items.
QString ItemName(std::mt19937& rng)
{
    std::uniform_int_distribution<int> pick(0, std::size(kWords) - 1);
    return u"%1 %2 %3"_s.arg(QString::fromLatin1(kWords[pick(rng)]), QString::fromLatin1(kWords[pick(rng)]))
        .arg(rng() % 1000);
}

// The login name is set before Open. The returned store writes into `dir`, which must outlive it.
std::unique_ptr<CKnowledgeDB> NewStore(QTemporaryDir& dir)
{
    auto db = std::make_unique<CKnowledgeDB>();
    db->SetLoginName(u"bench"_s);
    db->Open(dir.filePath(u"bench.kdb"_s), true);
    return db;
}

void FillWithStore(CKnowledgeDB& db)
{
    // Seed 7 matches the floor's generator, and both draw from it in the same order. Both
    // therefore produce the same names and relation endpoints.
    std::mt19937 rng(7);
    db.BeginTransaction();
    for (int i = 0; i < kItems; ++i) {
        db.InsertItem(-1, ItemName(rng), QString(), QString(), QString(), QString());
    }
    for (int i = 0; i < kRelations; ++i) {
        // Endpoints are drawn from 1 to kItems independently, so a relation may join an item to
        // itself, and pairs may repeat.
        const int from = 1 + static_cast<int>(rng() % kItems);
        const int to = 1 + static_cast<int>(rng() % kItems);
        db.InsertRelation(from, 10, to, 10, -1, 99, u"kennt"_s, QString(), QString(), QString(), QString(),
                          QString());
    }
    db.CommitTransaction();
}

void BM_StoreInsert100kItems200kRelations(benchmark::State& state)
{
    for (auto _ : state) {
        // Only the creation of the store is untimed. Closing the store and removing the directory
        // at the end of each iteration are timed.
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = NewStore(dir);
        state.ResumeTiming();
        FillWithStore(*db);
    }
    // kIsIterationInvariantRate multiplies the value by the iterations and divides by the elapsed
    // time, which yields rows per second.
    state.counters["rows/s"] =
        benchmark::Counter(kItems + kRelations, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_StoreInsert100kItems200kRelations)->Unit(benchmark::kSecond)->Iterations(1);

// Floor: the same rows through one prepared INSERT each, triggers firing, nothing else.
void BM_FloorPlainInserts(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = NewStore(dir);
        std::mt19937 rng(7);
        state.ResumeTiming();
        db->BeginTransaction();
        Statement item;
        // Writes the Items row directly instead of calling InsertItem, so only the table's
        // triggers run alongside the insert.
        db->Prepare(item, "INSERT INTO Items VALUES(NULL, -1, ?, '', '', ?, '');");
        for (int i = 0; i < kItems; ++i) {
            CSQLiteDB::BindText(item.get(), 1, ItemName(rng));
            CSQLiteDB::BindText(item.get(), 2, CreateGuidString());
            db->Step(item.get());
            // The reset lets the same statement run again. The next row's binds overwrite the old
            // values.
            sqlite3_reset(item.get());
        }
        Statement relation;
        db->Prepare(relation,
                    "INSERT INTO Relations VALUES(NULL, ?, 10, ?, 10, -1, 99, 'kennt', '', '', '', ?, '');");
        for (int i = 0; i < kRelations; ++i) {
            CSQLiteDB::BindInt(relation.get(), 1, 1 + static_cast<int>(rng() % kItems));
            CSQLiteDB::BindInt(relation.get(), 2, 1 + static_cast<int>(rng() % kItems));
            CSQLiteDB::BindText(relation.get(), 3, CreateGuidString());
            db->Step(relation.get());
            sqlite3_reset(relation.get());
        }
        db->CommitTransaction();
    }
    state.counters["rows/s"] =
        benchmark::Counter(kItems + kRelations, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_FloorPlainInserts)->Unit(benchmark::kSecond)->Iterations(1);

// Filled on the first Get, which happens before either lookup loop starts, and then shared by both
// lookup benchmarks.
class FilledStore
{
public:
    static CKnowledgeDB& Get()
    {
        static FilledStore instance;
        return *instance.m_db;
    }

private:
    FilledStore()
        : m_db(NewStore(m_dir))
    {
        FillWithStore(*m_db);
    }

    // Declared before m_db, so the directory is constructed first and destroyed last. The
    // constructor's initializer list relies on this order.
    QTemporaryDir m_dir;
    std::unique_ptr<CKnowledgeDB> m_db;
};

void BM_PrefixLookup(benchmark::State& state)
{
    CKnowledgeDB& db = FilledStore::Get();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, std::size(kWords) - 1);
    for (auto _ : state) {
        // The typed text is the first three letters in lower case, for example "Wissen" becomes
        // "wis".
        const QString typed = QString::fromLatin1(kWords[pick(rng)]).left(3).toLower();
        benchmark::DoNotOptimize(db.FindSearchTextPrefix(typed, false, 1000));
    }
}

BENCHMARK(BM_PrefixLookup)->Unit(benchmark::kMicrosecond);

void BM_PrefixLookupFirstHit(benchmark::State& state)
{
    CKnowledgeDB& db = FilledStore::Get();
    std::mt19937 rng(13);
    for (auto _ : state) {
        // Seed 13 differs from the fill's seed 7, so the names need not be stored ones. Cutting at
        // 8 characters keeps the first word and part of the second, for example "weg meer".
        benchmark::DoNotOptimize(db.FindSearchTextPrefix(ItemName(rng).toLower().left(8), false, 1));
    }
}

BENCHMARK(BM_PrefixLookupFirstHit)->Unit(benchmark::kMicrosecond);

} // namespace

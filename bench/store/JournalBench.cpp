// Undo and redo of one big step: an import of 100,000 items and 200,000 relations made through
// InsertItem and InsertRelation (search rows and stamps included), in memory as a new imported
// knowledge base lives until it is saved. Beside it the floor: a bare loop that runs the same
// logged statements newest first, which is the least any replay of this journal must do.
#include "store/CKnowledgeDB.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kItems = 100000;
constexpr int kRelations = 200000;

// Built once for all benchmarks of the binary: the import is far slower than what is measured.
CKnowledgeDB& ImportedStore()
{
    static const std::unique_ptr<CKnowledgeDB> db = [] {
        auto store = std::make_unique<CKnowledgeDB>();
        store->SetLoginName(u"bench"_s);
        store->Open(u":memory:"_s, true);
        // The document's outer transaction stays open, as for any unsaved knowledge base.
        store->BeginTransaction();
        const qint64 first = store->GetNextStepID();
        std::vector<int> items;
        items.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            items.push_back(store->InsertItem(-1, u"Element %1 Begriff"_s.arg(i), u"Beschreibung"_s,
                                              QString(), QString(), QString()));
        }
        for (int i = 0; i < kRelations; ++i) {
            store->InsertRelation(items[i % kItems], 10 * (i / kItems + 1), items[(i * 7 + 1) % kItems], 10,
                                  -1, 1, u"gehört zu"_s, QString(), QString(), QString(), QString(),
                                  QString());
        }
        store->CloseUndoStep(u"Import"_s, first, u"{}"_s);
        return store;
    }();
    return *db;
}

bool Replay(CKnowledgeDB& db, JournalDirection direction)
{
    QString out;
    return db.UndoRedoStep(u"{}"_s, out, direction);
}

// Each run leaves the store as it found it by replaying the step back, untimed. (A savepoint
// would do it too, but SQLite then keeps every page in the sub-journal and each statement's
// release walks all of it, which would be measured instead.)
void BM_UndoImport(benchmark::State& state)
{
    CKnowledgeDB& db = ImportedStore();
    state.counters["statements"] = db.CountRows("UndoLog");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Replay(db, JournalDirection::Undo));
        state.PauseTiming();
        Replay(db, JournalDirection::Redo);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_UndoImport)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RedoImport(benchmark::State& state)
{
    CKnowledgeDB& db = ImportedStore();
    for (auto _ : state) {
        state.PauseTiming();
        Replay(db, JournalDirection::Undo);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Replay(db, JournalDirection::Redo));
    }
}

BENCHMARK(BM_RedoImport)->Unit(benchmark::kMillisecond)->Iterations(1);

// Runs the logged statements with StepID in [first, last], newest first, with nothing else.
void BareReplay(sqlite3* raw, qint64 first, qint64 last)
{
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(
        raw, "SELECT UndoStatement FROM UndoLog WHERE StepID>=? AND StepID<=? ORDER BY StepID DESC;", -1,
        &select, nullptr);
    const Statement owner(select);
    sqlite3_bind_int64(select, 1, first);
    sqlite3_bind_int64(select, 2, last);
    while (sqlite3_step(select) == SQLITE_ROW) {
        sqlite3_exec(raw, reinterpret_cast<const char*>(sqlite3_column_text(select, 0)), nullptr, nullptr,
                     nullptr);
    }
}

// Floor: read the step's statements and run each with plain sqlite3_exec. Afterwards, untimed,
// the statements that run logged are replayed the same way and then dropped from the log.
void BM_FloorReplayLoggedStatements(benchmark::State& state)
{
    CKnowledgeDB& db = ImportedStore();
    sqlite3* raw = db.Handle();
    const qint64 top = db.GetNextStepID() - 1;
    for (auto _ : state) {
        // The log holds nothing but the import's step.
        BareReplay(raw, 1, top);
        state.PauseTiming();
        const qint64 replayTop = db.GetNextStepID() - 1;
        BareReplay(raw, top + 1, replayTop);
        Statement drop;
        db.Prepare(drop, "DELETE FROM UndoLog WHERE StepID>?;");
        CSQLiteDB::BindInt64(drop.get(), 1, top);
        db.Step(drop.get());
        state.ResumeTiming();
    }
}

BENCHMARK(BM_FloorReplayLoggedStatements)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

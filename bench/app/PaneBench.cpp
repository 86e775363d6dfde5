// The list panes at the scale of large knowledge bases, offscreen: the item list of 1,000,000
// items appearing and reloading (scroll, expansion and selection kept), a filter keystroke, the
// first sort and its reversal; the relation rows of an item with 10,000 relations beside a bare
// GetRelationsOfItem; the archive of 100,000 records. Floors: the bare queries of the same rows.
// TRELVANE_BENCH_ITEMS sets another item count.
#include "app/AppFlags.h"
#include "app/views/CItemListView.h"
#include "app/views/CRelationView.h"
#include "app/views/CRepositoryView.h"
#include "bench/ProcessMemory.h"
#include "document/CTrvDoc.h"
#include "document/ItemListData.h"
#include "document/RelationViewActions.h"
#include "document/RepositoryListData.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The hub gets 10,000 relations, and the archive gets 100,000 records.
constexpr int kRelationsOfHub = 10000;
constexpr int kRecords = 100000;

const char* const kWords[] = {"Haus",   "Baum",  "Fluss", "Stadt", "Wissen", "Karte", "Netz", "Bild",
                              "Garten", "Licht", "Zeit",  "Weg",   "Berg",   "Meer",  "Buch", "Lied"};

// qEnvironmentVariableIntValue gives 0 for an unset or unparsable variable, so zero, negative or
// missing values all fall back to 1,000,000 items.
int ItemCount()
{
    return qEnvironmentVariableIntValue("TRELVANE_BENCH_ITEMS") > 0
               ? qEnvironmentVariableIntValue("TRELVANE_BENCH_ITEMS")
               : 1000000;
}

// One knowledge base for every benchmark, filled through the store's own inserts.
struct World
{
    QTemporaryDir dir;
    CTrvDoc doc;
    int hub = -1;

    // The constructor writes the whole base through the store, then opens it as a document;
    // building it can take far longer than any single benchmark.
    World()
    {
        const QString path = dir.filePath(u"panes.kdb"_s);
        {
            // This store exists only inside the inner block, so it is destroyed after the commit
            // and before doc opens the same file below.
            CKnowledgeDB db;
            db.SetLoginName(u"bench"_s);
            db.Open(path, true);
            // Fixed seed 7, so names, relation targets and descriptions come out the same on every
            // run.
            std::mt19937 rng(7);
            std::uniform_int_distribution<int> pick(0, std::size(kWords) - 1);
            db.BeginTransaction();
            const int items = ItemCount();
            for (int i = 0; i < items; ++i) {
                // Names such as "Baum Licht 412": two of the 16 words and a number from 0 to 999.
                // Every seventh item (i = 0, 7, 14, …) also gets a description.
                db.InsertItem(
                    -1,
                    u"%1 %2 %3"_s
                        .arg(QString::fromLatin1(kWords[pick(rng)]), QString::fromLatin1(kWords[pick(rng)]))
                        .arg(rng() % 1000),
                    i % 7 == 0 ? u"Beschreibung %1"_s.arg(i) : QString(), QString(), QString(), QString());
            }
            hub = 1;
            // Targets are 2 + (rng() % (items − 1)), so they range over 2 … items (2 … 1,000,000
            // by default) and never point back at the hub. This needs at least two items.
            for (int i = 0; i < kRelationsOfHub; ++i) {
                db.InsertRelation(hub, i, 2 + static_cast<int>(rng() % (items - 1)), -1, -1, 999999999,
                                  u"kennt"_s, QString(), QString(), QString(), QString(), QString());
            }
            for (int i = 0; i < kRecords; ++i) {
                const int record = db.InsertRepositoryRecord(
                    QByteArray("x"), u"txt"_s, u"text/plain"_s, u"Dokument %1"_s.arg(i), u"Inhalt"_s,
                    QString(), QByteArray(), QByteArray(), QString(), QString());
                // Only the first 2,000 records are attached, one each, to items 1 … 2,000.
                if (i < 2000) {
                    db.InsertItemAttachment(1 + i, record, 10, QString(), QString());
                }
            }
            db.CommitTransaction();
        }
        doc.OnOpenDocument(path);
    }
};

// Built on the first call, which every benchmark makes before its timed loop, so building the base
// is never timed.
World& TheWorld()
{
    static World world;
    return world;
}

void BM_ItemListLoad(benchmark::State& state)
{
    World& world = TheWorld();
    // The peak is reset and the resident size noted before the loop. peakMB+ is the growth of the
    // peak over that start: with 500,000 KiB before and a 1,012,000 KiB peak, it reports 500 MiB.
    benchmem::ResetPeak();
    const long before = benchmem::ResidentKiB();
    for (auto _ : state) {
        // A new view each iteration, so every pass measures the pane appearing from nothing.
        CItemListView view(world.doc);
        view.resize(400, 800);
        view.show();
        view.ReloadItemList(world.hub, -1, -1, true);
        // Runs the layout and paint events the reload queued, inside the timed part.
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.Model()->rowCount());
    }
    state.counters["peakMB+"] = static_cast<double>(benchmem::PeakKiB() - before) / 1024.0;
}

void BM_ItemListReload(benchmark::State& state)
{
    World& world = TheWorld();
    CItemListView view(world.doc);
    view.resize(400, 800);
    view.show();
    view.ReloadItemList(world.hub, -1, -1, true);
    // Before timing, item 1's row is expanded, item 5,000 is selected and the scroll position is
    // noted. The checks after the loop fail the benchmark if the reloads lost the selection or
    // moved the list.
    view.List()->expand(view.Model()->IndexOf({1, -1}).siblingAtColumn(0));
    view.SelectItemRow(5000, -1, false);
    QApplication::processEvents();
    const int scroll = view.List()->verticalScrollBar()->value();
    for (auto _ : state) {
        view.ReloadItemList(-1, -1, -1, false);
        QApplication::processEvents();
    }
    if (!view.FocusedRow() || view.FocusedRow()->item != 5000) {
        state.SkipWithError("the reload lost the selection");
    } else if (view.List()->verticalScrollBar()->value() != scroll) {
        // The error names both positions, such as "1234 scrolled to 0".
        state.SkipWithError(QByteArray::number(scroll)
                                .append(" scrolled to ")
                                .append(QByteArray::number(view.List()->verticalScrollBar()->value()))
                                .constData());
    }
}

void BM_ItemListFilterKeystroke(benchmark::State& state)
{
    World& world = TheWorld();
    CItemListView view(world.doc);
    view.resize(400, 800);
    view.show();
    view.ReloadItemList(world.hub, -1, -1, true);
    const QString typed = u"garten l"_s;
    int n = 0;
    for (auto _ : state) {
        // Each keystroke a longer text, as typed.
        view.FilterBox()->setText(typed.left(1 + n++ % typed.size()));
        QApplication::processEvents();
    }
}

// Floor: case-folded names searched for the same text, nothing else.
void BM_FloorFilterOverFoldedNames(benchmark::State& state)
{
    World& world = TheWorld();
    // Works on the list data alone, with no view, model or paint events.
    CItemListData data;
    data.Load(*world.doc.Store());
    const QString typed = u"garten l"_s;
    int n = 0;
    for (auto _ : state) {
        const QString text = typed.left(1 + n++ % typed.size());
        int hits = 0;
        for (const auto& item : data.Items()) {
            hits += item.folded.contains(text) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}

void BM_ItemListFirstSortAndReverse(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        // Loading is paused out of the timing. The data is new each iteration, so every timed Sort
        // is the first one on freshly loaded rows.
        state.PauseTiming();
        CItemListData data;
        data.Load(*world.doc.Store());
        state.ResumeTiming();
        data.Sort(*world.doc.Store(), CItemListData::NameColumn, true);
        benchmark::DoNotOptimize(data.VisibleItem(0));
    }
}

void BM_ItemListReverse(benchmark::State& state)
{
    World& world = TheWorld();
    CItemListData data;
    data.Load(*world.doc.Store());
    // The first sort happens before the loop, so every timed call only reverses an already sorted
    // column, alternating descending and ascending.
    data.Sort(*world.doc.Store(), CItemListData::NameColumn, true);
    bool ascending = true;
    for (auto _ : state) {
        ascending = !ascending;
        data.Sort(*world.doc.Store(), CItemListData::NameColumn, ascending);
    }
}

// Floor: the names in one query, stepped and read, nothing kept.
void BM_FloorItemNamesQuery(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        // Each row is read into the same string; only the last name is kept, and it is passed to
        // DoNotOptimize so the reading is not dropped.
        Statement stmt;
        world.doc.Store()->Prepare(stmt, "SELECT ItemID, Name FROM Items;");
        QString name;
        while (world.doc.Store()->Step(stmt.get()) == SQLITE_ROW) {
            CSQLiteDB::ColumnText(stmt.get(), 1, name);
        }
        benchmark::DoNotOptimize(name);
    }
}

void BM_RelationRowsOfHub(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        // The rows as the relation pane gets them, without the pane.
        benchmark::DoNotOptimize(LoadRelationViewRows(world.doc, world.hub).size());
    }
}

// The pane itself: the rows above with their attachments, in the list.
void BM_RelationViewOfHub(benchmark::State& state)
{
    World& world = TheWorld();
    CRelationView view(world.doc);
    view.resize(400, 800);
    view.show();
    for (auto _ : state) {
        view.ReloadRelations(world.hub, -1, -1, -1, 0, true);
        QApplication::processEvents();
    }
}

void BM_FloorGetRelationsOfItem(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.doc.Store()->GetRelationsOfItem(world.hub).size());
    }
}

void BM_RepositoryLoad(benchmark::State& state)
{
    World& world = TheWorld();
    benchmem::ResetPeak();
    const long before = benchmem::ResidentKiB();
    for (auto _ : state) {
        CRepositoryView view(world.doc);
        view.resize(400, 800);
        view.show();
        view.ReloadRepository(-1, 0);
        QApplication::processEvents();
    }
    state.counters["peakMB+"] = static_cast<double>(benchmem::PeakKiB() - before) / 1024.0;
}

void BM_FloorListRepository(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.doc.Store()->ListRepository().size());
    }
}

// Fixed iteration counts keep the runs at a million items short; ItemListReverse's six iterations
// give three descending and three ascending sorts.
BENCHMARK(BM_ItemListLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ItemListReload)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FloorItemNamesQuery)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ItemListFilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_FloorFilterOverFoldedNames)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_ItemListFirstSortAndReverse)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ItemListReverse)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_RelationRowsOfHub)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RelationViewOfHub)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FloorGetRelationsOfItem)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RepositoryLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FloorListRepository)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen is forced here, whatever the environment held.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every view runs with a default-constructed AppFlags, whatever Get() held before.
    AppFlags::Get() = AppFlags();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

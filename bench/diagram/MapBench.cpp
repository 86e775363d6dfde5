// The diagram's requests on a knowledge base of 100,000 items and 300,000 relations (templates,
// 1% of the items with a small preview picture): "map" from random roots beside its floor (the same
// walk over the same cached relation query, without item reads or JSON), a large and a
// hierarchical map, the search box's two-letter prefixes, the export of everything and an import
// of 100 items. The map and its floor also on a knowledge base of a million items and 2.5 million
// relations: a map's cost must not grow with the file.
#include "bench/MillionKnowledgeBase.h"
#include "bench/ProcessMemory.h"
#include "diagram/CDiagramDispatcher.h"
#include "diagram/JsonAnswer.h"
#include "document/CTrvDoc.h"
#include "store/CKnowledgeDB.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using benchkb::kSyllables;
using benchkb::MillionWord;
using benchkb::RandomBytes;

constexpr int kItems = 100000;
constexpr int kRelations = 300000;
constexpr int kItemTemplates = 20;
constexpr int kRelationTemplates = 10;
constexpr int kRoots = 100;
constexpr int kLimit = 100;
constexpr quint32 kSeed = 4711;

// Builds the 100,000-item base in one transaction, from the fixed seed kSeed, so a file made on
// another run has the same items, relations and pictures. About half of the items use one of the
// 20 item templates. About a quarter have a description.
void Generate(const QString& path)
{
    QRandomGenerator random(kSeed);
    CKnowledgeDB db;
    db.SetLoginName(u"bench"_s);
    db.Open(path, true);
    db.BeginTransaction();
    std::vector<int> itemTemplates;
    itemTemplates.reserve(kItemTemplates);
    for (int i = 0; i < kItemTemplates; ++i) {
        itemTemplates.push_back(db.InsertItemTemplate(u"Vorlage "_s + MillionWord(random), QString(),
                                                      u"Beschreibung"_s, QString(), QString(),
                                                      u"{\"ic\":\"#336699\"}"_s));
    }
    std::vector<int> relationTemplates;
    relationTemplates.reserve(kRelationTemplates);
    for (int i = 0; i < kRelationTemplates; ++i) {
        relationTemplates.push_back(db.InsertRelationTemplate(i == 0 ? 1 : 999999999, MillionWord(random),
                                                              MillionWord(random), MillionWord(random),
                                                              QString(), QString(), QString(), QString()));
    }
    std::vector<int> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        const int templateId = random.bounded(2) == 0 ? itemTemplates[random.bounded(kItemTemplates)] : -1;
        items.push_back(db.InsertItem(templateId, MillionWord(random) + u' ' + MillionWord(random),
                                      random.bounded(4) == 0 ? u"Eine Beschreibung"_s : QString(), QString(),
                                      QString(), QString()));
    }
    // Holds the running sequence number of each item, indexed by the id that InsertItem returned,
    // so the size kItems + 1 covers ids up to kItems. Each end of a relation takes its item's next
    // multiple of 10: an item's first relation gets 10 and its third gets 30.
    std::vector<int> sequence(kItems + 1, 0);
    for (int i = 0; i < kRelations; ++i) {
        // Both ends are drawn independently from all items, so an item can be related to itself,
        // and the same pair can be related more than once.
        const int from = items[random.bounded(kItems)];
        const int to = items[random.bounded(kItems)];
        const int templateId =
            random.bounded(3) == 0 ? relationTemplates[random.bounded(kRelationTemplates)] : -1;
        // Only relations without a template (id -1, about two thirds of them) carry their own
        // name. Templated ones get an empty name.
        db.InsertRelation(from, sequence[from] += 10, to, sequence[to] += 10, templateId, 999999999,
                          templateId < 0 ? u"verbunden"_s : QString(), QString(), QString(), QString(),
                          QString(), QString());
    }
    // Makes kItems / 100 = 1,000 picture records of random bytes, each attached to a random item.
    // One item may therefore get several pictures while most get none.
    for (int i = 0; i < kItems / 100; ++i) {
        const int record = db.InsertRepositoryRecord(RandomBytes(random), u"png"_s, u"image/png"_s, u"Bild"_s,
                                                     QString(), QString(), QByteArray(), RandomBytes(random),
                                                     QString(), u"{\"sp\":1,\"ift\":1}"_s);
        db.InsertItemAttachment(items[random.bounded(kItems)], record, 10, QString(), QString());
    }
    db.CommitTransaction();
}

// A knowledge base behind a document as the program has it, with the roots the maps start from.
struct World
{
    // `keepVariable` names a path that keeps the generated file for later runs (made when missing).
    World(const char* keepVariable, const QString& fileName, void (*generate)(const QString&), int items)
    {
        // Without the variable, the file lives in `dir` and vanishes with it. With it, an existing
        // file is opened as it is, with no check that it came from the same generator.
        path = qEnvironmentVariable(keepVariable, dir.filePath(fileName));
        if (!QFile::exists(path)) {
            generate(path);
        }
        doc.SetLoginName(u"bench"_s);
        doc.OnOpenDocument(path);
        // Seeds with kSeed + 1 so the roots do not repeat the generator's draws. `1 +
        // bounded(items)` gives ids 1 to items, for example 1 to 100,000.
        QRandomGenerator random(kSeed + 1);
        for (int i = 0; i < kRoots; ++i) {
            roots.push_back(1 + random.bounded(items));
        }
    }

    // Declaration order matters. `doc` is built before `dispatcher`, which takes it. On
    // destruction `dispatcher` and `doc` go before `dir` deletes the file.
    QTemporaryDir dir;
    QString path;
    CTrvDoc doc;
    CDiagramDispatcher dispatcher{doc, nullptr};
    std::vector<int> roots;
};

// The 100,000 items every benchmark but the million ones uses.
World& TheWorld()
{
    // Built once on the first call and shared by every benchmark here. Benchmarks call it before
    // their timed loop, so generating and opening the file is never timed.
    static World world("TRELVANE_BENCH_DB", u"map.kdb"_s, &Generate, kItems);
    return world;
}

void GenerateMillion(const QString& path)
{
    if (!benchkb::GenerateMillion(path)) {
        qFatal("the knowledge base of a million items could not be written");
    }
}

World& MillionWorld()
{
    // The million-item world shares nothing with TheWorld. It is generated or opened only when a
    // million benchmark first runs.
    static World world("TRELVANE_BENCH_MILLION_DB", u"million.kdb"_s, &GenerateMillion,
                       benchkb::MillionShape{}.items);
    return world;
}

QString MapRequest(int root, int maxItems, bool hierarchical, int maxLevel = kLimit)
{
    // QString::arg fills the lowest-numbered placeholder first. The chained calls therefore set %1
    // root, %2 maxItems, %3 hierarchical and %4 maxLevel, even though %4 comes before %3 in the
    // text.
    return uR"({"action":"map","id":%1,"maxitems":%2,"maxlevel":%4,"maxchildslevel1":100,"maxchildslevel2":100,)"
           uR"("maxchildslevel3":100,"maxchildslevel4":100,"crosslinks":1,"hierarchical":%3,"bookmarks":0,)"
           uR"("imagecache":"[]","excludeitemids":"[]","excludeitemtemplateids":"[]","excluderelationids":"[]",)"
           uR"("excluderelationtemplateids":"[]","textnoterecordid":-1,"updatetextnote":1})"_s.arg(root)
               .arg(maxItems)
               .arg(hierarchical ? 1 : 0)
               .arg(maxLevel);
}

// Median and 95th percentile of the single requests, in milliseconds.
void ReportLatencies(benchmark::State& state, std::vector<double> ms, const char* prefix = "")
{
    // `ms` must hold at least one value. With 100 samples the median is element 50 and the p95 is
    // element 95. The `min` keeps small counts in range: one sample gives element 0 for both.
    std::sort(ms.begin(), ms.end());
    state.counters[std::string(prefix) + "median_ms"] = ms[ms.size() / 2];
    state.counters[std::string(prefix) + "p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// CPU time of this thread: on a shared machine the wall time of one request is mostly other work.
double ThreadCpuMs()
{
    timespec now{};
    // Uses the POSIX per-thread CPU clock, so time this thread spends waiting or descheduled is
    // not counted.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Each root's request timed alone: wall time as `median_ms`/`p95_ms`, CPU time as
// `cpu_median_ms`/`cpu_p95_ms`.
template <typename Run> void TimeEachRoot(benchmark::State& state, Run run, World& world = TheWorld())
{
    // Samples gather across all iterations, so N iterations report over 100 × N requests. The
    // items processed match that count.
    std::vector<double> ms;
    std::vector<double> cpuMs;
    for (auto _ : state) {
        for (const int root : world.roots) {
            // The CPU reading sits inside the wall-clock bracket, so a request's CPU time cannot
            // include the time spent reading the wall clock.
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMs();
            run(root);
            cpuMs.push_back(ThreadCpuMs() - cpuStart);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    ReportLatencies(state, std::move(ms));
    ReportLatencies(state, std::move(cpuMs), "cpu_");
    state.SetItemsProcessed(state.iterations() * kRoots);
}

void BM_MapDefaultLimits(benchmark::State& state)
{
    World& world = TheWorld();
    double chars = 0;
    double answers = 0;
    TimeEachRoot(state, [&](int root) {
        const QString answer = world.dispatcher.Invoke(MapRequest(root, kLimit, false));
        // Sums the answer length in UTF-16 units, reported as the mean per request.
        chars += double(answer.size());
        answers += 1;
        benchmark::DoNotOptimize(answer);
    });
    state.counters["answer_chars"] = chars / answers;
}

BENCHMARK(BM_MapDefaultLimits)->Unit(benchmark::kMillisecond);

void BM_MapDefaultLimitsMillion(benchmark::State& state)
{
    World& world = MillionWorld();
    TimeEachRoot(
        state,
        [&](int root) { benchmark::DoNotOptimize(world.dispatcher.Invoke(MapRequest(root, kLimit, false))); },
        world);
}

BENCHMARK(BM_MapDefaultLimitsMillion)->Unit(benchmark::kMillisecond);

// The floor: the same breadth-first walk with the same cached relation query and limits, keeping
// only ids; no item, preview or note reads and no JSON.
int FloorWalk(CKnowledgeDB& db, int root, int maxItems)
{
    // `relations` is one buffer that each query refills. `index` maps an item id to its slot in
    // `nodes`, which holds (item id, level) pairs with the root at level 0. The walk is
    // breadth-first by levels.
    std::vector<CKnowledgeDB::MapRelation> relations;
    std::unordered_map<int, int> index{{root, 0}};
    std::vector<std::pair<int, int>> nodes{{root, 0}};
    int edges = 0;
    auto explore = [&](int node, int level) {
        db.GetMapRelationsOfItem(nodes[node].first, level, relations);
        int added = 0;
        for (const auto& relation : relations) {
            // Each explored node adds at most kLimit new items and the whole walk at most
            // maxItems. Past either limit the rest are skipped and not counted as edges. Example:
            // with maxItems 100 and a root of 150 distinct neighbours, level 1 takes 99 of them.
            // Level 2 then reads relations for those 99 but adds nothing.
            if (added >= kLimit || static_cast<int>(nodes.size()) >= maxItems) {
                continue;
            }
            // `emplace` only succeeds for an unseen item. A relation to an item already placed is
            // still counted as an edge but adds no node.
            if (index.emplace(relation.relatedItemId, static_cast<int>(nodes.size())).second) {
                nodes.emplace_back(relation.relatedItemId, level);
                ++added;
            }
            ++edges;
        }
    };
    explore(0, 1);
    int first = 1;
    for (int level = 2; level <= kLimit; ++level) {
        const int end = static_cast<int>(nodes.size());
        // Stops when the previous level added nothing. `first..end` is always the set of nodes
        // added at the level before.
        if (first == end) {
            break;
        }
        for (int node = first; node < end; ++node) {
            explore(node, level);
        }
        first = end;
    }
    // Nodes of the last level are never explored. Their relations are still read and all of them
    // are counted.
    for (int node = first; node < static_cast<int>(nodes.size()); ++node) {
        db.GetMapRelationsOfItem(nodes[node].first, nodes[node].second, relations);
        edges += static_cast<int>(relations.size());
    }
    // Returns the edge count so the walk's work has a result the benchmark can keep.
    return edges;
}

void BM_MapFloorWalk(benchmark::State& state)
{
    World& world = TheWorld();
    TimeEachRoot(state,
                 [&](int root) { benchmark::DoNotOptimize(FloorWalk(*world.doc.Store(), root, kLimit)); });
}

BENCHMARK(BM_MapFloorWalk)->Unit(benchmark::kMillisecond);

void BM_MapFloorWalkMillion(benchmark::State& state)
{
    World& world = MillionWorld();
    TimeEachRoot(
        state, [&](int root) { benchmark::DoNotOptimize(FloorWalk(*world.doc.Store(), root, kLimit)); },
        world);
}

BENCHMARK(BM_MapFloorWalkMillion)->Unit(benchmark::kMillisecond);

void BM_MapMaxItems1000(benchmark::State& state)
{
    World& world = TheWorld();
    TimeEachRoot(state, [&](int root) {
        benchmark::DoNotOptimize(world.dispatcher.Invoke(MapRequest(root, 1000, false)));
    });
}

// A single iteration means each of the 100 roots is mapped once at this size.
BENCHMARK(BM_MapMaxItems1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MapFloorWalk1000(benchmark::State& state)
{
    World& world = TheWorld();
    TimeEachRoot(state,
                 [&](int root) { benchmark::DoNotOptimize(FloorWalk(*world.doc.Store(), root, 1000)); });
}

BENCHMARK(BM_MapFloorWalk1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Past level 2 the walk goes on along incoming relations only, up to 1,000 items.
void BM_MapHierarchical1000(benchmark::State& state)
{
    World& world = TheWorld();
    // Passes maxlevel 2 together with the hierarchical flag and 1,000 items.
    TimeEachRoot(state, [&](int root) {
        benchmark::DoNotOptimize(world.dispatcher.Invoke(MapRequest(root, 1000, true, 2)));
    });
}

BENCHMARK(BM_MapHierarchical1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SearchTwoLetterPrefixes(benchmark::State& state)
{
    World& world = TheWorld();
    std::vector<QString> requests;
    // Makes one search request per entry of kSyllables, each limited to 50 results. Latencies are
    // taken over every request of every iteration.
    for (const char* syllable : kSyllables) {
        requests.push_back(
            uR"({"action":"search","search":"%1","maxsearchresults":50})"_s.arg(QLatin1String(syllable)));
    }
    std::vector<double> ms;
    for (auto _ : state) {
        for (const QString& request : requests) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(world.dispatcher.Invoke(request));
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    ReportLatencies(state, std::move(ms));
}

BENCHMARK(BM_SearchTwoLetterPrefixes)->Unit(benchmark::kMillisecond);

void BM_GetAllData(benchmark::State& state)
{
    World& world = TheWorld();
    const QString request =
        uR"({"action":"getalldata","jsonfilter":"{\"id\":1,\"in\":1,\"iu\":1,\"rn\":1,\"rb\":1,\"rd\":1}"})"_s;
    // The peak is reset before each request, and the largest growth over the three iterations is
    // kept.
    long peakGrowth = 0;
    qsizetype chars = 0;
    for (auto _ : state) {
        benchmem::ResetPeak();
        const long before = benchmem::ResidentKiB();
        const QString answer = world.dispatcher.Invoke(request);
        peakGrowth = std::max(peakGrowth, benchmem::PeakKiB() - before);
        chars = answer.size();
    }
    state.counters["peak_growth_MiB"] = double(peakGrowth) / 1024.0;
    // QString counts UTF-16 units of two bytes each, so 1,048,576 characters report as 2 MiB.
    state.counters["answer_MiB_utf16"] = double(chars) * 2.0 / 1048576.0;
}

BENCHMARK(BM_GetAllData)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportData100Items(benchmark::State& state)
{
    World& world = TheWorld();
    Json::Value data(Json::objectValue);
    // New items carry negative ids from -2 to -101. Each relation from the second item on links
    // item i to item i - 1, for example -3 to -2, which makes a chain of 99 relations.
    for (int i = 0; i < 100; ++i) {
        Json::Value& item = data["i"].append(Json::Value(Json::objectValue));
        item["i"] = -2 - i;
        item["n"] = "Neu " + std::to_string(i);
        item["d"] = "Beschreibung";
        if (i > 0) {
            Json::Value& relation = data["r"].append(Json::Value(Json::objectValue));
            relation["r"] = -1;
            relation["f"] = -2 - i;
            relation["t"] = -1 - i;
            relation["n"] = "folgt";
        }
    }
    std::string dataText = WriteStyledAnswer(data);
    Json::Value request(Json::objectValue);
    request["action"] = "importdata";
    // The item and relation data travel as JSON text inside the request's `jsondata` string, not
    // as a nested object.
    request["jsondata"] = dataText;
    const QString requestText = QString::fromStdString(WriteStyledAnswer(request));
    CKnowledgeDB& db = *world.doc.Store();
    for (auto _ : state) {
        // The savepoint is taken inside the timed part, but the rollback and release are not.
        // Rolling back removes the 100 imported items, so every iteration imports into the same
        // base and the shared base stays unchanged for other benchmarks.
        db.Execute("SAVEPOINT bench_import;");
        benchmark::DoNotOptimize(world.dispatcher.Invoke(requestText));
        state.PauseTiming();
        db.Execute("ROLLBACK TO SAVEPOINT bench_import;");
        db.Execute("RELEASE SAVEPOINT bench_import;");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ImportData100Items)->Unit(benchmark::kMillisecond);

} // namespace

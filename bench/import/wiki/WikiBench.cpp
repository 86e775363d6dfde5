// MediaWiki dump import of generated German-like dumps (10,000 pages, about 37 MB, and 100,000),
// beside the floors measured in the same run: an expat page collector (the least any reader of
// the dump must do) and bzip2 decoding alone. "stage1_s" is the reading of the dump into the
// working stores, "work_MB" the working folder at its largest (sampled every 20 ms, so that the
// write-ahead log inside a long statement counts too), "peak_MB" this benchmark's own
// high-water mark of resident memory. The dumps are written once to the temporary folder
// ("trelvane-wikibench/dump-N.xml" and ".xml.bz2"), where the Node peer (peer/run.sh) reads them too.
#include "WikiDumpGenerator.h"
#include "bench/ProcessMemory.h"
#include "common/IProgress.h"
#include "import/wiki/CWikiImport.h"
#include "store/CKnowledgeDB.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <expat.h>

#include <atomic>
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <cstdio>
#include <string>
#include <thread>
#include <time.h>

using namespace Qt::StringLiterals;

namespace {

// bzip2 at its default level 9, as the dumps are packed.
bool Pack(const QString& from, const QString& to)
{
    QFile in(from);
    std::FILE* out = std::fopen(QFile::encodeName(to).constData(), "wb");
    if (!in.open(QIODevice::ReadOnly) || !out) {
        return false;
    }
    int error = BZ_OK;
    BZFILE* bz = BZ2_bzWriteOpen(&error, out, 9, 0, 0);
    while (error == BZ_OK && !in.atEnd()) {
        QByteArray chunk = in.read(1 << 20);
        BZ2_bzWrite(&error, bz, chunk.data(), static_cast<int>(chunk.size()));
    }
    const bool ok = error == BZ_OK;
    BZ2_bzWriteClose(&error, bz, 0, nullptr, nullptr);
    std::fclose(out);
    return ok && error == BZ_OK;
}

QString DumpPath(long pages, bool packed)
{
    const QString dir = QDir::tempPath() + u"/trelvane-wikibench"_s;
    QDir().mkpath(dir);
    const QString xml = dir + u"/dump-%1.xml"_s.arg(pages);
    if (!QFileInfo::exists(xml)) {
        wikibench::WriteDump(xml, pages);
    }
    const QString bz2 = xml + u".bz2"_s;
    if (packed && !QFileInfo::exists(bz2) && !Pack(xml, bz2)) {
        return QString();
    }
    return packed ? bz2 : xml;
}

qint64 FolderBytes(const QString& path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        total += QFileInfo(it.next()).size();
    }
    return total;
}

// The largest size the working folders reach while the import runs.
class CFolderWatch
{
public:
    explicit CFolderWatch(QString folder)
        : m_thread([this, folder = std::move(folder)](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                const qint64 bytes = FolderBytes(folder);
                if (bytes > m_peak.load()) {
                    m_peak.store(bytes);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {
    }

    qint64 Peak()
    {
        m_thread.request_stop();
        m_thread.join();
        return m_peak.load();
    }

private:
    std::atomic<qint64> m_peak{0};
    std::jthread m_thread;
};

// Notes when stage one ends (the first text of the link resolution) and how large the working
// folder grows; optionally stops there.
class CStageProgress : public IProgress
{
public:
    CStageProgress(QString folder, bool stopAfterReading)
        : m_folder(std::move(folder))
        , m_stop(stopAfterReading)
    {
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        m_cpuStart = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
        m_timer.start();
    }

    void BeginProgress(const QString&, qint64) override {}

    void SetProgress(qint64 p) override
    {
        // The end of the link resolution, of the writing of the matching's pair file and the two
        // building steps have no text of their own.
        if ((p == 30 || p == 40 || p == 80 || p == 90) && !percentSeen.contains(p)) {
            percentSeen.insert(p, Mark());
        }
        if (p == 80) {
            workBytes = std::max(workBytes, FolderBytes(m_folder));
        }
    }

    void SetProgressText(const QString& text) override
    {
        const QString stage = text.section(u' ', 0, 1);
        if (!firstSeen.contains(stage)) {
            firstSeen.insert(stage, Mark());
        }
        if (stageOne < 0 && text.startsWith(u"Konvertiere Link"_s)) {
            stageOne = static_cast<double>(m_timer.nsecsElapsed()) / 1e9;
            workBytes = std::max(workBytes, FolderBytes(m_folder));
        }
    }

    void EndProgress() override {}

    bool AbortRequested() override { return m_stop && stageOne >= 0; }

    // Real and process CPU seconds since the start: the CPU time tells the stages apart on a
    // machine whose other work stretches the real time.
    struct Moment
    {
        double real = 0;
        double cpu = 0;
        // The resident set at that moment, in MB: which stage raises the peak.
        double residentMB = 0;
    };

    Moment Mark() const
    {
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        return {static_cast<double>(m_timer.nsecsElapsed()) / 1e9,
                static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9 - m_cpuStart,
                static_cast<double>(benchmem::ResidentKiB()) / 1024.0};
    }

    double stageOne = -1;
    qint64 workBytes = 0;
    // The first moment each kind of progress text was seen: where the stages begin.
    QMap<QString, Moment> firstSeen;
    // The first moment each percentage of the later stages was reached.
    QMap<qint64, Moment> percentSeen;

private:
    QString m_folder;
    bool m_stop;
    QElapsedTimer m_timer;
    double m_cpuStart = 0;
};

// `journalRuns` off: every row of the knowledge base journalled by the triggers, as before the
// import ran its rows in bulk.
void RunImport(benchmark::State& state, bool packed, bool stageOneOnly, bool journalRuns = true)
{
    const long pages = state.range(0);
    const QString path = DumpPath(pages, packed);
    if (path.isEmpty()) {
        state.SkipWithError("the dump could not be packed");
        return;
    }
    double stageOne = 0;
    qint64 workBytes = 0;
    benchmem::ResetPeak();
    for (auto _ : state) {
        QTemporaryDir cache;
        CKnowledgeDB db;
        // A file, so that the figure is the importer's memory; a new knowledge base in memory
        // holds the whole result until it is saved.
        db.Open(cache.path() + u"/bench.kdb"_s, true);
        db.SetBulkInsertsAllowed(journalRuns);
        CStageProgress progress(cache.path(), stageOneOnly);
        CFolderWatch watch(cache.path() + u"/wikiimport"_s);
        WikiImportOptions options;
        options.cacheRoot = cache.path();
        options.baseUrl = u"https://de.wikipedia.org/wiki"_s;
        CWikiImport import(db, &progress, options);
        int root = -1;
        const bool ok = import.ImportDump(path, root);
        if (!ok && !stageOneOnly) {
            state.SkipWithError(import.ErrorMessage().toStdString().c_str());
            return;
        }
        stageOne = progress.stageOne;
        const CStageProgress::Moment end = progress.Mark();
        state.counters["t_end"] = end.real;
        state.counters["c_end"] = end.cpu;
        state.counters["m_end"] = end.residentMB;
        for (auto it = progress.firstSeen.cbegin(); it != progress.firstSeen.cend(); ++it) {
            const QString key = QString(it.key()).replace(u' ', u'_');
            state.counters[QString(u"t_"_s + key).toStdString()] = it.value().real;
            state.counters[QString(u"c_"_s + key).toStdString()] = it.value().cpu;
            state.counters[QString(u"m_"_s + key).toStdString()] = it.value().residentMB;
        }
        for (auto it = progress.percentSeen.cbegin(); it != progress.percentSeen.cend(); ++it) {
            state.counters["t_" + std::to_string(it.key()) + "pct"] = it.value().real;
            state.counters["c_" + std::to_string(it.key()) + "pct"] = it.value().cpu;
            state.counters["m_" + std::to_string(it.key()) + "pct"] = it.value().residentMB;
        }
        workBytes = std::max(progress.workBytes, watch.Peak());
        state.counters["items"] = db.CountRows("Items");
        state.counters["relations"] = db.CountRows("Relations");
    }
    state.counters["stage1_s"] = stageOne;
    state.counters["work_MB"] = static_cast<double>(workBytes) / 1e6;
    state.counters["xml_MB"] = static_cast<double>(QFileInfo(DumpPath(pages, false)).size()) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(benchmem::PeakKiB()) / 1024.0;
}

void BM_WikiImport(benchmark::State& state) { RunImport(state, false, false); }

void BM_WikiStageOne(benchmark::State& state) { RunImport(state, false, true); }

void BM_WikiStageOneBz2(benchmark::State& state) { RunImport(state, true, true); }

void BM_WikiImportBz2(benchmark::State& state) { RunImport(state, true, false); }

void BM_WikiImportRowByRow(benchmark::State& state) { RunImport(state, false, false, false); }

// The floor: expat with a handler that collects each page's title and text, as small as a page
// reader can be.
struct Collector
{
    int depth = 0;
    bool collect = false;
    std::string title;
    std::string text;
    long pages = 0;
    size_t bytes = 0;
};

void XMLCALL CollectStart(void* d, const XML_Char* name, const XML_Char**)
{
    auto* c = static_cast<Collector*>(d);
    ++c->depth;
    c->collect = std::strcmp(name, "title") == 0 || std::strcmp(name, "text") == 0;
    if (std::strcmp(name, "page") == 0) {
        c->title.clear();
        c->text.clear();
    }
}

void XMLCALL CollectEnd(void* d, const XML_Char* name)
{
    auto* c = static_cast<Collector*>(d);
    --c->depth;
    c->collect = false;
    if (std::strcmp(name, "page") == 0) {
        ++c->pages;
        c->bytes += c->text.size() + c->title.size();
    }
}

void XMLCALL CollectText(void* d, const XML_Char* s, int len)
{
    auto* c = static_cast<Collector*>(d);
    if (c->collect) {
        c->text.append(s, static_cast<size_t>(len));
    }
}

void BM_FloorExpatPageCollector(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(DumpPath(state.range(0), false));
    for (auto _ : state) {
        Collector c;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &c);
        XML_SetElementHandler(parser, &CollectStart, &CollectEnd);
        XML_SetCharacterDataHandler(parser, &CollectText);
        std::FILE* f = std::fopen(path.constData(), "rb");
        bool last = false;
        while (!last) {
            void* buffer = XML_GetBuffer(parser, 1 << 20);
            const size_t got = std::fread(buffer, 1, 1 << 20, f);
            last = got == 0;
            XML_ParseBuffer(parser, static_cast<int>(got), last);
        }
        std::fclose(f);
        XML_ParserFree(parser);
        state.counters["pages"] = static_cast<double>(c.pages);
    }
}

void BM_FloorBz2Decode(benchmark::State& state)
{
    const QString packed = DumpPath(state.range(0), true);
    if (packed.isEmpty()) {
        state.SkipWithError("the dump could not be packed");
        return;
    }
    const QByteArray path = QFile::encodeName(packed);
    std::string in(1 << 20, '\0');
    std::string out(1 << 20, '\0');
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.constData(), "rb");
        int error = BZ_OK;
        BZFILE* bz = BZ2_bzReadOpen(&error, f, 0, 0, nullptr, 0);
        size_t total = 0;
        while (error == BZ_OK) {
            total += static_cast<size_t>(BZ2_bzRead(&error, bz, out.data(), static_cast<int>(out.size())));
        }
        BZ2_bzReadClose(&error, bz);
        std::fclose(f);
        state.counters["xml_MB"] = static_cast<double>(total) / 1e6;
    }
}

} // namespace

BENCHMARK(BM_FloorExpatPageCollector)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
// "CPU" of these three is the whole process's, so that the decoding thread counts: on cores busy
// with other work the two threads cannot overlap, and the CPU seconds show what was spent.
BENCHMARK(BM_FloorBz2Decode)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);
BENCHMARK(BM_WikiStageOne)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);
BENCHMARK(BM_WikiStageOneBz2)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);
BENCHMARK(BM_WikiImport)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WikiImportBz2)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WikiStageOne)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);
// The stages' growth between two sizes, in less time than the 100,000 pages take.
BENCHMARK(BM_WikiImport)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WikiImport)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WikiImportRowByRow)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

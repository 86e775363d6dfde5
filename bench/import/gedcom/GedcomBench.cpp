// GEDCOM import of 100,000 generated people in 50,000 families (about 45 MB), in memory as a new
// imported knowledge base lives until it is saved, and into a file. Beside it two floors: the bare
// split of the same file into level, tag and value, as the least any GEDCOM reader must do, and
// the same rows written with one bare prepared insert per table, as the least the store must do.
// Peak memory: `peak_rss_mb` is the process's high-water mark (getrusage), `peak_mb` the kernel's
// high-water mark reset when the benchmark starts; run one benchmark per process for both. The
// import reads on a thread of its own, so CPU time is the process's.
#include "bench/ProcessMemory.h"
#include "import/gedcom/CGedcom.h"
#include "import/gedcom/CGedcomFamily.h"
#include "import/gedcom/CGedcomImport.h"
#include "import/gedcom/CGedcomIndividual.h"
#include "import/gedcom/CGedcomReadAhead.h"
#include "store/CKnowledgeDB.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPeople = 100000;
constexpr int kFamilies = kPeople / 2;
// Items and relations the import writes: every person and family, two spouses per family, and
// two children per family but the last.
constexpr int kRows = kPeople + kFamilies + 2 * kFamilies + 2 * (kFamilies - 1);

QByteArray Person(int i)
{
    const QByteArray n = QByteArray::number(i);
    const int family = (i + 1) / 2;
    QByteArray text = "0 @I" + n + "@ INDI\n1 NAME Johann Friedrich /M\xC3\xBCller" + n +
                      "/\n2 GIVN Johann Friedrich\n2 SURN M\xC3\xBCller" + n + "\n1 SEX " +
                      (i % 2 ? "M" : "F") + "\n1 BIRT\n2 DATE " + QByteArray::number(1 + i % 28) + " MAR " +
                      QByteArray::number(1700 + i % 300) + "\n2 PLAC Kleinstadt " +
                      QByteArray::number(i % 5000) + ",Landkreis,Deutschland\n";
    if (i % 3 == 0) {
        text += "1 DEAT\n2 DATE ABT " + QByteArray::number(1760 + i % 300) +
                "\n2 PLAC Gro\xC3\x9F"
                "stadt\n1 BURI\n"
                "2 PLAC Friedhof " +
                n + "\n";
    }
    text += "1 OCCU B\xC3\xA4"
            "cker\n1 NOTE Ein Eintrag mit <Zeichen> & mehr, der \xC3\xBC"
            "ber zwei Zeilen\n"
            "2 CONT geht und fortgesetzt wird.\n1 SOUR @S1@\n2 PAGE Seite " +
            n + "\n1 FAMS @F" + QByteArray::number(family) + "@\n";
    if (i > 2) {
        text += "1 FAMC @F" + QByteArray::number(family - 1) + "@\n";
    }
    return text + "1 CHAN\n2 DATE 13 MAR 2014\n3 TIME 12:00:00\n";
}

QByteArray Family(int f)
{
    QByteArray text = "0 @F" + QByteArray::number(f) + "@ FAM\n1 HUSB @I" + QByteArray::number(2 * f - 1) +
                      "@\n1 WIFE @I" + QByteArray::number(2 * f) + "@\n";
    if (f < kFamilies) {
        text += "1 CHIL @I" + QByteArray::number(2 * f + 1) + "@\n1 CHIL @I" + QByteArray::number(2 * f + 2) +
                "@\n";
    }
    return text + "1 MARR\n2 DATE " + QByteArray::number(1720 + f % 300) + "\n2 PLAC Dorfkirche,Land\n";
}

// Written once per process, in pieces, so that generating costs no peak memory of its own.
const QString& GeneratedFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        // The npm peer (peer/run.sh) reads the same file where this names it.
        const QString kept = qEnvironmentVariable("TRELVANE_BENCH_GEDCOM_FILE");
        const QString file = kept.isEmpty() ? dir.filePath(u"people.ged"_s) : kept;
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            std::abort();
        }
        out.write("0 HEAD\n1 CHAR UTF-8\n0 @S1@ SOUR\n1 TITL Kirchenbuch\n");
        for (int i = 1; i <= kPeople; ++i) {
            out.write(Person(i));
        }
        for (int f = 1; f <= kFamilies; ++f) {
            out.write(Family(f));
        }
        out.write("0 TRLR\n");
        return file;
    }();
    return path;
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void ReportCounters(benchmark::State& state, qint64 rows)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["peak_mb"] = benchmem::PeakKiB() / 1024.0;
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_mb"] = static_cast<double>(QFile(GeneratedFile()).size()) / (1024.0 * 1024.0);
}

// Floor: read the file and split each line into level, tag and value; nothing is kept.
void BM_FloorSplitLines(benchmark::State& state)
{
    const QString& path = GeneratedFile();
    benchmem::ResetPeak();
    qint64 lines = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const char* p = bytes.constData();
        const char* end = p + bytes.size();
        long levels = 0;
        lines = 0;
        while (p < end) {
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            eol = eol ? eol : end;
            char* after = nullptr;
            levels += std::strtol(p, &after, 10);
            const char* tag = after + 1;
            const char* blank =
                static_cast<const char*>(std::memchr(tag, ' ', static_cast<size_t>(eol - tag)));
            benchmark::DoNotOptimize(blank ? blank + 1 : eol);
            ++lines;
            p = eol + 1;
        }
        benchmark::DoNotOptimize(levels);
    }
    ReportCounters(state, lines);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_FloorSplitLines)->Unit(benchmark::kMillisecond);

// The reader alone: lines into people and families.
void BM_ReadRecords(benchmark::State& state)
{
    const QString& path = GeneratedFile();
    benchmem::ResetPeak();
    qint64 records = 0;
    for (auto _ : state) {
        CGedcom reader;
        reader.Load(path);
        records = static_cast<qint64>(reader.Records().Records().size());
    }
    ReportCounters(state, records);
}

BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

// What the import's reading thread does, taken as fast as it comes: the records numbered, read and
// given their texts. Its wall time is the least the import can take while it writes beside it.
void BM_ReadAhead(benchmark::State& state)
{
    const QString& path = GeneratedFile();
    const gedcom::DescriptionTexts texts = gedcom::DescriptionTexts::Load(QLocale());
    benchmem::ResetPeak();
    qint64 records = 0;
    double countedAfter = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        CGedcomReadAhead reader(path, texts);
        qint64 count = 0;
        if (!reader.WaitForCount(count)) {
            state.SkipWithError("unreadable");
        }
        // Until then the import cannot write a record.
        countedAfter += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        records = 0;
        for (auto batch = reader.Next(); !batch.empty(); batch = reader.Next()) {
            records += static_cast<qint64>(batch.size());
        }
    }
    ReportCounters(state, records);
    state.counters["counted_s"] = benchmark::Counter(countedAfter, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ReadAhead)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The rows the import writes, taken from the reader: items by URI, then relations by their ends.
struct Rows
{
    struct Item
    {
        int templateIndex;
        QString name;
        QString description;
        QString uri;
    };

    struct Relation
    {
        int from;
        int sequenceFrom;
        int to;
        int sequenceTo;
        int templateIndex;
    };

    std::vector<Item> items;
    std::vector<Relation> relations;
};

void AddFamilyRows(const CGedcomFamily& family, const gedcom::DescriptionTexts& texts,
                   const QHash<QString, int>& people, Rows& rows)
{
    const int familyRow = static_cast<int>(rows.items.size()) + 1;
    rows.items.push_back({2, u"<html>"_s + family.Husband() + u"<br>+<br>"_s + family.Wife() + u"</html>"_s,
                          family.Description(texts), family.Id()});
    rows.relations.push_back({people.value(family.Husband()), 1, familyRow, 0, 5});
    rows.relations.push_back({people.value(family.Wife()), 1, familyRow, 1, 6});
    int sequence = 2;
    for (const QString& child : family.Children()) {
        rows.relations.push_back({familyRow, sequence++, people.value(child), 0, 3});
    }
}

Rows RowsOfFile()
{
    const gedcom::DescriptionTexts texts = gedcom::DescriptionTexts::Load(QLocale());
    CGedcom reader;
    reader.Load(GeneratedFile());
    Rows rows;
    QHash<QString, int> people;
    for (const auto& record : reader.Records().Records()) {
        if (record->RecordKind() == CGedcomRecord::Kind::Individual) {
            const auto& person = static_cast<const CGedcomIndividual&>(*record);
            rows.items.push_back(
                {person.IsMan() ? 0 : 1, person.DisplayName(), person.Description(texts), person.Id()});
            people.insert(person.Id(), static_cast<int>(rows.items.size()));
        }
    }
    for (const auto& record : reader.Records().Records()) {
        if (record->RecordKind() == CGedcomRecord::Kind::Family) {
            AddFamilyRows(static_cast<const CGedcomFamily&>(*record), texts, people, rows);
        }
    }
    return rows;
}

// Floor of the store side: the same items and relations with one bare prepared insert per table
// in one transaction, the undo triggers included (no search rows, no stamps), into a new
// in-memory knowledge base.
void BM_FloorInsertRows(benchmark::State& state)
{
    const Rows rows = RowsOfFile();
    benchmem::ResetPeak();
    for (auto _ : state) {
        state.PauseTiming();
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(u":memory:"_s, true);
        state.ResumeTiming();
        db.BeginTransaction();
        Statement item;
        Statement relation;
        db.Prepare(item, "INSERT INTO Items VALUES(NULL, ?, ?, ?, '', ?, '');");
        db.Prepare(relation,
                   "INSERT INTO Relations VALUES(NULL, ?, ?, ?, ?, ?, 999999999, '', '', '', '', ?, '');");
        for (const Rows::Item& row : rows.items) {
            CSQLiteDB::BindInt(item.get(), 1, row.templateIndex + 1);
            CSQLiteDB::BindText(item.get(), 2, row.name);
            CSQLiteDB::BindText(item.get(), 3, row.description);
            CSQLiteDB::BindText(item.get(), 4, row.uri);
            db.Step(item.get());
            sqlite3_reset(item.get());
        }
        for (const Rows::Relation& row : rows.relations) {
            const int numbers[] = {row.from, row.sequenceFrom, row.to, row.sequenceTo, row.templateIndex - 2};
            for (int i = 0; i < 5; ++i) {
                CSQLiteDB::BindInt(relation.get(), i + 1, numbers[i]);
            }
            CSQLiteDB::BindText(relation.get(), 6, CreateGuidString());
            db.Step(relation.get());
            sqlite3_reset(relation.get());
        }
        db.CommitTransaction();
    }
    ReportCounters(state, static_cast<qint64>(rows.items.size() + rows.relations.size()));
}

BENCHMARK(BM_FloorInsertRows)->Unit(benchmark::kMillisecond)->Iterations(1);

// `bulk` off journals every row through the undo triggers, as the import did before its new rows
// were logged in runs of keys.
void ImportInto(benchmark::State& state, const QString& storePath, bool bulk = true)
{
    const QString& path = GeneratedFile();
    benchmem::ResetPeak();
    double writerSeconds = 0;
    for (auto _ : state) {
        const double writerStart = ThreadCpuSeconds();
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(storePath, true);
        db.SetBulkInsertsAllowed(bulk);
        // The document's outer transaction, as around every import.
        db.BeginTransaction();
        CGedcomImport import(db);
        int root = -1;
        int record = -1;
        if (!import.ImportGedcom(path, root, record) ||
            db.CountRows("Relations") != kRows - kPeople - kFamilies) {
            state.SkipWithError("import failed");
        }
        db.CommitTransaction();
        writerSeconds += ThreadCpuSeconds() - writerStart;
    }
    ReportCounters(state, kRows);
    // The writing thread alone: on an idle machine the import takes about this long, as long as
    // the reading thread keeps ahead.
    state.counters["writer_cpu_s"] = benchmark::Counter(writerSeconds, benchmark::Counter::kAvgIterations);
}

void BM_ImportInMemory(benchmark::State& state) { ImportInto(state, u":memory:"_s); }

BENCHMARK(BM_ImportInMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

void BM_ImportIntoFile(benchmark::State& state)
{
    QTemporaryDir dir;
    ImportInto(state, dir.filePath(u"people.kdb"_s));
}

BENCHMARK(BM_ImportIntoFile)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

void BM_ImportIntoFileRowByRow(benchmark::State& state)
{
    QTemporaryDir dir;
    ImportInto(state, dir.filePath(u"people.kdb"_s), false);
}

BENCHMARK(BM_ImportIntoFileRowByRow)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

} // namespace

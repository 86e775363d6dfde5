// Archiving 1,000 mixed files beside its floor (the same files through the warm extraction helper
// plus a bare INSERT of their bytes in one transaction), and the text search over 10,000 archived
// documents.
#include "bench/ProcessMemory.h"
#include "extract/CExtractClient.h"
#include "import/archive/ArchiveRun.h"
#include "import/archive/CArchiveTextIndex.h"
#include "store/CKnowledgeDB.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The mixed file set has 1,000 files, and the search base has 10,000 documents.
constexpr int kFiles = 1000;
constexpr int kDocuments = 10000;

// One temporary directory for the whole run, shared by the mixed files and every store.
QTemporaryDir& Work()
{
    static QTemporaryDir dir;
    return dir;
}

// A left-to-right and top-to-bottom gradient plus per-pixel noise from 0 to 39. Each channel stays
// within 0 … 238: at most 199 from the gradient and 39 from the noise. The seed is the file index,
// so every picture differs.
QImage Photo(int width, int height, quint32 seed)
{
    QImage photo(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = static_cast<int>(random.bounded(40));
            line[x] = qRgb((x * 200 / width) + noise, (y * 200 / height) + noise, 100 + noise);
        }
    }
    return photo;
}

// The mixed set: the shared test documents of every format, text notes, PNG and JPEG pictures,
// named apart so that each is a file of its own.
const QStringList& MixedFiles(qint64* largest)
{
    // Set inside the lambda below, which runs only on the first call; later calls hand back the
    // stored maximum through largest.
    static qint64 biggest = 0;
    static const QStringList files = [] {
        const QString shared = QStringLiteral(TRELVANE_TESTDATA_DIR "/textextract/");
        const QStringList sources = {
            u"pdf/raw_text.pdf"_s,           u"docx/raw_text.docx"_s, u"docx/paragraphs_and_tables.docx"_s,
            u"odt/raw_text.odt"_s,           u"rtf/raw_text.rtf"_s,   u"html/w3c-rdf-tests-index.html"_s,
            u"html/standardized_text.html"_s};
        const QString folder = Work().path() + u"/mixed"_s;
        QDir().mkpath(folder);
        QStringList list;
        QRandomGenerator words(7);
        for (int i = 0; i < kFiles; ++i) {
            // kind = i % 10 gives 700 copies of the seven shared documents (kinds 0–6). Kind 7
            // gives 100 text notes, kind 8 gives 100 PNGs of 320 × 240, and kind 9 gives 100 JPEGs
            // of 1,200 × 900 at quality 90. Zero-padded prefixes keep names apart: i = 42 with
            // kind 2 becomes "f0042_paragraphs_and_tables.docx".
            const int kind = i % 10;
            QString path;
            if (kind < 7) {
                const QString source = shared + sources[kind];
                path = folder + u"/f%1_"_s.arg(i, 4, 10, QChar(u'0')) + QFileInfo(source).fileName();
                QFile::copy(source, path);
            } else if (kind == 7) {
                path = folder + u"/f%1_notiz.txt"_s.arg(i, 4, 10, QChar(u'0'));
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                for (int w = 0; w < 400; ++w) {
                    // 400 base-36 numbers below 5,000; every twelfth word (w = 11, 23, …) ends a
                    // sentence with a period and a newline.
                    file.write(QByteArray::number(words.bounded(5000), 36) + (w % 12 == 11 ? ".\n" : " "));
                }
            } else if (kind == 8) {
                path = folder + u"/f%1_bild.png"_s.arg(i, 4, 10, QChar(u'0'));
                Photo(320, 240, static_cast<quint32>(i)).save(path, "PNG");
            } else {
                path = folder + u"/f%1_foto.jpg"_s.arg(i, 4, 10, QChar(u'0'));
                Photo(1200, 900, static_cast<quint32>(i)).save(path, "JPEG", 90);
            }
            biggest = std::max(biggest, QFileInfo(path).size());
            list.append(path);
        }
        return list;
    }();
    *largest = biggest;
    return files;
}

// Removes any file left under that name, so each iteration starts from an empty store.
std::unique_ptr<CKnowledgeDB> NewStore(const QString& name)
{
    const QString path = Work().path() + u"/"_s + name;
    QFile::remove(path);
    auto db = std::make_unique<CKnowledgeDB>();
    db->SetLoginName(u"bench"_s);
    db->Open(path, true);
    return db;
}

void BM_FloorExtractAndBareInsert(benchmark::State& state)
{
    qint64 largest = 0;
    const QStringList& files = MixedFiles(&largest);
    CExtractClient client;
    const ArchiveSizes sizes;
    // One extraction before the loop, so the timed part measures a helper that is already running.
    client.Extract({files.front(), sizes.documentSize, sizes.imageSize}); // a warm helper, as in a run
    for (auto _ : state) {
        auto db = NewStore(u"floor.kdb"_s);
        sqlite3* handle = db->Handle();
        // One table, one transaction and one prepared statement reused for all 1,000 rows.
        // SQLITE_STATIC is enough because bytes and text stay alive through sqlite3_step and
        // sqlite3_reset in the same loop body.
        sqlite3_exec(handle, "CREATE TABLE Bare(Data BLOB, Content TEXT);", nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(handle, "INSERT INTO Bare VALUES(?, ?);", -1, &insert, nullptr);
        for (const QString& path : files) {
            const ExtractResult result = client.Extract({path, sizes.documentSize, sizes.imageSize});
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            const QByteArray text = result.text.toUtf8();
            sqlite3_bind_blob(insert, 1, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr);
    }
    state.counters["files"] = kFiles;
}

void BM_ArchiveMixedFiles(benchmark::State& state)
{
    qint64 largest = 0;
    const QStringList& files = MixedFiles(&largest);
    CExtractClient client;
    const ArchiveSizes sizes;
    client.Extract({files.front(), sizes.documentSize, sizes.imageSize});
    // peak_MiB is the absolute high-water mark after the run, reported beside start_MiB, the
    // resident size before it; it is not a difference.
    benchmem::ResetPeak();
    const long before = benchmem::ResidentKiB();
    ArchiveRunResult result;
    for (auto _ : state) {
        auto db = NewStore(u"archive.kdb"_s);
        db->BeginTransaction();
        // The store's transaction encloses the whole import and is committed only after
        // ImportFileTasks returns.
        ArchiveContext context{*db, Work().path() + u"/archive.kdb"_s, client, nullptr, sizes, false};
        result = ImportFileTasks(context, files);
        db->CommitTransaction();
    }
    state.counters["records"] = static_cast<double>(result.records.size());
    state.counters["failed"] = static_cast<double>(result.failures.size());
    state.counters["peak_MiB"] = static_cast<double>(benchmem::PeakKiB()) / 1024.0;
    state.counters["start_MiB"] = static_cast<double>(before) / 1024.0;
    state.counters["largest_MiB"] = static_cast<double>(largest) / (1024.0 * 1024.0);
}

// Documents of 300 words drawn from a vocabulary of 20,000 made-up words with a skewed frequency,
// and a few German words with umlauts.
CKnowledgeDB& SearchStore()
{
    // Built once, on the first call, before BM_SearchArchivedText begins timing.
    static std::unique_ptr<CKnowledgeDB> db = [] {
        auto store = NewStore(u"search.kdb"_s);
        QRandomGenerator random(11);
        const QStringList german = {u"Brücke"_s, u"Größe"_s, u"Übersicht"_s, u"Fluss"_s, u"Zaunkönig"_s};
        store->BeginTransaction();
        for (int d = 0; d < kDocuments; ++d) {
            QString text;
            for (int w = 0; w < 300; ++w) {
                const double r = random.generateDouble();
                // Cubing r skews the choice toward low word numbers: r = 0.5 gives 2,500, and r =
                // 0.9 gives 14,580. A few words therefore appear very often, and most appear
                // rarely.
                const auto word = static_cast<int>(20000 * r * r * r);
                // Positions 7, 57, … 257 take a German word instead, so each document has six of
                // them among its 300 words.
                text += (w % 50 == 7 ? german[static_cast<int>(random.bounded(german.size()))]
                                     : u"w"_s + QString::number(word, 36)) +
                        u' ';
            }
            store->InsertRepositoryRecord({}, u"txt"_s, u"application/txt"_s, u"Dokument %1"_s.arg(d), {},
                                          text, {}, {}, {}, {});
        }
        // The text index is brought up to date inside the same transaction, before the single
        // commit.
        CArchiveTextIndex(*store).EnsureCurrent();
        store->CommitTransaction();
        return store;
    }();
    return *db;
}

void BM_SearchArchivedText(benchmark::State& state)
{
    CKnowledgeDB& db = SearchStore();
    CArchiveTextIndex index(db);
    QRandomGenerator random(5);
    QStringList queries;
    for (int q = 0; q < 100; ++q) {
        const double r = random.generateDouble();
        const QString word = u"w"_s + QString::number(static_cast<int>(20000 * r * r * r), 36);
        // The queries rotate through four forms: a whole word, a prefix, a word with " brücke",
        // and "GROESSE" in capitals and ASCII letters only.
        switch (q % 4) {
        case 0:
            queries.append(word);
            break;
        case 1:
            // One character is cut, but at least two are kept: "w1a3" becomes "w1a", while "w5"
            // stays "w5".
            queries.append(word.left(std::max<qsizetype>(2, word.size() - 1))); // prefix
            break;
        case 2:
            queries.append(word + u" brücke"_s);
            break;
        default:
            queries.append(u"GROESSE"_s);
            break;
        }
    }
    std::vector<double> times;
    qsizetype q = 0;
    qint64 hits = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // At most 50 hits per search. With 400 iterations, each of the 100 queries runs four
        // times.
        const auto found = index.Search(queries[q++ % queries.size()], 50);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        hits += static_cast<qint64>(found.size());
        benchmark::DoNotOptimize(found);
    }
    // Sorted per-search times in ms: with 400 samples, the median is index 200 and p90 is index
    // 360.
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(times.size());
}

} // namespace

BENCHMARK(BM_FloorExtractAndBareInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ArchiveMixedFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SearchArchivedText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(400);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// "Als Bild exportieren" as the program does it: the diagram page draws the map once more in an
// off-screen view of the drawing's full size and the view is grabbed into a PNG. The program runs
// offscreen as a child process on a knowledge base of 2,001 items (a root, 20 branches of 99
// leaves); what is timed is the export alone, measured inside the program once the diagram is
// drawn. Beside it, on the same file: the vector picture as SVG and the same drawing rasterised
// without the page.
#include "diagram/CDiagramPicture.h"
#include "store/CKnowledgeDB.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// Counts the tree the fixture writes: one root, 20 branches and 20 × 99 leaves, so 1 + 20 + 1,980
// = 2,001 items; Options() passes it as maxItems so the picture can hold every item.
constexpr int kBranches = 20;
constexpr int kLeaves = 99;
constexpr int kItems = 1 + kBranches + kBranches * kLeaves;

// Writes the knowledge base once into its own temporary directory; the file and the PNG, SVG and
// picture targets of all three benchmarks live in that directory for as long as the fixture does.
struct Fixture
{
    QTemporaryDir dir;
    // Members initialise in declaration order, so dir exists before its filePath is asked for
    // here; listing path above dir would break that.
    QString path = dir.filePath(u"karte.kdb"_s);
    int root = -1;

    Fixture()
    {
        CKnowledgeDB db;
        db.Open(path, true);
        // All 2,001 inserts and 2,000 relations go into one transaction, committed once at the end
        // of the constructor.
        db.BeginTransaction();
        root = db.InsertItem(-1, u"Wissenslandkarte der Abteilung"_s, u""_s, u""_s, u""_s, u""_s);
        for (int b = 0; b < kBranches; ++b) {
            const int branch =
                db.InsertItem(-1, u"Bereich %1 mit Aufgaben"_s.arg(b), u""_s, u""_s, u""_s, u""_s);
            db.InsertRelation(root, -1, branch, -1, -1, 999999999, u"umfasst"_s, u""_s, u""_s, u""_s, u""_s,
                              u""_s);
            for (int l = 0; l < kLeaves; ++l) {
                const int leaf =
                    db.InsertItem(-1, u"Thema %1.%2"_s.arg(b).arg(l), u""_s, u""_s, u""_s, u""_s);
                db.InsertRelation(branch, -1, leaf, -1, -1, 999999999, u"enthält"_s, u""_s, u""_s, u""_s,
                                  u""_s, u""_s);
            }
        }
        db.CommitTransaction();
    }

    PictureOptions Options() const
    {
        PictureOptions options;
        options.rootItem = root;
        options.maxItems = kItems;
        return options;
    }
};

// Function-local static: built on the first call, before any timed loop begins, and shared by
// every benchmark here, so all of them read the same file.
Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

// Points HOME and the XDG folders into the given temporary directory and runs the child offscreen,
// so the exporting program reads and writes no settings of the user's account.
QProcessEnvironment Environment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--no-sandbox --disable-gpu"_s);
    return env;
}

void BM_PageExportPng(benchmark::State& state)
{
    Fixture& f = Shared();
    const QString target = f.dir.filePath(u"seite.png"_s);
    QSize written;
    for (auto _ : state) {
        // A fresh home each iteration, so no export starts with settings left behind by the one
        // before.
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(Environment(home));
        program.start(QStringLiteral(TRELVANE_BIN_DIR "/trelvane"), {f.path, u"--export-picture"_s, target});
        // Waits at most 180,000 ms. On timeout the child is killed and reaped before the benchmark
        // is skipped.
        if (!program.waitForFinished(180000)) {
            program.kill();
            program.waitForFinished();
            state.SkipWithError("the program did not finish");
            return;
        }
        // The child reports on stdout; the word after "pictureexport" must be "ok" and the next
        // one is the export time in nanoseconds. For example, "pictureexport ok 420000000" records
        // 0.42 s, so the process start and the first drawing of the diagram stay out of the
        // result.
        const QList<QByteArray> words = program.readAllStandardOutput().trimmed().split(' ');
        const qsizetype at = words.indexOf("pictureexport");
        if (at < 0 || words.value(at + 1) != "ok") {
            state.SkipWithError("no picture was exported");
            return;
        }
        state.SetIterationTime(words.value(at + 2).toDouble() / 1e9);
        // QImageReader::size reads the dimensions from the PNG header without decoding the pixels;
        // only the last iteration's size reaches the counters.
        written = QImageReader(target).size();
    }
    state.counters["width"] = written.width();
    state.counters["height"] = written.height();
}

void BM_VectorSvg(benchmark::State& state)
{
    Fixture& f = Shared();
    CKnowledgeDB db;
    db.Open(f.path, false);
    CDiagramPicture picture;
    for (auto _ : state) {
        picture.Build(db, f.Options());
        picture.WriteSvg(f.dir.filePath(u"plan.svg"_s));
    }
    state.counters["items"] = static_cast<double>(picture.Nodes().size());
}

void BM_VectorRasterPng(benchmark::State& state)
{
    Fixture& f = Shared();
    CKnowledgeDB db;
    db.Open(f.path, false);
    CDiagramPicture picture;
    QSize size;
    for (auto _ : state) {
        picture.Build(db, f.Options());
        // Each side is capped separately: a drawing of 20,000 × 900 becomes a 16,000 × 900 image.
        size = picture.Size().toSize().boundedTo(QSize(16000, 16000));
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        picture.Paint(painter);
        painter.end();
        image.save(f.dir.filePath(u"plan.png"_s));
    }
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}

} // namespace

// Manual time makes the reported figure the program's own measurement; three iterations, since
// each one starts the whole program.
BENCHMARK(BM_PageExportPng)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSvg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorRasterPng)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // A platform chosen by the caller is kept; offscreen is set only when none is given.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

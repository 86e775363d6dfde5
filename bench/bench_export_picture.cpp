// The diagram of 2,001 items (a root, 20 branches of 99 leaves) as a vector picture: SVG and PDF
// through CDiagramPicture, beside the same drawing rasterised to PNG (what a picture export
// writes) and beside the floor, the "map" the page itself asks for before it can draw anything.
#include "diagram/CDiagramPicture.h"
#include "diagram/CMapAssembly.h"
#include "store/CKnowledgeDB.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBranches = 20;
constexpr int kLeaves = 99;
constexpr int kItems = 1 + kBranches + kBranches * kLeaves;

struct Fixture
{
    QTemporaryDir dir;
    CKnowledgeDB db;
    int root = -1;

    Fixture()
    {
        db.Open(u":memory:"_s, true);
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

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void Report(benchmark::State& state, const CDiagramPicture& picture)
{
    state.counters["items"] = static_cast<double>(picture.Nodes().size());
}

void BM_MapFloor(benchmark::State& state)
{
    Fixture& f = Shared();
    MapRequest request;
    request.rootItem = f.root;
    request.maxItems = kItems;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CMapAssembly(f.db).BuildMap(request));
    }
}

void BM_ExportSvg(benchmark::State& state)
{
    Fixture& f = Shared();
    CDiagramPicture picture;
    for (auto _ : state) {
        picture.Build(f.db, f.Options());
        picture.WriteSvg(f.dir.filePath(u"plan.svg"_s));
    }
    Report(state, picture);
}

void BM_ExportPdf(benchmark::State& state)
{
    Fixture& f = Shared();
    CDiagramPicture picture;
    for (auto _ : state) {
        picture.Build(f.db, f.Options());
        picture.WritePdf(f.dir.filePath(u"plan.pdf"_s));
    }
    Report(state, picture);
}

// The raster beside it: the same drawing painted into a PNG at the screen's size, capped as the
// picture export caps the page's drawing.
void BM_ExportPng(benchmark::State& state)
{
    Fixture& f = Shared();
    CDiagramPicture picture;
    for (auto _ : state) {
        picture.Build(f.db, f.Options());
        const QSize size = picture.Size().toSize().boundedTo(QSize(16000, 16000));
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        picture.Paint(painter);
        painter.end();
        image.save(f.dir.filePath(u"plan.png"_s));
    }
    Report(state, picture);
}

} // namespace

BENCHMARK(BM_MapFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportSvg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPng)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

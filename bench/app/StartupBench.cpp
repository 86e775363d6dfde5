// From process start to the first drawing of the diagram on the sample knowledge base, offscreen,
// beside its floor: a bare Qt WebEngine view that loads the same page from the same resources and
// ends when the page has loaded. Both run as child processes, so each start is a cold start of the
// process (the system's file cache stays warm). Also reports the peak memory of the program and
// its web engine processes. The same start on a knowledge base of a million items and 2.5 million
// relations shows what of the start grows with the file.
#include "bench/MillionKnowledgeBase.h"
#include "bench/ProcessMemory.h"
#include "document/SampleKnowledgeBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

QTemporaryDir& Home()
{
    static QTemporaryDir dir;
    return dir;
}

QString SamplePath()
{
    static const QString path = [] {
        QString file = Home().filePath(u"Beispiel.kdb"_s);
        CreateSampleKnowledgeBase(file);
        return file;
    }();
    return path;
}

// TRELVANE_BENCH_MILLION_DB keeps the generated file for later runs (it is made when missing).
QString MillionPath()
{
    static const QString path = [] {
        QString file = qEnvironmentVariable("TRELVANE_BENCH_MILLION_DB", Home().filePath(u"million.kdb"_s));
        if (!QFile::exists(file) && !benchkb::GenerateMillion(file)) {
            file.clear();
        }
        return file;
    }();
    return path;
}

QProcessEnvironment Environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, Home().path());
    env.insert(u"XDG_CONFIG_HOME"_s, Home().filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, Home().filePath(u"data"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--no-sandbox --disable-gpu"_s);
    return env;
}

// The largest resident sizes the process and all its descendants (the web engine's zygote and
// renderer) reached, summed, in KiB.
qint64 PeakKib(qint64 pid)
{
    QHash<qint64, qint64> parentOf;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 candidate = entry.toLongLong(&numeric);
        QFile stat(u"/proc/%1/stat"_s.arg(entry));
        if (!numeric || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        parentOf.insert(candidate, text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong());
    }
    qint64 total = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        qint64 ancestor = it.key();
        while (ancestor > 1 && ancestor != pid) {
            ancestor = parentOf.value(ancestor, 0);
        }
        if (ancestor == pid) {
            total += std::max(0L, benchmem::PeakKiB(std::to_string(it.key())));
        }
    }
    return total;
}

// Starts `program` and waits for a line starting with `marker`; the seconds until then.
double TimeUntil(const QString& program, const QStringList& arguments, const QByteArray& marker, qint64* peak)
{
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray seen;
    while (!seen.contains(marker) && process.waitForReadyRead(60000)) {
        seen += process.readAllStandardOutput();
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (peak) {
        *peak = PeakKib(process.processId());
    }
    process.waitForFinished(30000);
    return seen.contains(marker) ? seconds : -1;
}

const QString& BinDir()
{
    static const QString dir = QString::fromUtf8(TRELVANE_BIN_DIR);
    return dir;
}

// Times each start of `program` until it prints `marker`; the peak memory of the last start.
void TimeStarts(benchmark::State& state, const QString& program, const QStringList& arguments,
                const QByteArray& marker)
{
    qint64 peak = 0;
    for (auto _ : state) {
        const double seconds = TimeUntil(program, arguments, marker, &peak);
        if (seconds < 0) {
            state.SkipWithError("the program did not report");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_StartToDiagramReady(benchmark::State& state)
{
    TimeStarts(state, BinDir() + u"/trelvane"_s, {u"--quit-when-ready"_s, SamplePath()}, "diagramready");
}

void BM_StartToDiagramReadyMillion(benchmark::State& state)
{
    const QString path = MillionPath();
    if (path.isEmpty()) {
        state.SkipWithError("the knowledge base of a million items could not be written");
        return;
    }
    TimeStarts(state, BinDir() + u"/trelvane"_s, {u"--quit-when-ready"_s, path}, "diagramready");
}

void BM_Floor_BareWebEnginePageLoad(benchmark::State& state)
{
    TimeStarts(state, BinDir() + u"/trelvane_page_floor"_s, {}, "loaded");
}

BENCHMARK(BM_StartToDiagramReady)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToDiagramReadyMillion)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_BareWebEnginePageLoad)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Extraction beside the converter programs of poppler-utils and a bare libzip + expat pass, on
// documents generated here: a 200-page and a 1-page PDF written by QPdfWriter, and a word-processor
// package with a large body.
#include "extract/CExtractClient.h"
#include "extract/COfficeReader.h"
#include "extract/CPdfReader.h"
#include "extract/CPreview.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <expat.h>

#include <benchmark/benchmark.h>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

// One temporary directory for the whole process, made on first use. Every generated document and
// every tool output goes into it, and it is removed when the program exits.
QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Writes a PDF once per name. If the file already exists, its path comes back unchanged and
// `pages` is ignored, so every benchmark naming "200.pdf" shares the first file made.
QString WritePdf(const QString& name, int pages)
{
    const QString path = Folder().filePath(name);
    if (QFile::exists(path)) {
        return path;
    }
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one device unit is one point, so the drawText coordinates below are in
    // points on the A4 page.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(u"DejaVu Sans"_s);
    font.setPointSize(10);
    painter.setFont(font);
    int word = 0;
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            writer.newPage();
        }
        // Each page gets 60 lines, 12 units apart. The last line sits at 40 + 59 * 12 = 748,
        // inside the page height.
        for (int line = 0; line < 60; ++line) {
            QString text;
            for (int w = 0; w < 12; ++w) {
                // The running counter is scattered over at most 5000 distinct words. For example,
                // word 1 gives 7919 % 5000 = 2919.
                text += u"word"_s + QString::number((word++ * 7919) % 5000) + u' ';
            }
            painter.drawText(40, 40 + line * 12, text);
        }
    }
    return path;
}

// Writes a package whose only entry is word/document.xml, cached by name like WritePdf. Each
// paragraph holds a bold run and a second run with preserved space.
QString WriteDocx(const QString& name, int paragraphs)
{
    const QString path = Folder().filePath(name);
    if (QFile::exists(path)) {
        return path;
    }
    QByteArray xml = "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body>";
    for (int p = 0; p < paragraphs; ++p) {
        xml += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Paragraph ";
        xml += QByteArray::number(p);
        xml += " with some words of text in it</w:t></w:r><w:r><w:t xml:space=\"preserve\"> and a second "
               "run</w:t></w:r></w:p>";
    }
    xml += "</w:body></w:document>";
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // libzip is told not to free `xml`. It reads the buffer when zip_close writes the archive, so
    // `xml` must outlive that call.
    zip_source_t* source = zip_source_buffer(z, xml.constData(), static_cast<zip_uint64_t>(xml.size()), 0);
    zip_file_add(z, "word/document.xml", source, 0);
    zip_close(z);
    return path;
}

// Standard output is discarded. The wait is at most 600000 ms (ten minutes), and the result is
// true only for a finished run with exit code 0.
bool RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

void ToolBench(benchmark::State& state, const QString& program, const QStringList& args)
{
    // Each tool is looked up on PATH first, so a missing program marks the benchmark as skipped
    // rather than timing failed starts.
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("poppler-utils are not installed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunTool(program, args));
    }
}

void BM_FloorPdftotext200Pages(benchmark::State& state)
{
    ToolBench(state, u"pdftotext"_s, {u"-q"_s, WritePdf(u"200.pdf"_s, 200), Folder().filePath(u"out.txt"_s)});
}

void BM_PdfText200Pages(benchmark::State& state)
{
    const QString pdf = WritePdf(u"200.pdf"_s, 200);
    for (auto _ : state) {
        QString text;
        CPdfReader::Read(pdf, 100'000'000, {}, &text, nullptr);
        benchmark::DoNotOptimize(text);
    }
}

void BM_HelperPdf200Pages(benchmark::State& state)
{
    const QString pdf = WritePdf(u"200.pdf"_s, 200);
    CExtractClient client;
    // One call before the loop warms the client, so the timed calls measure a helper that is
    // already running.
    client.Extract({pdf});
    for (auto _ : state) {
        benchmark::DoNotOptimize(client.Extract({pdf}));
    }
}

void BM_FloorPdftotextOnePage(benchmark::State& state)
{
    ToolBench(state, u"pdftotext"_s, {u"-q"_s, WritePdf(u"1.pdf"_s, 1), Folder().filePath(u"out1.txt"_s)});
}

// Text and preview of one page through a warm helper: what archiving pays per file.
void BM_HelperPdfOnePage(benchmark::State& state)
{
    const QString pdf = WritePdf(u"1.pdf"_s, 1);
    CExtractClient client;
    client.Extract({pdf});
    for (auto _ : state) {
        benchmark::DoNotOptimize(client.Extract({pdf}));
    }
}

void BM_FloorPdftoppmFirstPage(benchmark::State& state)
{
    // Renders only page 1 of the 200-page file, scaled to 1024, as a PNG named with the "page"
    // prefix. This matches the 1024 by 1024 render plus PNG encoding in BM_PdfPreviewFirstPage.
    ToolBench(state, u"pdftoppm"_s,
              {u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s, u"-scale-to"_s, u"1024"_s,
               WritePdf(u"200.pdf"_s, 200), Folder().filePath(u"page"_s)});
}

void BM_PdfPreviewFirstPage(benchmark::State& state)
{
    const QString pdf = WritePdf(u"200.pdf"_s, 200);
    for (auto _ : state) {
        const QImage page = CPdfReader::RenderFirstPage(pdf, {1024, 1024});
        benchmark::DoNotOptimize(CPreview::Png(page));
    }
}

void BM_FloorZipInflateExpat(benchmark::State& state)
{
    const QString docx = WriteDocx(u"big.docx"_s, 200000);
    for (auto _ : state) {
        int error = 0;
        // Read-only open. Further down, zip_discard closes the archive without writing anything
        // back.
        zip_t* z = zip_open(QFile::encodeName(docx).constData(), ZIP_RDONLY, &error);
        zip_file_t* f = zip_fopen(z, "word/document.xml", 0);
        XML_Parser parser = XML_ParserCreate("UTF-8");
        char block[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(f, block, sizeof(block))) > 0) {
            // The block is streamed into expat with no handlers set, so this measures only
            // inflating and tokenizing. The cast is exact because n is at most 65536.
            XML_Parse(parser, block, static_cast<int>(n), 0);
        }
        // An empty final call tells expat the input has ended.
        XML_Parse(parser, nullptr, 0, 1);
        XML_ParserFree(parser);
        zip_fclose(f);
        zip_discard(z);
    }
}

void BM_OfficeReaderDocx(benchmark::State& state)
{
    const QString docx = WriteDocx(u"big.docx"_s, 200000);
    for (auto _ : state) {
        COfficeReader::Output out;
        COfficeReader::Read(docx, 500'000'000, &out);
        benchmark::DoNotOptimize(out.text);
    }
}

} // namespace

// Real time is used because the poppler-utils benchmarks spend their time in child processes,
// which this process's CPU time would not count.
BENCHMARK(BM_FloorPdftotext200Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfText200Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HelperPdf200Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorPdftotextOnePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HelperPdfOnePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorPdftoppmFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfPreviewFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorZipInflateExpat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OfficeReaderDocx)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // This must be set before QGuiApplication is constructed, so that fonts and painting for
    // QPdfWriter work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // QGuiApplication has already removed its own arguments from argc and argv, so the benchmark
    // library parses only the rest.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

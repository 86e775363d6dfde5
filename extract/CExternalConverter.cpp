/*
 * Gets text from older document formats through external command-line programs. Convert tries each
 * table entry for the file's extension in order and returns the first non-blank output. For office
 * extensions, when allowed, it falls back to a headless soffice conversion. Programs are looked up
 * only in fixed system folders. Run starts each one with a minimal environment rooted in the work
 * folder and no stdin or stderr. It kills the program on timeout or when its output passes the
 * byte cap.
 */
#include "extract/CExternalConverter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Each entry holds an extension without its dot, a program name, and a builder that makes the
// argument list from the absolute path.
struct Converter
{
    const char* extension;
    const char* program;
    QStringList (*arguments)(const QString& path);
};

// Absolute paths only, so that a file named like an option cannot become one.
const Converter kConverters[] = {
    {"doc", "antiword",
     [](const QString& p) {
         // For .doc, antiword is tried first. The catdoc entry runs only when antiword is missing,
         // fails or prints only whitespace.
         return QStringList{u"-m"_s, u"UTF-8.txt"_s, u"-w"_s, u"0"_s, p};
     }},
    {"doc", "catdoc",
     [](const QString& p) {
         return QStringList{u"-d"_s, u"utf-8"_s, u"-w"_s, p};
     }},
    {"dot", "antiword",
     [](const QString& p) {
         return QStringList{u"-m"_s, u"UTF-8.txt"_s, u"-w"_s, u"0"_s, p};
     }},
    {"xls", "xls2csv",
     [](const QString& p) {
         return QStringList{u"-d"_s, u"utf-8"_s, p};
     }},
    {"ppt", "catppt",
     [](const QString& p) {
         return QStringList{u"-d"_s, u"utf-8"_s, p};
     }},
    {"wpd", "wpd2text", [](const QString& p) { return QStringList{p}; }},
    {"wps", "wps2text", [](const QString& p) { return QStringList{p}; }},
};

// These extensions go to soffice when allowed, including ones with no table entry, such as wri or
// pub.
const char* const kOfficeExtensions[] = {"doc", "dot", "xls", "ppt", "wpd", "wps",
                                         "wri", "sxw", "sxc", "sxi", "pub"};

// findExecutable searches only the listed folders, in that order.
QString FindProgram(const char* name)
{
    // Never the caller's PATH: only the system's own folders.
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {u"/usr/bin"_s, u"/bin"_s, u"/usr/local/bin"_s});
}

bool OfficeConvert(const QString& path, const QString& workFolder, qint64 maxBytes, QByteArray* text)
{
    const QString soffice = FindProgram("soffice");
    if (soffice.isEmpty()) {
        return false;
    }
    const QString outFolder = QDir(workFolder).filePath(u"office"_s);
    QDir().mkpath(outFolder);
    QByteArray ignored;
    const QStringList args{u"--headless"_s,
                           u"--norestore"_s,
                           u"--convert-to"_s,
                           u"txt:Text (encoded):UTF8"_s,
                           u"--outdir"_s,
                           outFolder,
                           path};
    if (!CExternalConverter::Run(soffice, args, workFolder, maxBytes, &ignored)) {
        return false;
    }
    // soffice names its output after the complete base name, so report.v2.doc becomes
    // office/report.v2.txt. Its stdout is discarded but still capped.
    QFile out(QDir(outFolder).filePath(QFileInfo(path).completeBaseName() + u".txt"_s));
    // An output file over the cap is refused. It is removed only after a successful read.
    if (!out.open(QIODevice::ReadOnly) || out.size() > maxBytes) {
        return false;
    }
    *text = out.readAll();
    out.remove();
    return true;
}

} // namespace

bool CExternalConverter::Convert(const QString& path, const QString& workFolder, bool allowOffice,
                                 qint64 maxBytes, QByteArray* text)
{
    // The absolute path is passed, so a file name starting with '-' cannot be read as an option.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString extension = QFileInfo(path).suffix().toLower();
    for (const Converter& converter : kConverters) {
        if (extension != QLatin1StringView(converter.extension)) {
            continue;
        }
        const QString program = FindProgram(converter.program);
        if (!program.isEmpty() && Run(program, converter.arguments(absolute), workFolder, maxBytes, text) &&
            !text->trimmed().isEmpty()) {
            return true;
        }
    }
    // The office fallback runs only when no table entry gave text, and its result is final.
    if (allowOffice) {
        for (const char* office : kOfficeExtensions) {
            if (extension == QLatin1StringView(office)) {
                return OfficeConvert(absolute, workFolder, maxBytes, text);
            }
        }
    }
    // The text is cleared because a failed Run may have left partial output in it.
    text->clear();
    return false;
}

bool CExternalConverter::Run(const QString& program, const QStringList& arguments, const QString& workFolder,
                             qint64 maxBytes, QByteArray* output)
{
    output->clear();
    QProcess process;
    // The environment starts empty, so the converter inherits none of this process's variables.
    QProcessEnvironment env;
    env.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    env.insert(u"HOME"_s, workFolder);
    env.insert(u"TMPDIR"_s, workFolder);
    env.insert(u"LANG"_s, u"C.UTF-8"_s);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    // A program that has not started within 5 seconds counts as a failure.
    if (!process.waitForStarted(5000)) {
        return false;
    }
    const QDeadlineTimer deadline(kTimeoutMs);
    bool tooMuch = false;
    // Each wait takes at most 200 ms, so the deadline and the output cap are checked at least that
    // often while output arrives.
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired() || tooMuch) {
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
        process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
        output->append(process.readAllStandardOutput());
        tooMuch = output->size() > maxBytes;
    }
    // This reads whatever the program wrote between the last wait and its exit.
    output->append(process.readAllStandardOutput());
    // Success needs a normal exit with code 0 and total output within the cap.
    return !tooMuch && output->size() <= maxBytes && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

/*
 * Dispatches the command-line commands and implements those that create, inspect, import, export,
 * replay undo steps and send diagram requests. Run picks a method by the first argument and passes
 * on the rest. Each method returns the exit code: 2 for wrong arguments or numbers, 1 for a
 * failure. Commands that change a knowledge base follow one path: IsKnowledgeBase checks the file,
 * OpenDocument opens it with a stderr notifier, the work is done, and SaveDocument writes it back.
 * TakeMask and TakeOption strip their options from a copy of the arguments before the remaining
 * count is checked.
 */
#include "cli/CCliCommands.h"

#include "cli/CCliDiagramHost.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/CDiagramDispatcher.h"
#include "diagram/CDiagramPicture.h"
#include "diagram/DiagramSettings.h"
#include "document/CTrvDoc.h"
#include "document/FileMasks.h"
#include "document/KnowledgeBasePaths.h"
#include "document/SampleKnowledgeBase.h"
#include "store/CKnowledgeDB.h"
#include "store/IAccessNotifier.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Prints one message on the error stream for each database access failure; it keeps only a
// reference to the stream.
class CStderrAccessNotifier : public IAccessNotifier
{
public:
    explicit CStderrAccessNotifier(QTextStream& err)
        : m_err(err)
    {
    }

    void OnDatabaseNotAccessible(int) override { m_err << LoadString(IDS_DB_NOT_ACCESSIBLE) << Qt::endl; }

private:
    QTextStream& m_err;
};

// Pairs of the label Info prints and the table whose rows it counts, in output order.
const char* const kCountedTables[][2] = {
    {"items", "Items"},
    {"relations", "Relations"},
    {"itemtemplates", "ItemTemplates"},
    {"relationtemplates", "RelationTemplates"},
    {"records", "Repository"},
    {"itemattachments", "ItemAttachments"},
    {"relationattachments", "RelationAttachments"},
    {"users", "Users"},
    {"undosteps", "UndoStack"},
    {"redosteps", "RedoStack"},
};

// Every writer, but a knowledge base copy keeps its archived data unless the mask says otherwise.
constexpr int kDefaultExportMask = ~kExportWithoutData;

} // namespace

// Only the first argument selects the command, and the rest goes to it unchanged; undo and redo
// share Replay, which the bool tells apart. An unknown or absent command prints the usage and
// returns 2.
int CCliCommands::Run(const QStringList& args)
{
    const QString command = args.value(0);
    if (command == u"new"_s) {
        return New(args.mid(1));
    }
    if (command == u"sample"_s) {
        return Sample(args.mid(1));
    }
    if (command == u"info"_s) {
        return Info(args.mid(1));
    }
    if (command == u"import"_s) {
        return Import(args.mid(1));
    }
    if (command == u"export"_s) {
        return Export(args.mid(1));
    }
    if (command == u"undo"_s || command == u"redo"_s) {
        return Replay(args.mid(1), command == u"undo"_s);
    }
    if (command == u"publish"_s) {
        return Publish(args.mid(1));
    }
    if (command == u"token"_s) {
        return Token(args.mid(1));
    }
    if (command == u"request"_s) {
        return Request(args.mid(1));
    }
    if (command == u"extract"_s) {
        return Extract(args.mid(1));
    }
    if (command == u"words"_s) {
        return Words(args.mid(1));
    }
    if (command == u"archive"_s) {
        return Archive(args.mid(1));
    }
    if (command == u"search"_s) {
        return Search(args.mid(1));
    }
    if (command == u"capture"_s) {
        return Capture(args.mid(1));
    }
    return Usage();
}

// Prints every usage text in turn and returns 2, the exit code the commands use for wrong
// arguments.
int CCliCommands::Usage()
{
    m_err << LoadString(IDS_CLI_USAGE) << Qt::endl;
    m_err << LoadString(IDS_CLI_USAGE_PICTURE) << Qt::endl;
    m_err << LoadString(IDS_CLI_USAGE_REQUEST) << Qt::endl;
    m_err << LoadString(IDS_CLI_USAGE_EXTRACT) << Qt::endl;
    m_err << LoadString(IDS_PUBLISH_USAGE) << Qt::endl;
    m_err << LoadString(IDS_TOKEN_CLI_USAGE) << Qt::endl;
    m_err << LoadString(IDS_ARCHIVE_CLI_USAGE) << Qt::endl;
    m_err << LoadString(IDS_ARCHIVE_CLI_ALLOW_OFFICE) << Qt::endl;
    m_err << LoadString(IDS_CLI_USAGE_CAPTURE) << Qt::endl;
    m_err << LoadString(IDS_CLI_USAGE_CAPTURE_ROBOTS) << Qt::endl;
    m_err << LoadString(IDS_CLI_USAGE_CAPTURE_PREVIEWS) << Qt::endl;
    return 2;
}

int CCliCommands::New(const QStringList& args)
{
    if (args.size() != 1) {
        return Usage();
    }
    CKnowledgeDB db;
    CStderrAccessNotifier notifier(m_err);
    db.SetAccessNotifier(&notifier);
    // Opens with true, unlike Info's false; a failure is reported as one to create, with the
    // database's own error text.
    if (!db.Open(args[0], true)) {
        m_err << LoadString(IDS_CLI_CANNOT_CREATE).arg(args[0], db.LastError()) << Qt::endl;
        return 1;
    }
    return 0;
}

int CCliCommands::Sample(const QStringList& args)
{
    if (args.size() != 1) {
        return Usage();
    }
    const QString& path = args[0];
    // Only the name is checked here; the file itself must not exist yet.
    if (!IsKnowledgeBasePath(path)) {
        m_err << LoadString(IDS_CLI_NOT_KDB_NAME).arg(path) << Qt::endl;
        return 1;
    }
    // QFileInfo::exists follows links and is false for a link whose target is gone, so the
    // isSymLink test is needed to refuse such a dangling link too.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        m_err << LoadString(IDS_CLI_FILE_EXISTS).arg(path) << Qt::endl;
        return 1;
    }
    if (!CreateSampleKnowledgeBase(path)) {
        m_err << LoadString(IDS_CLI_SAMPLE_FAILED).arg(path) << Qt::endl;
        return 1;
    }
    return 0;
}

int CCliCommands::Info(const QStringList& args)
{
    if (args.size() != 1) {
        return Usage();
    }
    const QString& path = args[0];
    // The check already printed why the file is no knowledge base, so only the exit code is left
    // to return.
    if (!IsKnowledgeBase(path)) {
        return 1;
    }
    CKnowledgeDB db;
    CStderrAccessNotifier notifier(m_err);
    db.SetAccessNotifier(&notifier);
    if (!db.Open(path, false)) {
        m_err << LoadString(IDS_CLI_CANNOT_OPEN).arg(path, db.LastError()) << Qt::endl;
        return 1;
    }
    QString value;
    // value is reused for both properties; the ternary prints empty text whenever GetProperty
    // fails, whatever value holds then.
    m_out << "dbvers: " << (db.GetProperty(u"dbvers"_s, value) ? value : QString()) << '\n';
    m_out << "duc: " << (db.GetProperty(u"duc"_s, value) ? value : QString()) << '\n';
    for (const auto& [label, table] : kCountedTables) {
        m_out << label << ": " << db.CountRows(table) << '\n';
    }
    m_out << "user: " << db.GetUserName(db.CurrentUser()) << '\n';
    // Lines end in a plain newline rather than Qt::endl, so this one flush pushes the whole report
    // out.
    m_out.flush();
    return 0;
}

bool CCliCommands::IsKnowledgeBase(const QString& path)
{
    switch (CKnowledgeDB::CheckFile(path)) {
    case CKnowledgeDB::FileCheck::Missing:
        m_err << LoadString(IDS_CLI_FILE_MISSING).arg(path) << Qt::endl;
        return false;
    case CKnowledgeDB::FileCheck::Empty:
        m_err << LoadString(IDS_CLI_FILE_EMPTY).arg(path) << Qt::endl;
        return false;
    case CKnowledgeDB::FileCheck::NotDatabase:
        m_err << LoadString(IDS_CLI_NOT_DATABASE).arg(path) << Qt::endl;
        return false;
    case CKnowledgeDB::FileCheck::NotKnowledgeBase:
        m_err << LoadString(IDS_CLI_NOT_KNOWLEDGE_BASE).arg(path) << Qt::endl;
        return false;
    case CKnowledgeDB::FileCheck::KnowledgeBase:
        return true;
    }
    // Reached only for a value outside the listed states, which counts as no knowledge base.
    return false;
}

bool CCliCommands::TakeMask(QStringList& args, int fallback, int& mask)
{
    mask = fallback;
    const qsizetype at = args.indexOf(u"--mask"_s);
    if (at < 0) {
        return true;
    }
    const QString value = args.value(at + 1);
    // Removes "--mask" and its value, or only the flag when it is last. For ["a.kdb", "--mask"],
    // at is 1, one entry goes, and the empty value then fails the number check.
    args.remove(at, qMin<qsizetype>(2, args.size() - at));
    bool ok = false;
    // Masks are bit sets: 0x200 as well as 512, and -1 for every bit.
    mask = value.toInt(&ok, 0);
    // On a bad number the callers return 2, so the mask toInt left behind is never used.
    if (!ok) {
        m_err << LoadString(IDS_CLI_BAD_NUMBER).arg(value) << Qt::endl;
    }
    return ok;
}

int CCliCommands::Import(const QStringList& arguments)
{
    QStringList args = arguments;
    int mask = kImportAll;
    if (!TakeMask(args, kImportAll, mask)) {
        return 2;
    }
    // Counted after --mask is gone: exactly the knowledge base and the file to import.
    if (args.size() != 2) {
        return Usage();
    }
    const QString& path = args[0];
    // The name must be a knowledge base name even when the file does not exist yet, because the
    // save will create it under that name.
    if (!IsKnowledgeBasePath(path)) {
        m_err << LoadString(IDS_CLI_NOT_KDB_NAME).arg(path) << Qt::endl;
        return 1;
    }
    CStderrAccessNotifier notifier(m_err);
    CTrvDoc doc;
    // A missing knowledge base starts in memory and gets its file by the save, as in the program.
    if (QFileInfo::exists(path)) {
        if (!OpenDocument(doc, notifier, path)) {
            return 1;
        }
    } else {
        doc.SetAccessNotifier(&notifier);
        if (!doc.OnNewDocument()) {
            m_err << LoadString(IDS_CLI_CANNOT_CREATE).arg(path, QString()) << Qt::endl;
            return 1;
        }
    }
    int rootItem = -1;
    // rootItem receives the root item of the import; it is printed only after the save succeeds.
    if (!doc.ImportFile(args[1], mask, rootItem)) {
        m_err << LoadString(IDS_CLI_IMPORT_FAILED).arg(args[1]) << Qt::endl;
        // The import's own error detail, when there is one, follows the general message.
        if (!doc.LastImportError().isEmpty()) {
            m_err << doc.LastImportError() << Qt::endl;
        }
        return 1;
    }
    if (!SaveDocument(doc, path)) {
        return 1;
    }
    m_out << rootItem << Qt::endl;
    return 0;
}

int CCliCommands::Export(const QStringList& arguments)
{
    QStringList args = arguments;
    // The picture test looks at the second argument as given, before any --mask is taken out, and
    // hands over the unchanged list.
    if (IsVectorPicture(args.value(1))) {
        return ExportPicture(args);
    }
    int mask = kDefaultExportMask;
    if (!TakeMask(args, kDefaultExportMask, mask)) {
        return 2;
    }
    if (args.size() != 2) {
        return Usage();
    }
    CStderrAccessNotifier notifier(m_err);
    CTrvDoc doc;
    if (!OpenDocument(doc, notifier, args[0])) {
        return 1;
    }
    if (!doc.ExportFile(args[1], mask)) {
        m_err << LoadString(IDS_CLI_EXPORT_FAILED).arg(args[1]) << Qt::endl;
        return 1;
    }
    // The knowledge base is saved again after a successful export; a failed save turns the result
    // into 1.
    return SaveDocument(doc, args[0]) ? 0 : 1;
}

bool CCliCommands::IsVectorPicture(const QString& path)
{
    // Case-insensitive, so "Map.SVG" and "map.Pdf" both count.
    return path.endsWith(u".svg"_s, Qt::CaseInsensitive) || path.endsWith(u".pdf"_s, Qt::CaseInsensitive);
}

bool CCliCommands::TakeOption(QStringList& args, const QString& name, QString& value)
{
    // An absent option leaves value untouched, so the caller's preset default stays in force.
    const qsizetype at = args.indexOf(name);
    if (at < 0) {
        return true;
    }
    // A name given as the last argument has no value; the list is left unchanged and false is
    // returned.
    if (at + 1 >= args.size()) {
        return false;
    }
    value = args[at + 1];
    args.remove(at, 2);
    return true;
}

int CCliCommands::ExportPicture(const QStringList& arguments)
{
    QStringList args = arguments;
    QString rootText;
    // Scale 1 is the default without --scale; without --root, rootText stays empty and the
    // PictureOptions root item keeps its own value.
    QString scaleText = u"1"_s;
    if (!TakeOption(args, u"--root"_s, rootText) || !TakeOption(args, u"--scale"_s, scaleText) ||
        args.size() != 2) {
        return Usage();
    }
    PictureOptions options;
    bool ok = true;
    if (!rootText.isEmpty()) {
        options.rootItem = rootText.toInt(&ok);
        // Roots are non-negative item numbers; "-1" or "x" give the bad-number message and exit
        // code 2.
        if (!ok || options.rootItem < 0) {
            m_err << LoadString(IDS_CLI_BAD_NUMBER).arg(rootText) << Qt::endl;
            return 2;
        }
    }
    options.scale = scaleText.toDouble(&ok);
    // The range test is negated so that NaN, for which both comparisons fail, is refused too. For
    // example, "0" and "150" are refused, while "0.5" and "100" are accepted.
    if (!ok || !(options.scale > 0 && options.scale <= 100)) {
        m_err << LoadString(IDS_PICTURE_BAD_SCALE).arg(scaleText) << Qt::endl;
        return 2;
    }
    CStderrAccessNotifier notifier(m_err);
    CTrvDoc doc;
    if (!OpenDocument(doc, notifier, args[0])) {
        return 1;
    }
    // The picture shows what the person saved as the view: cross links, hierarchy, zoom, stretch.
    const DiagramSettings settings = ReadDiagramSettings(*doc.Store());
    options.crossLinks = settings.showCrossLinks;
    options.hierarchical = settings.hierarchical;
    options.zoom = settings.zoomFactor;
    options.stretch = settings.stretchFactor;
    CDiagramPicture picture;
    // A failed build is reported with the root text, which is empty when --root was not given, and
    // returns 1.
    if (!picture.Build(*doc.Store(), options)) {
        m_err << LoadString(IDS_PICTURE_NO_DIAGRAM).arg(rootText) << Qt::endl;
        return 1;
    }
    const QString& target = args[1];
    const bool written =
        target.endsWith(u".pdf"_s, Qt::CaseInsensitive) ? picture.WritePdf(target) : picture.WriteSvg(target);
    if (!written) {
        m_err << LoadString(IDS_CLI_EXPORT_FAILED).arg(target) << Qt::endl;
        return 1;
    }
    return 0;
}

int CCliCommands::Replay(const QStringList& args, bool undo)
{
    if (args.size() != 1 && args.size() != 2) {
        return Usage();
    }
    bool ok = true;
    // Without a count one step is replayed; "undo a.kdb 3" asks for three, while "0" or a
    // non-number give the bad-number message and 2.
    const int steps = args.size() == 2 ? args[1].toInt(&ok) : 1;
    if (!ok || steps < 1) {
        m_err << LoadString(IDS_CLI_BAD_NUMBER).arg(args.value(1)) << Qt::endl;
        return 2;
    }
    CStderrAccessNotifier notifier(m_err);
    CTrvDoc doc;
    if (!OpenDocument(doc, notifier, args[0])) {
        return 1;
    }
    // The count the document reports is printed after the save, which also happens when it is 0.
    const int replayed = undo ? doc.UndoSteps(steps) : doc.RedoSteps(steps);
    if (!SaveDocument(doc, args[0])) {
        return 1;
    }
    m_out << replayed << Qt::endl;
    return 0;
}

bool CCliCommands::OpenDocument(CTrvDoc& doc, IAccessNotifier& notifier, const QString& path)
{
    // Checking first lets the message say why a file cannot be opened, and the notifier is set
    // before opening so failures during the open reach it. Every caller declares its notifier
    // before the document, so the notifier is destroyed after it.
    if (!IsKnowledgeBase(path)) {
        return false;
    }
    doc.SetAccessNotifier(&notifier);
    if (!doc.OnOpenDocument(path)) {
        m_err << LoadString(IDS_CLI_CANNOT_OPEN).arg(path, QString()) << Qt::endl;
        return false;
    }
    return true;
}

bool CCliCommands::SaveDocument(CTrvDoc& doc, const QString& path)
{
    // Every caller passes the same path it opened or created.
    if (doc.OnSaveDocument(path)) {
        return true;
    }
    m_err << LoadString(IDS_CLI_CANNOT_SAVE).arg(path) << Qt::endl;
    return false;
}

int CCliCommands::Request(const QStringList& args)
{
    if (args.size() != 2) {
        return Usage();
    }
    const QString& path = args[0];
    if (!IsKnowledgeBase(path)) {
        return 1;
    }
    QString request = args[1];
    // "-" makes the whole of standard input, read as UTF-8, the request.
    if (request == u"-"_s) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            return 1;
        }
        request = QString::fromUtf8(in.readAll());
    }
    CStderrAccessNotifier notifier(m_err);
    CTrvDoc doc;
    // The file was already checked above, so the document is opened directly.
    doc.SetAccessNotifier(&notifier);
    if (!doc.OnOpenDocument(path)) {
        m_err << LoadString(IDS_CLI_CANNOT_OPEN).arg(path, QString()) << Qt::endl;
        return 1;
    }
    // Host requests the dispatcher makes are logged on the error stream, leaving standard output
    // for the response alone.
    CCliDiagramHost host(m_err);
    CDiagramDispatcher dispatcher(doc, &host);
    m_out << dispatcher.Invoke(request);
    // Flushed before the save, so the response is out even when the save then fails and 1 is
    // returned.
    m_out.flush();
    if (!doc.OnSaveDocument(path)) {
        m_err << LoadString(IDS_CLI_CANNOT_SAVE).arg(path) << Qt::endl;
        return 1;
    }
    return 0;
}

/*
 * Runs the program's start-up and its application commands around one document, one diagram
 * dispatcher and one main window, which InitInstance creates and links to each other. Start-up
 * first offers the command-line file to a running instance over a local socket and returns false
 * when one answers. Otherwise it writes the sample knowledge base if it is missing, picks the
 * start file through a guard kept in the settings, opens that file or a new document, and shows
 * the window. The file commands pass through SaveModified before anything replaces the document,
 * and opening, importing and exporting do nothing while a long job is running. Hidden command-line
 * options drive measurement and screenshot runs that wait for the diagram view's diagramReady
 * signal and then quit.
 */
#include "app/CTrvApp.h"

#include "app/AppFlags.h"
#include "app/AppSettings.h"
#include "app/CAccessMessage.h"
#include "app/CBrowserView.h"
#include "app/CLongOperation.h"
#include "app/CMainFrame.h"
#include "app/CommandIds.h"
#include "app/PrintSetup.h"
#include "app/PublishCommand.h"
#include "app/dialogs/CExportCommand.h"
#include "app/dialogs/CExportFileDlg.h"
#include "app/dialogs/CImportFileDlg.h"
#include "app/views/CItemListView.h"
#include "app/views/CPropertyView.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/CDiagramDispatcher.h"
#include "document/CTrvDoc.h"
#include "document/FileMasks.h"
#include "document/KnowledgeBasePaths.h"
#include "document/SampleKnowledgeBase.h"

#include <QAction>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Number of slots, File1 to File16, under "Recent File List"; RememberRecentFile writes at most
// this many and removes the keys beyond its list.
constexpr int kRecentFiles = 16;
// Settings group for the start-up guard values MRUDatabase, MRULoadSuccessfull and Finished, which
// InitInstance and ExitInstance read and write.
const QString kProgramStart = u"ProgramStart"_s;

// Name of the local socket for detecting a second start; HandOverToRunningInstance connects to it
// and ListenForSecondStarts listens on it, so both build it the same way. When USER is not set,
// the login part falls back to "user".
QString ServerName()
{
    // One instance per person: the login is part of the name.
    return u"trelvane-%1"_s.arg(qEnvironmentVariable("USER", u"user"_s));
}

// Folder under the user's documents location where the open and save dialogs start and the sample
// is written.
QString DocumentsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u"/Trelvane"_s;
    // Created on every call; a failure is not reported and the path is returned anyway.
    QDir().mkpath(folder);
    return folder;
}

// Builds one QFileDialog name-filter entry from a string-table text and a semicolon-separated
// pattern list.
QString FilterEntry(int textId, const QString& pattern)
{
    // The table's texts already name their patterns; Qt needs them in its own form.
    const QString text = LoadString(textId);
    // For example "*.kdb;*.csv" becomes "*.kdb *.csv", the space-separated form QFileDialog
    // expects.
    const QString qtPattern = QString(pattern).replace(u';', u' ');
    // When the text has its own parenthesised part, everything from the last "(" on is replaced by
    // the Qt pattern; otherwise the pattern is appended, as in "Text (*.csv)".
    return text.contains(u'(')
               ? QString(text).replace(text.mid(text.lastIndexOf(u'(')), u"(%1)"_s.arg(qtPattern))
               : u"%1 (%2)"_s.arg(text, qtPattern);
}

// The list order is the order shown in the open dialog, with the knowledge-base filter first.
QStringList OpenFilters()
{
    return {FilterEntry(IDS_FILTER_KDB, u"*.kdb"_s),
            FilterEntry(IDS_FILTER_ALL_SUPPORTED, u"*.kdb;*.csv;*.rdf;*.owl;*.xmi;*.xsd;*.xml;*.ged"_s),
            FilterEntry(IDS_FILTER_CSV, u"*.csv"_s),
            FilterEntry(IDS_FILTER_RDF, u"*.rdf"_s),
            FilterEntry(IDS_FILTER_OWL, u"*.owl"_s),
            FilterEntry(IDS_FILTER_XML, u"*.xml"_s),
            FilterEntry(IDS_FILTER_XMI, u"*.xmi"_s),
            FilterEntry(IDS_FILTER_XSD, u"*.xsd"_s),
            FilterEntry(IDS_FILTER_GEDCOM, u"*.ged"_s),
            FilterEntry(IDS_FILTER_ALL_FILES, u"*"_s)};
}

// The name typed follows the chosen filter's extension ("*.csv" gives "csv"; "*" and lists none).
void FollowFilterExtension(QFileDialog& dialog)
{
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        // The pattern lies between the last "(" and the closing ")": for "CSV (*.csv)" mid gives
        // "*.csv)" and chopped(1) drops the bracket, leaving "*.csv".
        const qsizetype open = filter.lastIndexOf(u'(');
        const QString pattern = filter.mid(open + 1).chopped(1).trimmed();
        // Only a single "*.ext" pattern yields a suffix; "*.kdb *.csv" contains a space and "*"
        // lacks the dot, so both give an empty suffix.
        const QString extension =
            pattern.startsWith(u"*."_s) && !pattern.contains(u' ') ? pattern.mid(2) : QString();
        // An empty suffix clears the default suffix, so no extension is added to a name typed
        // under "All files".
        dialog.setDefaultSuffix(extension);
        const QString typed = QFileInfo(dialog.selectedFiles().value(0)).fileName();
        // The typed name is replaced by appsettings::NameForFilter's result only when there is a
        // name and it is not a folder.
        if (!typed.isEmpty() && !QFileInfo(dialog.selectedFiles().value(0)).isDir()) {
            dialog.selectFile(appsettings::NameForFilter(typed, extension));
        }
    });
}

// The save dialog offers only knowledge base, CSV and all files; SaveAs treats a ".csv" name as an
// export and anything else as a knowledge base.
QStringList SaveFilters()
{
    return {FilterEntry(IDS_FILTER_KDB, u"*.kdb"_s), FilterEntry(IDS_FILTER_CSV, u"*.csv"_s),
            FilterEntry(IDS_FILTER_ALL_FILES, u"*"_s)};
}

} // namespace

CTrvApp::CTrvApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // The page's resources are compiled into a static library; this keeps them linked.
    Q_INIT_RESOURCE(page);
    // Set before any QSettings is built, because every default-constructed QSettings in these
    // files takes its storage location from these names.
    setOrganizationName(QString::fromLatin1(appsettings::kOrganisation));
    setApplicationName(QString::fromLatin1(appsettings::kApplication));
    setApplicationDisplayName(u"Trelvane"_s);
    setApplicationVersion(u"0.1"_s);
    setDesktopFileName(u"trelvane"_s);
    setWindowIcon(QIcon(u":/trelvane/icons/trelvane.svg"_s));
}

CTrvApp::~CTrvApp()
{
    // The document outlives the window: it must not reach the views while it closes.
    if (m_doc) {
        m_doc->SetViewHost(nullptr);
        m_doc->SetAccessNotifier(nullptr);
    }
    if (m_dispatcher) {
        m_dispatcher->SetHost(nullptr);
    }
    // The window goes before the members below are destroyed after this body (m_accessMessage,
    // then m_dispatcher, then m_doc); if it is already gone, the QPointer is null and delete does
    // nothing.
    delete m_frame.data();
}

bool CTrvApp::InitInstance()
{
    // Shows the usage text and help, takes one optional file and three hidden options for test and
    // measurement runs.
    QCommandLineParser parser;
    parser.setApplicationDescription(LoadString(IDS_APP_USAGE));
    parser.addHelpOption();
    parser.addPositionalArgument(u"file"_s, u"DATEI.kdb"_s);
    // For measurements and the end-to-end test: print the first drawing's size and end.
    QCommandLineOption quitWhenReady(u"quit-when-ready"_s);
    quitWhenReady.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quitWhenReady);
    // For looking at the program: pictures of edit and presentation mode, then the end.
    QCommandLineOption screenshot(u"screenshot"_s, QString(), u"png"_s);
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshot);
    // For measurements: once the diagram is drawn, "Als Bild exportieren" into the file through the
    // page, the time it took printed, then the end.
    QCommandLineOption exportPicture(u"export-picture"_s, QString(), u"png"_s);
    exportPicture.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(exportPicture);
    // process() prints help or a parse error and exits the program itself in those cases.
    parser.process(*this);
    // Empty when no file was given, since value(0) on an empty list returns an empty string.
    const QString commandFile = parser.positionalArguments().value(0);

    // Comes before anything is built: a second start forwards its file, or an empty line, and
    // returns false so the caller ends it.
    if (HandOverToRunningInstance(commandFile)) {
        return false;
    }
    QSettings settings;
    // Creation order matters: the dispatcher and the window hold the document by reference, and
    // the diagram view exists only once the frame does, so the host links follow.
    m_doc = std::make_unique<CTrvDoc>();
    m_dispatcher = std::make_unique<CDiagramDispatcher>(*m_doc, nullptr);
    m_frame = new CMainFrame(*m_doc, *m_dispatcher);
    m_dispatcher->SetHost(m_frame->DiagramView());
    m_doc->SetViewHost(m_frame);
    m_longOperation = new CLongOperation(*m_frame, *m_dispatcher, this);
    // The window's abort polling is answered by the long operation; the header names Escape as the
    // abort request.
    m_frame->SetAbortPoll([this] { return m_longOperation->Poll(); });
    m_accessMessage = std::make_unique<CAccessMessage>(m_frame, m_longOperation);
    m_doc->SetAccessNotifier(m_accessMessage.get());
    // Closing the window goes through SaveModified, which returns false on Cancel or a failed
    // save.
    m_frame->SetCloseGuard([this] { return SaveModified(); });
    // Each opened knowledge base becomes the guard's MRUDatabase and the head of the recent-file
    // list.
    connect(m_doc.get(), &CTrvDoc::knowledgeBaseOpened, this, [this](const QString& path) {
        QSettings store;
        appsettings::WriteText(store, kProgramStart, u"MRUDatabase"_s, path);
        RememberRecentFile(path);
    });
    // Needs the frame's actions, so it comes after the frame exists.
    ConnectCommands();
    RegisterFileType();
    // Runs only after the hand-over check failed, so this instance now takes the socket name.
    ListenForSecondStarts();

    // The sample is written before the start decides, so a first start opens it.
    const QString sample = SamplePath();
    // A failed write is only reported on the console; start-up goes on without the sample.
    if (!QFileInfo::exists(sample) && !CreateSampleKnowledgeBase(sample)) {
        qWarning().noquote() << LoadString(IDS_CLI_SAMPLE_FAILED).arg(sample);
    }

    QString startFile = commandFile;
    // Without a command-line file, appsettings::ChooseStartupFile decides from the values the last
    // run left and from whether the sample exists.
    if (startFile.isEmpty()) {
        appsettings::StartupGuard guard;
        guard.mruDatabase = appsettings::ReadText(settings, kProgramStart, u"MRUDatabase"_s);
        guard.mruLoadSuccessful = appsettings::ReadInt(settings, kProgramStart, u"MRULoadSuccessfull"_s, 0);
        guard.finished = appsettings::ReadInt(settings, kProgramStart, u"Finished"_s, 0);
        startFile = appsettings::ChooseStartupFile(guard, sample, QFileInfo::exists(sample));
    }
    // Both flags are cleared and synced before the file opens, so if opening crashes, the next
    // start reads MRULoadSuccessfull 0 and Finished 0.
    appsettings::WriteInt(settings, kProgramStart, u"MRULoadSuccessfull"_s, 0);
    appsettings::WriteInt(settings, kProgramStart, u"Finished"_s, 0);
    settings.sync();

    bool opened = false;
    if (!startFile.isEmpty()) {
        opened = m_doc->OnOpenDocument(startFile);
        if (opened) {
            m_frame->SetUpViewsAtStart();
        } else if (!commandFile.isEmpty()) {
            QTimer::singleShot(0, m_frame, [this, commandFile] {
                QMessageBox::warning(m_frame, applicationDisplayName(),
                                     LoadString(IDS_OPEN_FAILED).arg(commandFile));
            });
        }
    }
    // An absent or failed start file falls back to a new empty document, so the window gets views
    // either way.
    if (!opened) {
        m_doc->OnNewDocument();
        m_frame->SetUpViewsAtStart();
    }
    // Written only once opening has returned; with Finished from ExitInstance, it tells the next
    // start how this run went.
    appsettings::WriteInt(settings, kProgramStart, u"MRULoadSuccessfull"_s, 1);
    settings.sync();

    // Finished becomes 1 only through aboutToQuit, that is on an orderly quit.
    connect(this, &QCoreApplication::aboutToQuit, this, &CTrvApp::ExitInstance);
    if (parser.isSet(screenshot)) {
        TakeScreenshots(parser.value(screenshot));
    }
    if (parser.isSet(exportPicture)) {
        const QString target = parser.value(exportPicture);
        // The single-shot connection reacts to the first diagramReady only, so a later redraw
        // starts no second export.
        connect(
            m_frame->DiagramView(), &CBrowserView::diagramReady, this,
            [this, target] {
                // Out of the page's signal: the export waits for a drawing of its own.
                QTimer::singleShot(1000, this, [this, target] {
                    QElapsedTimer clock;
                    clock.start();
                    // Uses the same mask as the picture export command; the time printed is in
                    // nanoseconds.
                    const bool written = m_doc->ExportFile(target, kExportFromDialog | kExportPicture);
                    std::printf("pictureexport %s %lld\n", written ? "ok" : "failed",
                                static_cast<long long>(clock.nsecsElapsed()));
                    std::fflush(stdout);
                    // Clears the modified flag so SaveModified returns true without asking.
                    m_doc->SetModifiedFlag(false);
                    QCoreApplication::quit();
                });
            },
            Qt::SingleShotConnection);
    }
    if (parser.isSet(quitWhenReady)) {
        // Prints the size for each drawing and quits 300 ms after it.
        connect(m_frame->DiagramView(), &CBrowserView::diagramReady, this, [this](QSize size) {
            std::printf("diagramready %d %d\n", size.width(), size.height());
            std::fflush(stdout);
            m_doc->SetModifiedFlag(false);
            // A moment for a measuring parent to read the memory of the running program.
            QTimer::singleShot(300, this, &QCoreApplication::quit);
        });
    }
    // Shown last, after the document and its views are set up.
    m_frame->ShowWithStoredPlacement();
    return true;
}

void CTrvApp::ExitInstance()
{
    QSettings settings;
    appsettings::WriteInt(settings, kProgramStart, u"Finished"_s, 1);
}

QString CTrvApp::SamplePath() { return DocumentsFolder() + u'/' + LoadString(IDS_SAMPLE_KDB_FILE_NAME); }

// Takes pictures only after the diagram is drawn, then pictures of the panes and of presentation
// mode, then quits.
void CTrvApp::TakeScreenshots(const QString& path)
{
    const auto grab = [this](const QString& file) {
        QScreen* screen = m_frame->screen();
        // The whole screen is grabbed first; when that gives nothing or an all-gray image, the
        // window draws itself instead.
        QPixmap picture = screen ? screen->grabWindow(0) : QPixmap();
        if (picture.isNull() || picture.toImage().allGray()) {
            picture = m_frame->grab();
        }
        picture.save(file);
    };
    // The picture is of the drawn diagram, however long a loaded machine takes to draw it.
    // The view counts as ready before its page has asked for a drawing at all, so the first
    // drawing is waited for as well.
    auto* poll = new QTimer(this);
    // Held by shared pointers so the copies in the timer lambdas stay valid after this method
    // returns.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    auto drawn = std::make_shared<bool>(false);
    connect(m_frame->DiagramView(), &CBrowserView::diagramReady, poll, [drawn] { *drawn = true; });
    connect(poll, &QTimer::timeout, this, [this, poll, started, drawn, path, grab] {
        if (!(*drawn && m_frame->DiagramView()->IsDiagramReady()) && started->elapsed() < 60000) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        // The page may draw once more on its own (its saved level of detail), so the picture waits
        // until no drawing has finished for a while.
        auto* quiet = new QTimer(this);
        quiet->setSingleShot(true);
        // Each further diagramReady restarts the 1.5 s wait, so the grab comes 1.5 s after the
        // last drawing.
        connect(m_frame->DiagramView(), &CBrowserView::diagramReady, quiet, [quiet] { quiet->start(1500); });
        connect(quiet, &QTimer::timeout, this, [this, quiet, path, grab] {
            quiet->deleteLater();
            TakeScreenshotsOfDrawnDiagram(path, grab);
        });
        quiet->start(1500);
    });
    poll->start(250);
}

// Saves the window picture under path, then one per pane with ".png" replaced, so "shot.png" also
// gives "shot-properties.png", "shot-relations.png" and "shot-archive.png".
void CTrvApp::TakeScreenshotsOfDrawnDiagram(const QString& path,
                                            const std::function<void(const QString&)>& grab)
{
    grab(path);
    // The property pane over the root item, then presentation mode.
    m_frame->PropertyView()->ShowInPropertyView(-1, m_frame->ItemListView()->RootItem(), -1, 0, true);
    m_frame->Pane(pane::kProperties)->raise();
    // Lets the raised pane paint before it is grabbed.
    QApplication::processEvents();
    grab(QString(path).replace(u".png"_s, u"-properties.png"_s));
    m_frame->Pane(pane::kRelations)->raise();
    QApplication::processEvents();
    grab(QString(path).replace(u".png"_s, u"-relations.png"_s));
    m_frame->Pane(pane::kArchive)->raise();
    QApplication::processEvents();
    grab(QString(path).replace(u".png"_s, u"-archive.png"_s));
    m_frame->Pane(pane::kItems)->raise();
    m_frame->Action(cmd::kPresentationOn)->trigger();
    // Presentation mode gets 4 s to settle; the modified flag is cleared so the quit asks nothing,
    // and presentation mode is turned off before quitting.
    QTimer::singleShot(4000, this, [this, path, grab] {
        grab(QString(path).replace(u".png"_s, u"-presentation.png"_s));
        m_doc->SetModifiedFlag(false);
        m_frame->SetPresentationMode(false);
        quit();
    });
}

// --- commands ---

void CTrvApp::ConnectCommands()
{
    using namespace cmd;
    CMainFrame& frame = *m_frame;
    connect(frame.Action(kFileNew), &QAction::triggered, this, [this] { NewDocument(); });
    // The open dialog starts in the documents folder and accepts only an existing file.
    connect(frame.Action(kFileOpen), &QAction::triggered, this, [this] {
        QFileDialog dialog(m_frame, LoadString(IDS_OPEN_DIALOG_TITLE), DocumentsFolder());
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(OpenFilters());
        dialog.setDefaultSuffix(u"kdb"_s);
        FollowFilterExtension(dialog);
        // OpenDocumentFile then asks about unsaved changes, so the question comes after the file
        // is chosen.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            OpenDocumentFile(dialog.selectedFiles().first());
        }
    });
    connect(frame.Action(kFileSave), &QAction::triggered, this, [this] { Save(); });
    connect(frame.Action(kFileSaveAs), &QAction::triggered, this, [this] { SaveAs(); });
    connect(frame.Action(kPageSetup), &QAction::triggered, this, &CTrvApp::PageSetup);
    connect(frame.Action(kPrintSetup), &QAction::triggered, this, &CTrvApp::PrinterSetup);
    connect(frame.Action(kAbout), &QAction::triggered, this, &CTrvApp::About);

    // Each import command is bound to its mask number, which ImportWithMask passes to the dialog
    // and to RunImport.
    const struct
    {
        int command;
        int mask;
    } kImports[] = {
        {cmd::kImportRdf, 18},  {cmd::kImportOwl, 34},  {cmd::kImportXml, 66},
        {cmd::kImportXmi, 130}, {cmd::kImportXsd, 258}, {cmd::kImportGedcom, 514},
    };

    for (const auto& import : kImports) {
        const int mask = import.mask;
        // The mask is copied into each lambda so every action keeps its own value.
        connect(frame.Action(import.command), &QAction::triggered, this,
                [this, mask] { ImportWithMask(mask); });
    }
    connect(frame.Action(cmd::kExportImage), &QAction::triggered, this,
            [this] { ExportWithMask(kExportFromDialog | kExportPicture); });
    connect(frame.Action(cmd::kExportWeb), &QAction::triggered, this,
            [this] { ExportWithMask(kExportFromDialog | kExportKnowledgeBase); });
    connect(frame.Action(cmd::kImportWiki), &QAction::triggered, this, &CTrvApp::ImportWikiDump);
    connect(frame.Action(cmd::kPublish), &QAction::triggered, this,
            [this] { PublishOnline(*m_doc, *m_frame, *m_longOperation); });
    connect(&frame, &CMainFrame::openRecentFile, this,
            [this](const QString& path) { OpenDocumentFile(path); });
    connect(&frame, &CMainFrame::filesDropped, this, &CTrvApp::DropFiles);
    ConnectArchive(frame);
}

bool CTrvApp::SaveModified()
{
    // Presentation mode never asks and never saves, and an unmodified document needs no question.
    if (AppFlags::Get().PresentationMode() || !m_doc->IsModified()) {
        return true;
    }
    // The question names the file, or the untitled text for a document without a path.
    const QString name =
        m_doc->PathName().isEmpty() ? LoadString(IDS_UNTITLED) : QFileInfo(m_doc->PathName()).fileName();
    const auto answer =
        QMessageBox::question(m_frame, applicationDisplayName(), LoadString(IDS_SAVE_CHANGES_TO).arg(name),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) {
        return false;
    }
    // Yes saves through Save, so a failed or cancelled save also returns false and stops the
    // caller.
    return answer == QMessageBox::No || Save();
}

bool CTrvApp::Save()
{
    // A document without a path goes through the save dialog instead.
    if (m_doc->PathName().isEmpty()) {
        return SaveAs();
    }
    if (!m_doc->OnSaveDocument(m_doc->PathName())) {
        QMessageBox::warning(m_frame, applicationDisplayName(),
                             LoadString(IDS_CLI_CANNOT_SAVE).arg(m_doc->PathName()));
        return false;
    }
    return true;
}

bool CTrvApp::SaveAs()
{
    QFileDialog dialog(m_frame, LoadString(IDS_SAVE_AS_TITLE), DocumentsFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(SaveFilters());
    dialog.setDefaultSuffix(u"kdb"_s);
    FollowFilterExtension(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    QString path = dialog.selectedFiles().first();
    // The check ignores case, so "Data.CSV" also becomes an export whose result is returned.
    if (path.endsWith(u".csv"_s, Qt::CaseInsensitive)) {
        // A CSV copy is an export; the knowledge base itself stays where it is.
        return m_doc->ExportFile(path, kExportCsv);
    }
    // A name IsKnowledgeBasePath rejects gets ".kdb" appended, so a rejected "notes" is saved as
    // "notes.kdb".
    if (!IsKnowledgeBasePath(path)) {
        path += u".kdb"_s;
    }
    if (!m_doc->OnSaveDocument(path)) {
        QMessageBox::warning(m_frame, applicationDisplayName(), LoadString(IDS_CLI_CANNOT_SAVE).arg(path));
        return false;
    }
    return true;
}

bool CTrvApp::NewDocument()
{
    if (!SaveModified()) {
        return false;
    }
    // Diagram settings are reset before the new document exists, and the views are set up even
    // when creation fails; the result reports only the creation.
    m_frame->ResetDiagramSettings();
    const bool created = m_doc->OnNewDocument();
    m_frame->SetUpViewsAfterOpen();
    return created;
}

bool CTrvApp::OpenDocumentFile(const QString& path)
{
    if (!SaveModified()) {
        return false;
    }
    // Refused while another long job runs, after the save question has already been answered.
    if (m_longOperation->IsRunning()) {
        return false;
    }
    // A file of another format is imported while it opens: a long job like any import.
    if (!m_longOperation->Run([this, &path] { return m_doc->OnOpenDocument(path); })) {
        QString message = LoadString(IDS_OPEN_FAILED).arg(path);
        // The document's last import error, when there is one, is added under the failure message.
        if (!m_doc->LastImportError().isEmpty()) {
            message += u"\n\n"_s + m_doc->LastImportError();
        }
        QMessageBox::warning(m_frame, applicationDisplayName(), message);
        return false;
    }
    m_frame->SetUpViewsAfterOpen();
    return true;
}

void CTrvApp::ImportWithMask(int mask)
{
    CImportFileDlg dialog(mask, m_frame);
    if (dialog.exec() != QDialog::Accepted || dialog.File().isEmpty()) {
        return;
    }
    // Ordinary imports pass no wiki address and true for both wiki flags; only ImportWikiDump lets
    // the user choose them.
    RunImport(dialog.File(), mask, QString(), true, true);
}

void CTrvApp::ImportWikiDump()
{
    const int mask = kImportFromDialog | kImportWikiDump;
    QSettings settings;
    CImportFileDlg dialog(mask, m_frame);
    // The stored settings are the dialog's defaults, with categories and link evaluation on unless
    // stored as 0; they are written back only after the dialog is accepted.
    dialog.SetWikiSettings(settings.value(u"ImportWikiFile/WikiBaseURL"_s).toString(),
                           settings.value(u"ImportWikiFile/WithCategories"_s, 1).toInt() != 0,
                           settings.value(u"ImportWikiFile/EvaluateAllLinks"_s, 1).toInt() != 0);
    if (dialog.exec() != QDialog::Accepted || dialog.File().isEmpty()) {
        return;
    }
    settings.setValue(u"ImportWikiFile/WikiBaseURL"_s, dialog.WikiBaseUrl());
    settings.setValue(u"ImportWikiFile/WithCategories"_s, dialog.WithCategories() ? 1 : 0);
    settings.setValue(u"ImportWikiFile/EvaluateAllLinks"_s, dialog.EvaluateAllLinks() ? 1 : 0);
    RunImport(dialog.File(), mask, dialog.WikiBaseUrl(), dialog.WithCategories(), dialog.EvaluateAllLinks());
}

void CTrvApp::ExportWithMask(int mask)
{
    // Checked before the dialog, so no dialog opens while a long job runs.
    if (m_longOperation->IsRunning()) {
        return;
    }
    CExportFileDlg dialog(mask, m_frame);
    if (dialog.exec() != QDialog::Accepted || dialog.File().isEmpty()) {
        return;
    }
    // A temporary export command does the export and its checks with the window's diagram view.
    CExportCommand(*m_doc, m_frame->DiagramView(), m_longOperation, m_frame).Export(dialog.File(), mask);
}

void CTrvApp::RunImport(const QString& path, int mask, const QString& wikiBaseUrl, bool withCategories,
                        bool evaluateAllLinks)
{
    if (m_longOperation->IsRunning()) {
        return;
    }
    // Both start at -1; ImportFile sets them through references, and a root of 0 or more becomes
    // the diagram's centre and selection.
    int root = -1;
    int record = -1;
    const bool imported = m_longOperation->Run([&] {
        return m_doc->ImportFile(path, mask, wikiBaseUrl, withCategories, evaluateAllLinks, root, record);
    });
    if (!imported) {
        QString message = LoadString(IDS_IMPORT_FAILED_UNCHANGED).arg(path);
        if (!m_doc->LastImportError().isEmpty()) {
            message += u"\n\n"_s + m_doc->LastImportError();
        }
        QMessageBox::warning(m_frame, applicationDisplayName(), message);
        return;
    }
    m_frame->SetUpViewsAfterOpen(true);
    CBrowserView* view = m_frame->DiagramView();
    if (root >= 0) {
        view->SelectInDiagram(-1, root, 0);
        view->LoadDiagram(root, root, -1, true, -1, true, false);
    }
    // The view state is saved whether or not the diagram was reloaded.
    view->SaveView();
    m_frame->UpdateCommands();
}

void CTrvApp::PageSetup()
{
    QPrinter printer;
    // A fresh printer each time starts from the stored page set-up; a cancelled dialog stores
    // nothing.
    ApplyStoredPageSetup(printer);
    QPageSetupDialog dialog(&printer, m_frame);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    StorePageSetup(printer);
}

void CTrvApp::PrinterSetup()
{
    QPrinter printer;
    ApplyStoredPageSetup(printer);
    QPrintDialog dialog(&printer, m_frame);
    // Print to file is hidden, since only the printer choice is kept.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() == QDialog::Accepted) {
        KeepPrinterChoice(printer);
    }
}

void CTrvApp::About()
{
    // The menu text is reused as the title with its "&" mark and "..." removed; the text gets the
    // program version, the Qt version at run time and the SQLite library version.
    QMessageBox::about(m_frame, LoadString(IDS_CMD_APP_ABOUT).remove(u'&').remove(u"..."_s),
                       LoadString(IDS_ABOUT_TEXT)
                           .arg(applicationVersion(), QString::fromLatin1(qVersion()),
                                QString::fromLatin1(sqlite3_libversion())));
}

void CTrvApp::RememberRecentFile(const QString& path)
{
    // Only knowledge-base paths enter the list.
    if (!IsKnowledgeBasePath(path)) {
        return;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QSettings settings;
    QStringList files{absolute};
    // The new absolute path comes first, then the stored entries without empty ones or any
    // IsSameFile match, so a reopened file moves to the top: stored A, B, C and reopening B gives
    // B, A, C.
    for (int n = 1; n <= kRecentFiles; ++n) {
        const QString entry = settings.value(u"Recent File List/File%1"_s.arg(n)).toString();
        if (!entry.isEmpty() && !IsSameFile(entry, absolute)) {
            files.append(entry);
        }
    }
    for (int n = 1; n <= kRecentFiles; ++n) {
        const QString key = u"Recent File List/File%1"_s.arg(n);
        // Up to 17 names may be collected, but only slots 1 to 16 are written, so the oldest drops
        // off; slots beyond the list are removed.
        if (n <= files.size()) {
            settings.setValue(key, files[n - 1]);
        } else {
            settings.remove(key);
        }
    }
    // m_frame is a QPointer, so once the window is gone the list is written without a menu
    // refresh.
    if (m_frame) {
        m_frame->UpdateRecentFiles();
    }
}

// --- drops ---

void CTrvApp::DropFiles(const QStringList& paths)
{
    QString knowledgeBase;
    for (const QString& path : paths) {
        // The last .kdb in the list wins; all other dropped files are then ignored, and only a
        // drop without any .kdb goes to the archive.
        if (QFileInfo(path).suffix().compare(u"kdb"_s, Qt::CaseInsensitive) == 0) {
            knowledgeBase = path;
        }
    }
    if (!knowledgeBase.isEmpty()) {
        OpenDocumentFile(knowledgeBase);
        return;
    }
    ArchiveDroppedFiles(paths);
}

// --- the desktop ---

void CTrvApp::RegisterFileType()
{
    // Per person: a desktop entry and a MIME type for *.kdb; failures leave the program as it is.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a writable data location nothing is registered.
    if (data.isEmpty()) {
        return;
    }
    const QString program = applicationFilePath();
    const QString desktopDir = data + u"/applications"_s;
    const QString mimeDir = data + u"/mime"_s;
    QDir().mkpath(desktopDir);
    QDir().mkpath(mimeDir + u"/packages"_s);
    QFile desktopTemplate(u":/trelvane/linux/trelvane.desktop"_s);
    QFile mimeTemplate(u":/trelvane/linux/trelvane-mime.xml"_s);
    // Both templates come from the program's resources; when either is missing, nothing is
    // written.
    if (!desktopTemplate.open(QIODevice::ReadOnly) || !mimeTemplate.open(QIODevice::ReadOnly)) {
        return;
    }
    QString desktop = QString::fromUtf8(desktopTemplate.readAll());
    // The entry starts this very program; the path is quoted for the desktop's Exec rules.
    desktop.replace(u"Exec=trelvane"_s, u"Exec=\"%1\""_s.arg(program));
    QFile desktopFile(desktopDir + u"/trelvane.desktop"_s);
    // The desktop entry is rewritten on each start, so it follows the program's current path.
    if (desktopFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        desktopFile.write(desktop.toUtf8());
    }
    QFile mimeFile(mimeDir + u"/packages/trelvane-kdb.xml"_s);
    const QByteArray mime = mimeTemplate.readAll();
    // The MIME file is rewritten, and update-mime-database started, only when it is unreadable or
    // its content differs, so a normal start does no work here.
    bool changed = true;
    if (mimeFile.open(QIODevice::ReadOnly)) {
        changed = mimeFile.readAll() != mime;
        mimeFile.close();
    }
    if (changed && mimeFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        mimeFile.write(mime);
        mimeFile.close();
        const QString updater = QStandardPaths::findExecutable(u"update-mime-database"_s);
        if (!updater.isEmpty()) {
            // Started detached so start-up does not wait for the database update.
            QProcess::startDetached(updater, {mimeDir});
        }
    }
}

bool CTrvApp::HandOverToRunningInstance(const QString& file)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    // Waits up to 500 ms for a running instance; no answer means this start carries on as the
    // first.
    if (!socket.waitForConnected(500)) {
        return false;
    }
    // Sent as an absolute path, since the running instance has its own working directory; an empty
    // line there only raises its window.
    const QString absolute = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
    socket.write(absolute.toUtf8() + '\n');
    // Waits up to 1 s for the line to leave before disconnecting.
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

void CTrvApp::ListenForSecondStarts()
{
    m_server = new QLocalServer(this);
    // Only the same user can connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(ServerName())) {
        // A server left by a crashed run blocks the name.
        QLocalServer::removeServer(ServerName());
        m_server->listen(ServerName());
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Takes every pending connection; each socket deletes itself once the peer disconnects.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Waits until a whole line has arrived, since readyRead may bring only part of it.
                if (!socket->canReadLine()) {
                    return;
                }
                // The window is raised and activated for any line, even an empty one; only a
                // non-empty path is opened, after the usual save question.
                const QString path = QString::fromUtf8(socket->readLine()).trimmed();
                if (m_frame) {
                    m_frame->raise();
                    m_frame->activateWindow();
                }
                if (!path.isEmpty()) {
                    OpenDocumentFile(path);
                }
            });
        }
    });
}

#pragma once

#include "app/CMainFrame.h"

#include <QApplication>
#include <QPointer>

#include <functional>
#include <memory>

class CAccessMessage;
class CDiagramDispatcher;
class CLongOperation;
class CTrvDoc;
class QMimeData;
struct ArchiveRunResult;
struct PasteOutcome;
struct WebCaptureRun;
class QLocalServer;

// The application: start-up with the guard against a knowledge base that made the last run fail,
// the settings, the recent files, the application commands (new, open, save, import, page set-up,
// about), Escape as the abort request, dropped files and the hand-over of a file from a second
// start. Main thread only.
class CTrvApp : public QApplication
{
    Q_OBJECT

public:
    CTrvApp(int& argc, char** argv);
    ~CTrvApp() override;

    // Start-up; false ends the program (another instance took the file, or the page is missing).
    bool InitInstance();
    void ExitInstance();

    CTrvDoc& Document() { return *m_doc; }

    CMainFrame* MainFrame() const { return m_frame; }

    CDiagramDispatcher& Dispatcher() { return *m_dispatcher; }

    // Imports, exports and opening files of other formats run through it.
    CLongOperation& LongOperation() { return *m_longOperation; }

    // Opens a knowledge base (or imports a file into a new one) after asking about unsaved
    // changes, then sets up the views from it. False when it could not be opened.
    bool OpenDocumentFile(const QString& path);
    bool NewDocument();
    // The question about unsaved changes: true when the work may go on.
    bool SaveModified();
    bool Save();
    bool SaveAs();
    // Files dropped on the window: a .kdb is opened (the last one wins), others are archived.
    void DropFiles(const QStringList& paths);
    // The knowledge base a new user sees, written when missing; its path.
    static QString SamplePath();

private:
    void ConnectCommands();
    // Archiving: the folder scan command, dropped files, Einfügen and the clipboard monitor.
    void ConnectArchive(CMainFrame& frame);
    void ArchiveFolders();
    void ArchiveDroppedFiles(const QStringList& paths);
    void PasteIntoArchive(const QMimeData* data);
    void ShowPasteOutcome(const PasteOutcome& outcome);
    // Pasted or dropped web addresses, each archived as a page, as one undo step.
    void CaptureAddresses(const QStringList& addresses);
    void ShowCaptureRun(const WebCaptureRun& run, const QStringList& addresses);
    // "Sitemap erstellen": the site from the dialog's start addresses, shown as the diagram's root.
    void CreateSiteMap();
    // "Webseite in das Archiv importieren": the dialog's addresses, each page by itself.
    void ArchiveWebPage();
    void ShowArchiveRun(const ArchiveRunResult& result);
    void TakeScreenshots(const QString& path);
    void TakeScreenshotsOfDrawnDiagram(const QString& path, const std::function<void(const QString&)>& grab);
    // The import dialog for the mask, then the import as a long job.
    void ImportWithMask(int mask);
    // The export dialog for the mask, then the export with its checks.
    void ExportWithMask(int mask);
    // The wiki dump command: the file, then the three wiki settings, kept under "ImportWikiFile".
    void ImportWikiDump();
    void RunImport(const QString& path, int mask, const QString& wikiBaseUrl, bool withCategories,
                   bool evaluateAllLinks);
    void PageSetup();
    void PrinterSetup();
    void About();
    void RememberRecentFile(const QString& path);
    void RegisterFileType();
    // True when another instance took the file; this one then ends.
    bool HandOverToRunningInstance(const QString& file);
    void ListenForSecondStarts();

    std::unique_ptr<CTrvDoc> m_doc;
    std::unique_ptr<CDiagramDispatcher> m_dispatcher;
    QPointer<CMainFrame> m_frame;
    CLongOperation* m_longOperation = nullptr;
    std::unique_ptr<CAccessMessage> m_accessMessage;
    QLocalServer* m_server = nullptr;
};

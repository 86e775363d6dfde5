/*
 * Connects the archive commands and turns their results into view updates and messages. Folder
 * scans, dropped files and pasted clipboard content each run their document-side function inside
 * the long operation, with archive sizes read fresh from the settings for every run. Their
 * outcomes go to ShowPasteOutcome or ShowArchiveRun, which refresh the views, focus the last
 * record and report. Web addresses, whether pasted or entered in the site-map dialog, go through
 * the capture functions and ShowCaptureRun.
 */
#include "app/AppSettings.h"
#include "app/CArchiveFilesDlg.h"
#include "app/CBrowserView.h"
#include "app/CLongOperation.h"
#include "app/CPercStatusBar.h"
#include "app/CTrvApp.h"
#include "app/CommandIds.h"
#include "app/WebCaptureCommand.h"
#include "app/dialogs/CSiteMapDialog.h"
#include "app/views/CRepositoryView.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/ArchiveActions.h"
#include "document/CTrvDoc.h"

#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

// Reads the four sizes and the office flag under "ImportRecord", each falling back to a default
// ArchiveSizes value, with office files off unless stored as nonzero.
ArchiveSizes ReadArchiveSizes()
{
    QSettings settings;
    const ArchiveSizes defaults;
    ArchiveSizes sizes;
    sizes.documentSize =
        appsettings::ReadSize(settings, u"ImportRecord"_s, u"DocumentSize"_s, defaults.documentSize);
    sizes.imageSize = appsettings::ReadSize(settings, u"ImportRecord"_s, u"ImageSize"_s, defaults.imageSize);
    sizes.maxImageSize =
        appsettings::ReadSize(settings, u"ImportRecord"_s, u"MaxImageSize"_s, defaults.maxImageSize);
    sizes.thumbnailSize =
        appsettings::ReadSize(settings, u"ImportRecord"_s, u"ThumbnailSize"_s, defaults.thumbnailSize);
    sizes.allowOffice = appsettings::ReadInt(settings, u"ImportRecord"_s, u"AllowOffice"_s, 0) != 0;
    // Every run gets the values through Clamped(), however they were stored.
    return sizes.Clamped();
}

} // namespace

void CTrvApp::ConnectArchive(CMainFrame& frame)
{
    connect(frame.Action(cmd::kArchiveFiles), &QAction::triggered, this, &CTrvApp::ArchiveFolders);
    connect(frame.Action(cmd::kArchiveWebPage), &QAction::triggered, this, &CTrvApp::ArchiveWebPage);
    connect(frame.Action(cmd::kSitemap), &QAction::triggered, this, &CTrvApp::CreateSiteMap);
    connect(&frame, &CMainFrame::archivePasteRequested, this,
            [this] { PasteIntoArchive(QApplication::clipboard()->mimeData()); });
    // The first function accepts clipboard data with text, an image or URLs and rejects null data;
    // the second archives it.
    frame.SetClipboardArchive(
        [](const QMimeData* data) {
            return data && (data->hasText() || data->hasImage() || data->hasUrls());
        },
        [this](const QMimeData* data) { PasteIntoArchive(data); });
}

void CTrvApp::ArchiveFolders()
{
    CArchiveFilesDlg dialog(m_frame);
    const int choice = dialog.exec();
    // The dialog's choices are stored for any result other than Rejected, even when the scan then
    // does not run.
    if (choice == QDialog::Rejected) {
        return;
    }
    dialog.Store();
    if (choice != QDialog::Accepted || dialog.Folders().trimmed().isEmpty()) {
        return;
    }
    ArchiveRunResult result;
    // The lambda always returns true; the result itself tells what happened, and ShowArchiveRun
    // reports it.
    m_longOperation->Run([&] {
        result = ::ArchiveFolders(*m_doc, dialog.Folders(), dialog.Masks(), dialog.WithSubfolders(),
                                  ReadArchiveSizes());
        return true;
    });
    ShowArchiveRun(result);
}

void CTrvApp::ArchiveDroppedFiles(const QStringList& paths)
{
    PasteOutcome outcome;
    m_longOperation->Run([&] {
        outcome = ::DropFiles(*m_doc, paths, ReadArchiveSizes());
        return true;
    });
    ShowPasteOutcome(outcome);
}

void CTrvApp::PasteIntoArchive(const QMimeData* data)
{
    PasteOutcome outcome;
    m_longOperation->Run([&] {
        outcome = PasteFromClipboard(*m_doc, data, ReadArchiveSizes());
        return true;
    });
    ShowPasteOutcome(outcome);
}

void CTrvApp::ShowPasteOutcome(const PasteOutcome& outcome)
{
    // A knowledge base is opened, web addresses are captured, and files are reported by
    // ShowArchiveRun, each returning early; the remaining cases fall through to UpdateCommands.
    switch (outcome.kind) {
    case PasteOutcome::Kind::OpenKnowledgeBase:
        OpenDocumentFile(outcome.knowledgeBase);
        return;
    case PasteOutcome::Kind::WebAddresses:
        CaptureAddresses(outcome.urls);
        return;
    case PasteOutcome::Kind::Files:
        ShowArchiveRun(outcome.run);
        return;
    case PasteOutcome::Kind::Csv:
        // A CSV paste that changed the document refreshes every view and, when it created an item,
        // centres the diagram on the first one.
        if (outcome.changed) {
            m_frame->RefreshAllViews(-1, false);
            if (outcome.firstItem >= 0) {
                m_frame->DiagramView()->LoadDiagram(outcome.firstItem, outcome.firstItem, -1, true, -1, true,
                                                    false);
            }
        }
        break;
    case PasteOutcome::Kind::Picture:
        // A pasted picture focuses its new record in the repository view.
        if (outcome.record >= 0) {
            m_frame->RepositoryView()->FocusRecord(outcome.record);
        }
        break;
    case PasteOutcome::Kind::Nothing:
        break;
    }
    m_frame->UpdateCommands();
}

void CTrvApp::CaptureAddresses(const QStringList& addresses)
{
    ShowCaptureRun(CaptureAddressesInWindow(*m_doc, *m_frame, *m_longOperation, addresses), addresses);
}

void CTrvApp::ArchiveWebPage()
{
    if (m_longOperation->IsRunning()) {
        return;
    }
    CSiteMapDialog dialog(CSiteMapDialog::Mode::Archive, m_frame);
    const int result = dialog.exec();
    if (result == QDialog::Rejected) {
        return;
    }
    // Stored for any result but Rejected, as in ArchiveFolders.
    dialog.Store();
    if (result != QDialog::Accepted) {
        return;
    }
    CaptureAddresses(dialog.Addresses());
}

void CTrvApp::CreateSiteMap()
{
    if (m_longOperation->IsRunning()) {
        return;
    }
    CSiteMapDialog dialog(CSiteMapDialog::Mode::SiteMap, m_frame);
    const int result = dialog.exec();
    if (result == QDialog::Rejected) {
        return;
    }
    dialog.Store();
    // A sitemap needs at least one start address; the dialog's limits go into the crawl options.
    if (result != QDialog::Accepted || dialog.Addresses().isEmpty()) {
        return;
    }
    CrawlOptions crawl;
    crawl.startAddresses = dialog.Addresses();
    crawl.maxPages = dialog.MaxPages();
    crawl.maxLevels = dialog.MaxLevels();
    crawl.maxUrls = dialog.MaxUrls();
    const WebCaptureRun run = CreateSiteMapInWindow(*m_doc, *m_frame, *m_longOperation, crawl);
    ShowCaptureRun(run, crawl.startAddresses);
}

void CTrvApp::ShowCaptureRun(const WebCaptureRun& run, const QStringList& addresses)
{
    // An uncommitted run shows nothing; one with no record that was not cancelled gets a warning
    // naming the addresses; otherwise the status bar shows the counts for 5 s.
    if (!run.committed) {
        return;
    }
    if (run.result.records == 0 && !run.result.cancelled) {
        QMessageBox::warning(m_frame, applicationDisplayName(),
                             LoadString(IDS_CAPTURE_NOTHING).arg(addresses.join(u", "_s)));
        return;
    }
    m_frame->statusBar()->showMessage(LoadString(IDS_CAPTURE_SUMMARY)
                                          .arg(run.result.records)
                                          .arg(run.result.items)
                                          .arg(run.result.relations),
                                      5000);
}

void CTrvApp::ShowArchiveRun(const ArchiveRunResult& result)
{
    // Views are refreshed and the last record focused only when a record was archived.
    if (result.lastRecord >= 0) {
        m_frame->RefreshAllViews(-1, false);
        m_frame->RepositoryView()->FocusRecord(result.lastRecord);
    }
    m_frame->UpdateCommands();
    const QString summary = DescribeArchiveRun(result);
    // A non-empty description is shown as a warning; otherwise the status bar reports the number
    // of archived records, when there are any.
    if (!summary.isEmpty()) {
        QMessageBox::warning(m_frame, applicationDisplayName(), summary);
    } else if (!result.records.empty()) {
        m_frame->statusBar()->showMessage(LoadString(IDS_ARCHIVE_DONE).arg(result.records.size()), 5000);
    }
}

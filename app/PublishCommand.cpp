/*
 * Publishes the open knowledge base to an online service. PublishOnline asks the user for a
 * service and a token and falls back to a token kept in the keyring. It then calls
 * PublishInWindow, which writes an anonymized copy to an owner-only temporary folder, uploads it
 * with the diagram's display settings, and records the name the service returns. On success the
 * diagram address and a mail link are opened. PublishOnline then keeps a newly typed token if
 * asked and reports the outcome in the status bar or a message box.
 */
#include "app/PublishCommand.h"

#include "app/CBrowserView.h"
#include "app/CLongOperation.h"
#include "app/CMainFrame.h"
#include "common/IProgress.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/DiagramSettings.h"
#include "document/CTrvDoc.h"
#include "document/FileMasks.h"
#include "import/publish/CPublishKeyring.h"
#include "store/CKnowledgeDB.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUuid>

#include <json/json.h>

using namespace Qt::StringLiterals;

namespace {

// This key holds the service last chosen, which preselects it in the dialog next time.
constexpr const char* kServiceSetting = "Publish/Service";

// The workspace's saved diagram settings, else the diagram's current ones.
PublishSettings DiagramPublishSettings(CKnowledgeDB& store, const CBrowserView& view,
                                       const UploadChoice& choice)
{
    // The root item comes from the workspace property when that holds an integer, and from the
    // view's root otherwise. The display flags come from the diagram settings, and the edit mode,
    // download button and days come from the user's choice.
    const DiagramSettings diagram = ReadDiagramSettings(store, view.Settings());
    PublishSettings settings;
    Json::Value root;
    settings.rootItemId =
        store.GetWorkspaceProperty(u"rootitemid"_s, root) && root.isInt() ? root.asInt() : view.RootItem();
    settings.crossLinks = diagram.showCrossLinks;
    settings.hierarchical = diagram.hierarchical;
    settings.categories = diagram.showCategories;
    settings.noteTag = diagram.showNoteTag;
    settings.descriptionTag = diagram.showDescriptionTag;
    settings.moreCount = diagram.showMoreRelationCount;
    settings.hiddenCount = diagram.showHiddenRelationCount;
    settings.zoom = diagram.zoomFactor;
    settings.stretch = diagram.stretchFactor;
    settings.editMode = choice.editMode;
    settings.downloadButton = choice.downloadButton;
    settings.days = choice.days;
    return settings;
}

// Whether the desktop opened the address; PublishInWindow ignores the returned value.
bool OpenOnDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

} // namespace

QUrl PublishMailLink(const QString& diagramUrl)
{
    // Every "%s" in the mail string is replaced by the diagram address. The text is then escaped
    // and parsed strictly.
    QString text = LoadString(IDS_UPLOAD_MAIL_LINK);
    text.replace(u"%s"_s, diagramUrl);
    return QUrl::fromEncoded(CPublishClient::EscapeUrl(text).toLatin1(), QUrl::StrictMode);
}

bool IsOpenableDiagramAddress(const QString& diagramUrl)
{
    // Only an absolute http or https address with a host is opened, so an address returned with
    // any other scheme is never launched.
    const QUrl url(diagramUrl, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"https"_s || url.scheme() == u"http"_s);
}

PublishRun PublishInWindow(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner,
                           const UploadChoice& choice, const UrlOpener& open)
{
    PublishRun run;
    // A running operation or a document without a store returns with ran false, and nothing is
    // attempted.
    if (runner.IsRunning() || !doc.Store()) {
        return run;
    }
    run.ran = true;
    // The lambda fills `run` through a reference and the code after Run reads it, so Run must
    // complete the work before it returns.
    runner.Run([&] {
        IProgress* progress = frame.Progress();
        CProgressScope scope(progress, LoadString(IDS_UPLOAD_PREPARING), 100);
        // A cancel at the 5% mark stops the run before any copy is written.
        if (scope.AbortAt(5)) {
            run.result.cancelled = true;
            run.result.error = LoadString(IDS_PUBLISH_CANCELLED);
            return false;
        }
        // The copy lives in a folder only this user may enter, and goes with it.
        QTemporaryDir folder;
        const QString copy =
            folder.filePath(QUuid::createUuid().toString(QUuid::Id128).toUpper() + u".kdb"_s);
        // The chain stops at the first failure: the folder, the export, the owner-only
        // permissions, then anonymizing. Any failure leaves copyWritten false and the result
        // empty, which PublishOnline reports as a copy failure.
        run.copyWritten = folder.isValid() && doc.ExportFile(copy, kExportKnowledgeBase) &&
                          QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                          CPublishClient::AnonymizeCopy(copy);
        if (!run.copyWritten) {
            return false;
        }
        QString lastName;
        doc.Store()->GetProperty(u"onlinedbname"_s, lastName);
        CPublishClient client(choice.service, choice.token);
        run.result = client.Publish(copy, DiagramPublishSettings(*doc.Store(), *frame.DiagramView(), choice),
                                    lastName, progress);
        // The new name is stored only when it differs and the store accepts it. The document is
        // then marked modified so saving keeps the name.
        if (!run.result.name.isEmpty() && run.result.name != lastName &&
            doc.Store()->SetProperty(u"onlinedbname"_s, run.result.name, true)) {
            doc.SetModifiedFlag();
        }
        return run.result.published;
    });
    if (run.result.published && IsOpenableDiagramAddress(run.result.diagramUrl)) {
        const QString link = CPublishClient::EscapeUrl(run.result.diagramUrl);
        open(QUrl::fromEncoded(link.toLatin1(), QUrl::StrictMode));
        // The diagram address opens first, then the mail link that carries it.
        open(PublishMailLink(run.result.diagramUrl));
    }
    return run;
}

void PublishOnline(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner)
{
    if (!doc.Store() || runner.IsRunning()) {
        return;
    }
    const QString service = QSettings().value(QString::fromLatin1(kServiceSetting)).toString();
    const bool keyring = CPublishKeyring::IsAvailable();
    // A token counts as kept only if a keyring exists and holds one for the service last used.
    const bool kept =
        keyring && !service.isEmpty() && CPublishKeyring::Lookup(service.toStdString()).has_value();
    CUploadDialog dialog(&frame, CUploadDialog::kMaxDays, keyring, service, kept ? service : QString());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    UploadChoice choice = dialog.Choice();
    // The chosen service is saved before the upload, so it is remembered even when publishing
    // fails.
    QSettings().setValue(QString::fromLatin1(kServiceSetting), choice.service);
    const bool typed = !choice.token.isEmpty();
    // An empty typed token means the keyring's token for the chosen service is used; with none
    // kept, the token stays empty.
    if (!typed) {
        choice.token =
            QString::fromStdString(CPublishKeyring::Lookup(choice.service.toStdString()).value_or(""));
    }
    if (choice.token.isEmpty()) {
        QMessageBox::warning(&frame, QApplication::applicationDisplayName(),
                             LoadString(IDS_UPLOAD_DLG_MISSING));
        return;
    }
    const PublishRun run = PublishInWindow(doc, frame, runner, choice, &OpenOnDesktop);
    if (!run.ran) {
        return;
    }
    const CPublishClient::Result& result = run.result;
    // Only a token the service took (it gave a name) is kept; a mistyped one is not.
    if (typed && choice.keepToken && !result.name.isEmpty() &&
        !CPublishKeyring::Store(choice.service.toStdString(), choice.token.toStdString())) {
        QMessageBox::warning(&frame, QApplication::applicationDisplayName(),
                             LoadString(IDS_UPLOAD_KEYRING_FAILED));
    }
    if (result.published) {
        // The success message stays in the status bar with no timeout.
        frame.statusBar()->showMessage(LoadString(IDS_UPLOAD_PUBLISHED).arg(result.diagramUrl));
        return;
    }
    if (result.cancelled) {
        // A cancel is shown in the status bar for 10 seconds, not in a box.
        frame.statusBar()->showMessage(result.error, 10000);
        return;
    }
    QMessageBox box(&frame);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(LoadString(IDS_UPLOAD_DLG_CAPTION));
    if (result.unavailable) {
        box.setText(LoadString(IDS_UPLOAD_SERVER_UNAVAILABLE_HEADING));
        box.setInformativeText(LoadString(IDS_UPLOAD_SERVER_UNAVAILABLE_TEXT) + u"\n\n"_s +
                               LoadString(IDS_UPLOAD_SERVER_UNAVAILABLE_FOOTER));
        box.setDetailedText(result.error);
    } else if (result.tooLarge) {
        box.setText(LoadString(IDS_UPLOAD_TOO_LARGE_HEADING));
        box.setInformativeText(LoadString(IDS_UPLOAD_TOO_LARGE_TEXT));
    } else {
        box.setText(LoadString(IDS_UPLOAD_FAILED));
        // When the copy was not written, result.error is still empty, so the copy-failed text is
        // shown in its place.
        box.setInformativeText(run.copyWritten ? result.error : LoadString(IDS_UPLOAD_COPY_FAILED));
    }
    box.exec();
}

#pragma once

#include "app/dialogs/CUploadDialog.h"
#include "import/publish/CPublishClient.h"

#include <QUrl>

#include <functional>

class CLongOperation;
class CMainFrame;
class CTrvDoc;

struct PublishRun
{
    bool ran = false;         // the job ran (not refused because another one is running)
    bool copyWritten = false; // the copy to send could be written
    CPublishClient::Result result;
};

// Opens an address of the publication; the desktop's browser and mail program by default.
using UrlOpener = std::function<bool(const QUrl&)>;

// The mail that carries the diagram's address, escaped as every address sent is.
QUrl PublishMailLink(const QString& diagramUrl);

// Whether an address the service answered may be given to the desktop: http or https only.
bool IsOpenableDiagramAddress(const QString& diagramUrl);

// Publishes a copy of the knowledge base as one long job: the compacted copy in a private folder,
// its users' login names replaced, sent to the chosen service with the token, progress in the
// status bar and Escape stopping it; the copy is removed afterwards. A name the service gave is
// kept as "onlinedbname". Only a publication that arrived opens the diagram's address and the
// mail; a cancelled or failed one shows nothing that is not there. The messages are the caller's.
PublishRun PublishInWindow(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner,
                           const UploadChoice& choice, const UrlOpener& open);

// "Ins Internet stellen": the dialog (service and token from the settings and the keyring), the
// token kept in the keyring when the person wants that and one answers, the publication, then its
// messages.
void PublishOnline(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner);

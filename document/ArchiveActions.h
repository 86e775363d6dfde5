#pragma once

#include "import/archive/ArchiveRun.h"
#include "import/archive/CArchiveTextIndex.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

class CExtractClient;
class CTrvDoc;
class QMimeData;

// Archiving as the user starts it: each run is one undo step of the open knowledge base. A run
// that archived something keeps it, also when it was cancelled or some files failed; a run that
// archived nothing leaves no step. Progress goes to the view host's progress, when there is one.

// Dropped or pasted files: the step "Dateien importieren" unless another description is given.
// An empty `extractor` uses one of the run's own.
ArchiveRunResult ArchiveFiles(CTrvDoc& doc, const QStringList& files, const ArchiveSizes& sizes,
                              CExtractClient* extractor = nullptr, int descriptionId = -1);
// The folder scan of the archive pane: the step "Dateien in das Archiv importieren".
ArchiveRunResult ArchiveFolders(CTrvDoc& doc, const QString& folders, const QString& masks,
                                bool withSubfolders, const ArchiveSizes& sizes,
                                CExtractClient* extractor = nullptr);
// A pasted picture as a PNG record "Bild": the step "Bild einfügen". The RecordID or -1.
int ArchivePicture(CTrvDoc& doc, const QImage& picture, const ArchiveSizes& sizes);

// The archived records whose text holds all the words (each as a prefix), best first.
std::vector<ArchiveHit> SearchArchive(CTrvDoc& doc, const QString& words, int limit = 50);
// Only the records' ids, for filtering a list.
std::vector<int> ArchiveRecordsWithWords(CTrvDoc& doc, const QString& words, int limit);

// What the paste command (and the clipboard monitor) did with the clipboard's content.
struct PasteOutcome
{
    enum class Kind {
        Nothing,
        // Text imported as CSV rows; firstItem is the first item made or found.
        Csv,
        // A list of web addresses to capture; they are in urls, nothing was written.
        WebAddresses,
        Picture,
        Files,
        // A dropped or pasted knowledge base file to open instead; nothing was written.
        OpenKnowledgeBase,
    };
    Kind kind = Kind::Nothing;
    bool changed = false;
    int firstItem = -1;
    int record = -1;
    QStringList urls;
    QString knowledgeBase;
    ArchiveRunResult run;
};

// Text first (CSV, or a list of http(s) addresses), then a picture, then files. Sizes are the
// "ImportRecord" settings.
PasteOutcome PasteFromClipboard(CTrvDoc& doc, const QMimeData* data, const ArchiveSizes& sizes);
// Dropped files: a knowledge base among them is opened instead (the last one wins), else all are
// archived as one step.
PasteOutcome DropFiles(CTrvDoc& doc, const QStringList& files, const ArchiveSizes& sizes);

#include "document/SampleKnowledgeBase.h"

#include "document/CTrvDoc.h"
#include "document/FileMasks.h"
#include "document/KnowledgeBasePaths.h"
#include "store/CKnowledgeDB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <json/value.h>

using namespace Qt::StringLiterals;

namespace {

// The sample lives in the resources, so it needs no file beside the program. The welcome note is
// HTML, which the CSV exchange format cannot carry.
constexpr auto kSampleCsv = u":/trelvane/sample/Beispiel.csv";
constexpr auto kWelcomeNote = u":/trelvane/sample/Willkommen.htm";
constexpr auto kRootUri = u"beispiel:wm";
constexpr int kFirstAttachmentSequence = 10;
// Two levels around the root fit on one screen; the "+" badges and a double click lead on.
constexpr auto kDisplayProperties = u"{\"ml\":2}";

// An empty array when the resource cannot be read.
QByteArray ReadResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool AttachTextNote(CTrvDoc& doc, int item, const QByteArray& html)
{
    QString name;
    doc.Read(&CKnowledgeDB::GetItemName, item, name);
    // The note's searchable text is plain.
    const QString text = CKnowledgeDB::HtmlToText(QString::fromUtf8(html)).simplified();
    const int record = doc.Change(&CKnowledgeDB::InsertRepositoryRecord, html, u"html"_s, u"text/html"_s,
                                  name, QString(), text, QByteArray(), QByteArray(), QString(), QString());
    return record >= 0 && doc.Change(&CKnowledgeDB::InsertItemAttachment, item, record,
                                     kFirstAttachmentSequence, QString(), QString()) >= 0;
}

// Everything the sample holds, in the document's in-memory knowledge base.
bool FillSample(CTrvDoc& doc)
{
    const QByteArray note = ReadResource(QString::fromUtf16(kWelcomeNote)).trimmed();
    int firstItem = -1;
    if (note.isEmpty() || !doc.ImportFile(QString::fromUtf16(kSampleCsv), kImportCsv, firstItem)) {
        return false;
    }
    const int root = doc.Read(&CKnowledgeDB::FindItemByURI, QString::fromUtf16(kRootUri));
    return root >= 0 && AttachTextNote(doc, root, note) &&
           doc.Change(&CKnowledgeDB::SetWorkspaceProperty, u"rootitemid"_s, Json::Value(root)) &&
           doc.Change(&CKnowledgeDB::SetDiagramProperty, u"dp"_s, QString::fromUtf16(kDisplayProperties)) &&
           // A new user's undo list starts empty: building the sample is no step of theirs.
           doc.Change(&CKnowledgeDB::ClearJournal);
}

bool BuildSample(const QString& path)
{
    CTrvDoc doc;
    const bool saved = doc.OnNewDocument() && FillSample(doc) && doc.OnSaveDocument(path);
    doc.OnCloseDocument();
    return saved;
}

} // namespace

bool CreateSampleKnowledgeBase(const QString& path)
{
    const QFileInfo target(path);
    if (!IsKnowledgeBasePath(path) || target.exists() || target.isSymLink()) {
        return false;
    }
    // Built beside the target and moved into place whole, so a failure never leaves half a
    // knowledge base under the name the program opens at its next start.
    QTemporaryFile scratch(QDir(target.absolutePath()).filePath(u".Beispiel-XXXXXX.kdb"_s));
    if (!scratch.open()) {
        return false;
    }
    scratch.close();
    if (!BuildSample(scratch.fileName())) {
        return false;
    }
    // Refuses a file that appeared at `path` in the meantime instead of replacing it.
    if (!QFile::rename(scratch.fileName(), path)) {
        return false;
    }
    scratch.setAutoRemove(false);
    return true;
}

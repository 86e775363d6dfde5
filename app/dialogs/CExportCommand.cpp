/*
 * Carries out an export the person confirmed. Export first checks the target against the open
 * knowledge base's path and asks before replacing. It then runs Write, through the long operation
 * when one was given, and reports a failure. Write sends SVG and PDF picture exports to
 * WriteVectorPicture and every other case to the document's own writer. The question and message
 * go through replaceable callbacks, which default to message boxes.
 */
#include "app/dialogs/CExportCommand.h"

#include "app/CBrowserView.h"
#include "app/CLongOperation.h"
#include "app/dialogs/FileChoice.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/CDiagramPicture.h"
#include "document/CTrvDoc.h"
#include "document/FileMasks.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

using namespace Qt::StringLiterals;

CExportCommand::CExportCommand(CTrvDoc& doc, CBrowserView* diagram, CLongOperation* longOperation,
                               QWidget* owner)
    : m_doc(doc)
    , m_diagram(diagram)
    , m_longOperation(longOperation)
{
    // QPointer lets the boxes take a null parent if the owner has been destroyed by the time one
    // is shown.
    QPointer<QWidget> parent(owner);
    m_ask = [parent](const QString& question) {
        // No is the default button, so pressing Enter does not replace the file.
        return QMessageBox::question(parent, QApplication::applicationDisplayName(), question,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    m_tell = [parent](const QString& message) {
        QMessageBox::warning(parent, QApplication::applicationDisplayName(), message);
    };
}

bool CExportCommand::Export(const QString& path, int mask)
{
    switch (CheckExportTarget(path, m_doc.PathName())) {
    case ExportTarget::OpenKnowledgeBase:
        m_tell(LoadString(IDS_EXPORT_OPEN_FILE_REFUSED).arg(path));
        return false;
    case ExportTarget::Exists:
        if (!m_ask(LoadString(IDS_EXPORT_REPLACE_QUESTION).arg(path))) {
            return false;
        }
        break;
    case ExportTarget::Free:
        break;
    }
    const auto job = [this, &path, mask] { return Write(path, mask); };
    // Without a long operation the job runs directly on the calling thread. Both paths report a
    // failure through the same message.
    const bool written = m_longOperation ? m_longOperation->Run(job) : job();
    if (!written) {
        m_tell(LoadString(IDS_EXPORT_FAILED).arg(path));
    }
    return written;
}

bool CExportCommand::Write(const QString& path, int mask)
{
    // The vector path is chosen by the extension only when the mask asks for a picture. For
    // example "map.PDF" with kExportPicture becomes a PDF picture, while the same name without
    // that bit goes to ExportFile.
    const bool vector =
        path.endsWith(u".svg"_s, Qt::CaseInsensitive) || path.endsWith(u".pdf"_s, Qt::CaseInsensitive);
    if (vector && (mask & kExportPicture) != 0) {
        return WriteVectorPicture(path);
    }
    return m_doc.ExportFile(path, mask);
}

bool CExportCommand::WriteVectorPicture(const QString& path)
{
    CKnowledgeDB* store = m_doc.Store();
    if (!store) {
        return false;
    }
    PictureOptions options;
    // Without a diagram view the picture is built with PictureOptions' defaults.
    if (m_diagram) {
        const DiagramSettings& settings = m_diagram->Settings();
        options.rootItem = m_diagram->RootItem();
        options.crossLinks = settings.showCrossLinks;
        options.hierarchical = settings.hierarchical;
        options.zoom = settings.zoomFactor;
        options.stretch = settings.stretchFactor;
    }
    CDiagramPicture picture;
    if (!picture.Build(*store, options)) {
        return false;
    }
    return path.endsWith(u".pdf"_s, Qt::CaseInsensitive) ? picture.WritePdf(path) : picture.WriteSvg(path);
}

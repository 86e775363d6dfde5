#include "common/StringIds.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "document/FileMasks.h"
#include "document/IViewHost.h"
#include "document/KnowledgeBasePaths.h"
#include "import/csv/CCsvExchange.h"
#include "import/gedcom/CGedcomImport.h"
#include "import/rdf/CRDFParser.h"
#include "import/rdf/CXMLParserImpl.h"
#include "import/wiki/CWikiImport.h"

#include <QImageWriter>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// What a reader gets. It writes through the store inside the document's undo bracket and
// answers whether it succeeded; a reader that fails leaves the rollback to the bracket.
struct ImportJob
{
    CKnowledgeDB& db;
    IProgress* progress;
    const QString& path;
    const QString& wikiBaseUrl;
    bool withCategories;
    bool evaluateAllLinks;
    int& rootItem;
    int& record;
    QString& error;
};

using ImportReader = bool (*)(ImportJob&);

bool ReadCsv(ImportJob& job)
{
    CCsvExchange csv(job.db, job.progress);
    return Succeeded(csv.ImportFile(job.path, job.rootItem));
}

bool ReadRdf(ImportJob& job)
{
    CRDFParser parser(job.db, job.progress);
    const bool imported = parser.ImportRdf(job.path, job.rootItem, job.record);
    // The parser's reason names the line and column; the person needs it to mend the file.
    job.error = parser.ErrorMessage();
    return imported;
}

bool ReadClassificationXml(ImportJob& job)
{
    CXMLParserImpl parser(job.db, job.progress);
    const bool imported = parser.ImportIpc(job.path, job.rootItem, job.record);
    job.error = parser.ErrorMessage();
    return imported;
}

bool ReadWikiDump(ImportJob& job)
{
    WikiImportOptions options;
    options.baseUrl = job.wikiBaseUrl;
    options.withCategories = job.withCategories;
    options.evaluateAllLinks = job.evaluateAllLinks;
    CWikiImport importer(job.db, job.progress, options);
    const bool imported = importer.ImportDump(job.path, job.rootItem);
    job.error = importer.ErrorMessage();
    return imported;
}

// Wiki dumps and other XML files share the ending: the root element tells them apart, so that
// opening a classification file reads it as one.
bool ReadXmlByRoot(ImportJob& job)
{
    return CWikiImport::IsWikiDump(job.path) ? ReadWikiDump(job) : ReadClassificationXml(job);
}

bool ReadGedcom(ImportJob& job)
{
    CGedcomImport importer(job.db, job.progress);
    return importer.ImportGedcom(job.path, job.rootItem, job.record);
}

struct ImportRoute
{
    QStringView ending;
    int bit;
    // Null while that reader is not built: the file is refused as with a missing bit.
    ImportReader read;
};

// The first row whose ending matches and whose bit is in the mask chooses the reader, so a
// ".xml" file opened with every bit set goes by its root element, and the XML import command's
// mask always reaches the plain XML reader.
constexpr ImportRoute kImportRoutes[] = {
    {u".csv", kImportCsv, &ReadCsv},
    {u".xml", kImportWikiDump, &ReadXmlByRoot}, // MediaWiki dump: wiki base URL, categories, all links
    {u".bz2", kImportWikiDump, &ReadWikiDump},  // the same, packed
    {u".rdf", kImportRdf, &ReadRdf},            // RDF and ontologies, one reader for the next four too
    {u".owl", kImportOwl, &ReadRdf},
    {u".xml", kImportXml, &ReadClassificationXml}, // plain XML
    {u".xmi", kImportXmi, &ReadRdf},
    {u".xsd", kImportXsd, &ReadRdf},
    {u".ged", kImportGedcom, &ReadGedcom},
};

const ImportRoute* FindImportRoute(const QString& ending, int mask)
{
    for (const ImportRoute& route : kImportRoutes) {
        if (route.ending == ending && (mask & route.bit) != 0) {
            return &route;
        }
    }
    return nullptr;
}

bool IsImportEnding(const QString& ending)
{
    for (const ImportRoute& route : kImportRoutes) {
        if (route.ending == ending) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CTrvDoc::ImportFile(const QString& path, int mask, int& rootItem)
{
    int record = -1;
    return ImportFile(path, mask, QString(), true, true, rootItem, record);
}

bool CTrvDoc::ImportFile(const QString& path, int mask, const QString& wikiBaseUrl, bool withCategories,
                         bool evaluateAllLinks, int& rootItem, int& record)
{
    m_lastImportError.clear();
    const QString ending = FileEnding(path);
    if (!IsImportEnding(ending) || !m_store) {
        return false;
    }
    CUndoBracket step(*this, IDS_UNDO_DATA_IMPORTED);
    const ImportRoute* route = FindImportRoute(ending, mask);
    if (!step.CanWrite() || !route || !route->read) {
        return false;
    }
    ImportJob job{*m_store,
                  m_viewHost ? m_viewHost->Progress() : nullptr,
                  path,
                  wikiBaseUrl,
                  withCategories,
                  evaluateAllLinks,
                  rootItem,
                  record,
                  m_lastImportError};
    if (!route->read(job) || !step.Commit()) {
        return false;
    }
    SetModifiedFlag();
    if (m_viewHost) {
        m_viewHost->RefreshViews();
    }
    return true;
}

bool CTrvDoc::ExportFile(const QString& path, int mask)
{
    if (!m_store) {
        return false;
    }
    const QString ending = FileEnding(path);
    if ((ending == u".csv"_s || ending == u".txt"_s) && (mask & kExportCsv) != 0) {
        return CCsvExchange(*m_store).ExportFile(path);
    }
    static const QStringList kPictureEndings{u".jpg"_s, u".png"_s, u".tif"_s, u".bmp"_s};
    if (kPictureEndings.contains(ending) && (mask & kExportPicture) != 0) {
        return ExportPicture(path, ending);
    }
    if (ending == u".kdb"_s && (mask & kExportKnowledgeBase) != 0) {
        return ExportKnowledgeBaseCopy(path, (mask & kExportWithoutData) != 0);
    }
    return false;
}

bool CTrvDoc::ExportPicture(const QString& path, const QString& ending)
{
    QImage picture = m_viewHost ? m_viewHost->DiagramBitmap() : QImage();
    if (picture.isNull()) {
        return false;
    }
    QByteArray format = "png";
    int quality = -1;
    if (ending == u".bmp"_s) {
        format = "bmp";
    } else if (ending == u".jpg"_s) {
        format = "jpg";
        quality = 90;
        picture = picture.convertToFormat(QImage::Format_RGB32);
    } else if (ending == u".tif"_s) {
        format = "tif";
    } else if (picture.depth() > 24 && !picture.hasAlphaChannel()) {
        picture = picture.convertToFormat(QImage::Format_RGB888);
    }
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    return writer.write(picture);
}

// The copy for publishing. The changes so far are committed to the open knowledge base first, so
// the copy holds them; the document stays modified.
bool CTrvDoc::ExportKnowledgeBaseCopy(const QString& path, bool removeData)
{
    // Copying onto the open file would delete it under its own connection.
    if (IsSameFile(path, m_pathName)) {
        return false;
    }
    m_store->CommitTransaction();
    const bool copied = CSQLiteDB::BackupTo(path, *m_store);
    if (copied) {
        auto copy = CreateStore();
        if (copy->Open(path, false)) {
            copy->BeginTransaction();
            copy->Compact(removeData);
            copy->CommitTransaction();
            copy->Vacuum();
        }
    }
    m_store->BeginTransaction();
    return copied;
}

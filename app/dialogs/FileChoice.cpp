/*
 * Turns the file dialogs' choices into file names, filter lists and checks on export targets.
 * SwitchFileType and SplitFileList work on plain strings. CheckExportTarget compares an export
 * target with the open knowledge base on disk. The import and export masks are read through
 * tables: kImportKinds and kExportKinds give the recent-list key and title for the first bit a
 * mask holds. ImportFilters and ExportFilters turn each set bit into a Qt filter, which Filter
 * builds from a string-table text.
 */
#include "app/dialogs/FileChoice.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/FileMasks.h"
#include "document/KnowledgeBasePaths.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString SwitchFileType(const QString& path, const QString& extension)
{
    // lastIndexOf gives -1 for a bare name, so folder becomes empty and name becomes the whole
    // path. A path ending in "/" has an empty name and comes back unchanged.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    if (name.isEmpty()) {
        return path;
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 leaves a leading dot alone, so "/a/.cfg" with "png" gives "/a/.cfg.png". "/a/b.txt"
    // gives "/a/b.png", or "/a/b" for an empty extension.
    if (dot > 0) {
        return folder + (extension.isEmpty() ? name.left(dot) : name.left(dot + 1) + extension);
    }
    return extension.isEmpty() ? path : path + u'.' + extension;
}

QStringList SplitFileList(const QString& text)
{
    // Static, so the pattern is compiled once for all calls. "a.rdf| ;b.owl" gives {"a.rdf",
    // "b.owl"}.
    static const QRegularExpression kSeparator(u"[|;]"_s);
    QStringList entries;
    for (const QString& entry : text.split(kSeparator)) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty()) {
            entries.append(trimmed);
        }
    }
    return entries;
}

ExportTarget CheckExportTarget(const QString& target, const QString& openKnowledgeBase)
{
    const QFileInfo file(target);
    if (!openKnowledgeBase.isEmpty()) {
        const QFileInfo open(openKnowledgeBase);
        // Through a link or another spelling of the path it is still the same file.
        if (IsSameFile(file.absoluteFilePath(), open.absoluteFilePath()) ||
            (file.exists() && open.exists() && file.canonicalFilePath() == open.canonicalFilePath())) {
            return ExportTarget::OpenKnowledgeBase;
        }
    }
    return file.exists() ? ExportTarget::Exists : ExportTarget::Free;
}

namespace {

struct Kind
{
    int bit;
    const char16_t* key;
    int titleId;
};

constexpr Kind kImportKinds[] = {
    {kImportRdf, u"ImportRDFFile", IDS_IMPORT_RDF_TITLE},
    {kImportOwl, u"ImportOWLFile", IDS_IMPORT_OWL_TITLE},
    {kImportXml, u"ImportXMLFile", IDS_IMPORT_XML_TITLE},
    {kImportXmi, u"ImportXMIFile", IDS_IMPORT_XMI_TITLE},
    {kImportXsd, u"ImportXSDFile", IDS_IMPORT_XSD_TITLE},
    {kImportGedcom, u"ImportGEDFile", IDS_IMPORT_GEDCOM_TITLE},
    {kImportWikiDump, u"ImportWikiFile", IDS_IMPORT_WIKI_TITLE},
};

constexpr Kind kExportKinds[] = {
    {kExportPicture, u"ExportImgFile", IDS_EXPORT_IMAGE_TITLE},
    {kExportKnowledgeBase, u"ExportWebFile", IDS_EXPORT_WEB_TITLE},
};

// Walks the table in its own order, so a mask holding both kImportRdf and kImportXml reports the
// RDF key and title. The out parameters stay untouched when false is returned.
template <std::size_t N> bool KindOf(const Kind (&kinds)[N], int mask, QString& listKey, int& titleId)
{
    for (const Kind& kind : kinds) {
        if ((mask & kind.bit) != 0) {
            listKey = QString::fromUtf16(kind.key);
            titleId = kind.titleId;
            return true;
        }
    }
    return false;
}

// The table's texts name their patterns as Windows does ("*.*"); Qt wants its own ("*").
FileFilter Filter(int textId, const QString& extension, const QString& extraPattern = {})
{
    const QString text = LoadString(textId);
    QString pattern = extension.isEmpty() ? u"*"_s : u"*."_s + extension;
    if (!extraPattern.isEmpty()) {
        pattern += u' ' + extraPattern;
    }
    // Only the label before the text's last "(" is kept, and the pattern is rebuilt: "Text (*.*)"
    // with "rdf" becomes "Text (*.rdf)". A "(" at index 0, or no "(" at all, keeps the whole text
    // as the label.
    const qsizetype open = text.lastIndexOf(u'(');
    const QString shown = open > 0 ? text.left(open).trimmed() : text;
    return {u"%1 (%2)"_s.arg(shown, pattern), extension};
}

} // namespace

bool ImportKindOf(int mask, QString& listKey, int& titleId)
{
    return KindOf(kImportKinds, mask, listKey, titleId);
}

bool ExportKindOf(int mask, QString& listKey, int& titleId)
{
    return KindOf(kExportKinds, mask, listKey, titleId);
}

QList<FileFilter> ImportFilters(int mask)
{
    // Rows are checked in table order, so the list follows this order and not the bit values. The
    // dump row shares "xml" with the XML row, and the all-files row gives an empty extension.
    const struct
    {
        int bit;
        int textId;
        const char16_t* extension;
    } kFilters[] = {
        {kImportRdf, IDS_FILTER_RDF, u"rdf"},
        {kImportOwl, IDS_FILTER_OWL, u"owl"},
        {kImportXml, IDS_FILTER_XML, u"xml"},
        {kImportXmi, IDS_FILTER_XMI, u"xmi"},
        {kImportXsd, IDS_FILTER_XSD, u"xsd"},
        {kImportGedcom, IDS_FILTER_GEDCOM, u"ged"},
        {kImportWikiDump, IDS_FILTER_MEDIAWIKI_DUMP, u"xml"},
        {kImportFromDialog, IDS_FILTER_ALL_FILES, u""},
    };

    QList<FileFilter> filters;
    for (const auto& f : kFilters) {
        if ((mask & f.bit) != 0) {
            // Dumps also come packed; the reader unpacks them itself.
            filters.append(Filter(f.textId, QString::fromUtf16(f.extension),
                                  f.bit == kImportWikiDump ? u"*.xml.bz2"_s : QString()));
        }
    }
    return filters;
}

QList<FileFilter> ExportFilters(int mask)
{
    QList<FileFilter> filters;
    if ((mask & kExportPicture) != 0) {
        // One picture bit adds six formats with PNG first, so PNG is the first filter offered.
        filters += {Filter(IDS_FILTER_PNG, u"png"_s),         Filter(IDS_FILTER_JPEG, u"jpg"_s),
                    Filter(IDS_FILTER_TIFF, u"tif"_s),        Filter(IDS_FILTER_BMP, u"bmp"_s),
                    Filter(IDS_FILTER_SVG_PICTURE, u"svg"_s), Filter(IDS_FILTER_PDF_PICTURE, u"pdf"_s)};
    }
    if ((mask & kExportKnowledgeBase) != 0) {
        filters.append(Filter(IDS_FILTER_INTERNET_KDB, u"kdb"_s));
    }
    if ((mask & kExportFromDialog) != 0) {
        filters.append(Filter(IDS_FILTER_ALL_FILES, QString()));
    }
    return filters;
}

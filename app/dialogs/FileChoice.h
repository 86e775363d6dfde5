#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The file name after the person picked a filter with `extension` (empty for a filter without one,
// such as "Alle Dateien"). Only the last part of the path changes, never a folder: a name with a
// "." after its first character gets the part after its last "." replaced (or dropped, with the
// "."); a name without one gets "." and the extension appended.
QString SwitchFileType(const QString& path, const QString& extension);

// The entries of a list of folders, file names or masks: separated by "|" or ";" (the help text
// names ";", the stored settings use "|"), blanks around an entry ignored, empty entries skipped.
QStringList SplitFileList(const QString& text);

// What an export may do with its target.
enum class ExportTarget {
    Free,              // nothing there yet
    Exists,            // another file: ask before replacing it
    OpenKnowledgeBase, // the knowledge base that is open: never (the copy would delete it first)
};

ExportTarget CheckExportTarget(const QString& target, const QString& openKnowledgeBase);

// The recent list key ("ImportRDFFile", …) and dialog title of a mask of the import or export
// dialog: the first of its bits in the order of the dialogs' table. False for a mask with none.
bool ImportKindOf(int mask, QString& listKey, int& titleId);
bool ExportKindOf(int mask, QString& listKey, int& titleId);

// A filter of the file chooser in Qt's form ("Text (*.rdf)") with the extension its choice gives
// the name (empty for all files).
struct FileFilter
{
    QString text;
    QString extension;
};

// The filters of a mask, in the order of the dialogs' table; the picture export also offers SVG
// and PDF.
QList<FileFilter> ImportFilters(int mask);
QList<FileFilter> ExportFilters(int mask);

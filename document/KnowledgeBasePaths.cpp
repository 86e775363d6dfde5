/*
 * Finds a path's ending to choose a reader and tells whether two paths name one file, by canonical
 * form when both files exist and by absolute form otherwise.
 */
#include "document/KnowledgeBasePaths.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kEndingLength = 4;

} // namespace

QString FileEnding(const QString& path)
{
    return path.size() > kEndingLength ? path.right(kEndingLength).toLower() : QString();
}

bool IsKnowledgeBasePath(const QString& path) { return FileEnding(path) == u".kdb"_s; }

bool IsSameFile(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty()) {
        return false;
    }
    const QFileInfo a(first);
    const QFileInfo b(second);
    // A missing file has an empty canonical path, so two missing files would compare equal; the
    // absolute paths are compared for them instead.
    if (a.exists() && b.exists()) {
        return a.canonicalFilePath() == b.canonicalFilePath();
    }
    return a.absoluteFilePath() == b.absoluteFilePath();
}

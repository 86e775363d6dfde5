#pragma once

#include <QString>

// The file ending that chooses a reader or writer: the last four characters in lower case, empty
// for a path of four characters or fewer (".kdb" alone has no ending).
QString FileEnding(const QString& path);

// A path opened in place as a knowledge base: it ends in ".kdb", in any case.
bool IsKnowledgeBasePath(const QString& path);

// Whether two paths name one file. File names differ by case here, so the comparison does too.
bool IsSameFile(const QString& first, const QString& second);

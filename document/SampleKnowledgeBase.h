#pragma once

#include <QString>

// Builds the sample knowledge base a new user sees at the first start and saves it as the .kdb
// file `path`: the items, relations and templates of the sample CSV held in the program's
// resources, a welcome text note on the root item, and the root item as the workspace setting
// "rootitemid", with an empty undo journal. Never overwrites: false when `path` exists, does not
// end in ".kdb", or the knowledge base could not be built or written; no file is left at `path`
// then. Main thread only.
bool CreateSampleKnowledgeBase(const QString& path);

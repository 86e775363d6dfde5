#pragma once

#include "store/SqliteHandles.h"

class CKnowledgeDB;

// Finds items' text notes (the first attachment, in order, of a "text/html" record) with one
// statement prepared for many lookups, as the map and the export make one per item. Must not
// outlive the store.
class CTextNoteLookup
{
public:
    explicit CTextNoteLookup(CKnowledgeDB& db);

    // The text note record of the item, or -1.
    int Find(int itemId);

private:
    CKnowledgeDB& m_db;
    Statement m_stmt;
};

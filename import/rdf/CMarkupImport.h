#pragma once

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/rdf/CImportTransaction.h"
#include "import/rdf/CRecordingHandler.h"
#include "store/CDeferredIndexes.h"
#include "store/CKnowledgeDB.h"
#include "store/CPageCacheScope.h"

#include <QByteArrayView>
#include <QString>

#include <span>

// A markup import into a knowledge base: the parse runs inside its own transaction level and
// savepoint, so it writes all or nothing. Derived readers write through m_db and note the first
// item they create or find in m_firstItemId. `Handler` is the reader's base: the element records
// of CRecordingHandler when the import parses on its own thread, or the bare CSaxContentHandler
// (for its error state and progress) when another thread parses for it.
template <class Handler> class CMarkupImport : public Handler
{
protected:
    CMarkupImport(CKnowledgeDB& db, IProgress* progress)
        : Handler(progress)
        , m_db(db)
    {
    }

    // False with ErrorMessage() (empty after an abort) and the knowledge base as it was;
    // `secondId` is always -1.
    bool ImportFile(const QString& path, int& firstItemId, int& secondId)
    {
        return Run([this, &path] { return this->ParseFile(path); }, firstItemId, secondId);
    }

    bool ImportData(QByteArrayView data, int& firstItemId, int& secondId)
    {
        return Run([this, data] { return this->ParseBytes(data); }, firstItemId, secondId);
    }

    void WriteFailed() { this->Fail(LoadString(IDS_XML_WRITE_FAILED)); }

    CKnowledgeDB& m_db;
    int m_firstItemId = -1;

    // A resource's relations and search words land on random pages of two indexes, which a
    // cache of 16 MiB loses and reads again; 40 MiB took a tenth off the import of 100,000
    // resources and keeps it under 100 MB (bench/README.md).
    static constexpr int kPageCacheKib = 40960;

    // Indexes an import into a new knowledge base builds at its end instead of row by row
    // (CDeferredIndexes); a reader names only those it never reads through while it writes.
    std::span<const char* const> m_deferrableIndexes;

    // Every item is inserted through InsertItem, which indexes it for search, so no indexing pass
    // follows the parse. The new rows are journalled in runs (see CBulkInsertScope); readers pause
    // the runs for changes to rows that were there before.
    template <class Parse> bool Run(Parse parse, int& firstItemId, int& secondId)
    {
        firstItemId = -1;
        secondId = -1;
        const CPageCacheScope pageCache(m_db, kPageCacheKib);
        CImportTransaction transaction(m_db);
        if (!transaction.Held()) {
            WriteFailed();
            return false;
        }
        CBulkInsertScope bulk(m_db);
        CDeferredIndexes indexes(m_db);
        if (!indexes.Defer(m_deferrableIndexes)) {
            WriteFailed();
            return false;
        }
        if (!parse()) {
            return false;
        }
        if (!indexes.Restore() || !bulk.Finish() || !transaction.Commit()) {
            WriteFailed();
            return false;
        }
        firstItemId = m_firstItemId;
        return true;
    }
};

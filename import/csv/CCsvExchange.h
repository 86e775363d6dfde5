#pragma once

#include <QString>

#include <cstddef>

class CCsvExport;
class CCsvImport;
class CKnowledgeDB;
class IProgress;

// How an import of exchange rows ended. Only Imported and NoRows leave the knowledge base changed
// (NoRows: the text held no row, nothing was written); every other result leaves it as it was.
enum class CsvImportStatus {
    Imported,
    NoRows,
    CannotRead,
    NotText,
    WriteFailed,
    Aborted,
};

// True for the results after which the caller counts the import as done.
inline bool Succeeded(CsvImportStatus status)
{
    return status == CsvImportStatus::Imported || status == CsvImportStatus::NoRows;
}

// Maps the rows of the CSV exchange format to and from the items, relations and templates of one
// knowledge base. Import merges by URI, so importing the same rows again changes nothing new.
// Used on the main thread; the store must stay open for the object's lifetime.
class CCsvExchange
{
public:
    explicit CCsvExchange(CKnowledgeDB& db, IProgress* progress = nullptr)
        : m_db(db)
        , m_progress(progress)
    {
    }

    // Imports every row the reader holds. `firstItemId` (-1 on entry) receives the first item
    // created or updated. All or nothing: a store write that fails, or an abort through the
    // progress interface, rolls back what this call wrote. Runs inside the caller's transaction
    // when there is one, else in its own.
    CsvImportStatus ImportCsv(const CCsvImport& reader, int& firstItemId);

    // Appends one data line per relation whose two items exist, then one per item in no written
    // relation. False when a query step failed (the store told the access notifier); the text is
    // then incomplete.
    bool ExportCsv(CCsvExport& writer);

    // Reads, decodes and parses the whole file, then ImportCsv(). A file holding a zero byte is
    // not text and is refused before anything is written.
    CsvImportStatus ImportFile(const QString& path, int& firstItemId);

    // Writes the whole knowledge base with its header, UTF-8 without a byte-order mark: ";" for a
    // name ending in ".csv", a tab for ".txt" (any case). False for another ending, when the
    // export failed (no file is written then) or the file could not be written.
    bool ExportFile(const QString& path);

    // An export holds the names and URIs of the items in memory up to this many bytes of text;
    // those of the items beyond are read with the relations that name them. The file is the same
    // either way.
    void SetExportItemTextBytes(size_t bytes) { m_exportItemTextBytes = bytes; }

    // About 500,000 items of usual names and URIs.
    static constexpr size_t kExportItemTextBytes = size_t(32) << 20;

private:
    CKnowledgeDB& m_db;
    IProgress* m_progress;
    size_t m_exportItemTextBytes = kExportItemTextBytes;
};

#pragma once

#include <QString>

#include <utility>
#include <vector>

class CSQLiteDB;

// One archived record that matched a text search.
struct ArchiveHit
{
    int recordId = -1;
    QString name;
    QString mimeType;
    // A piece of the record's text around the first hit, and where the hit lies in it.
    QString snippet;
    qsizetype hitStart = -1;
    qsizetype hitLength = 0;
    // bm25: the lower, the better.
    double score = 0.0;
    // The items the record is attached to: id and name.
    std::vector<std::pair<int, QString>> items;
};

// A full-text index over the repository's extracted texts, kept in side tables of its own
// ("TrvArchiveText", an FTS5 table keyed by RecordID, and "TrvArchiveTextState", which ContentID
// each record was indexed from). The knowledge base's own tables are never touched; a program that
// knows nothing of the side tables reads and writes the file as before.
//
// The state table makes the index self-repairing: before a search every record whose ContentID
// differs from the indexed one (a record written by another program, an updated text, an index
// from an older build) is indexed again. Records that undo removed keep their index rows, and
// hits are only given for records that exist, so redo brings them back without any work.
class CArchiveTextIndex
{
public:
    explicit CArchiveTextIndex(CSQLiteDB& db);

    // Lower-case, German umlauts and ß written out (ä -> ae), other diacritics dropped. Texts
    // and queries are folded alike, so "Müller", "MUELLER" and "mueller" all meet.
    static QString Fold(QStringView text);
    // The FTS5 query of a user's search words: every word must occur, each as a prefix. Empty
    // when the words hold nothing to search for. The words never reach the query syntax as such.
    static QString MatchExpression(const QString& words);

    // Creates the side tables when missing and indexes every record not yet indexed from its
    // current text. False when the index cannot be used (no FTS5, a write refused).
    bool EnsureCurrent();
    // Indexes one record's text right after it was written; `text` is the content just stored.
    bool Add(int recordId, const QString& text);
    // The best records first, at most `limit`.
    std::vector<ArchiveHit> Search(const QString& words, int limit = 50);
    // Only the RecordIDs of the hits, best first; no text is read.
    std::vector<int> MatchingRecords(const QString& words, int limit);

    // How many records EnsureCurrent() indexed in its last run; for tests and diagnostics.
    int LastCatchUp() const { return m_lastCatchUp; }

private:
    bool CreateTables();
    bool IndexRecord(int recordId, int contentId, const QString& text);

    CSQLiteDB& m_db;
    int m_lastCatchUp = 0;
};

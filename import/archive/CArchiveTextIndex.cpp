/*
 * Keeps an FTS5 full-text index of record texts and answers searches with snippets. Text is folded
 * before it is indexed or searched: umlauts and ß are spelled out, and letters are case-folded and
 * stripped of accents, so "Größe" and "groesse" meet. TrvArchiveTextState notes the ContentID each
 * record was indexed from. EnsureCurrent runs before every query and re-indexes the records whose
 * ContentID has changed since, while Add indexes a new record at once when the tables exist. Each
 * hit is mapped back to the record's name, type, attached items and a snippet cut from the
 * unfolded text around the first matching word.
 */
#include "import/archive/CArchiveTextIndex.h"

#include "store/CSQLiteDB.h"

#include <QStringList>

#include <sqlite3.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Around the hit, this much text is shown before it and this much in all.
constexpr qsizetype kSnippetBefore = 60;
// These are source characters, counted before the window is moved to word edges and ellipses are
// added.
constexpr qsizetype kSnippetLength = 180;
// A hit is first looked for in this much of the text; long documents are folded whole only when
// the hit lies further on.
constexpr qsizetype kFirstLook = qsizetype{64} * 1024;

// Used both to split tokens and to find word edges for hits and snippets.
bool IsWordChar(QChar c) { return c.isLetterOrNumber(); }

// Appends the folded form of one character; `map` (when given) gets the source offset of every
// character appended.
void FoldChar(QStringView text, qsizetype at, QString& out, std::vector<qsizetype>* map)
{
    const QChar c = text[at];
    auto put = [&](QStringView folded) {
        out.append(folded);
        if (map) {
            // Each appended character gets one map entry pointing at its source character: "Größe"
            // folds to "groesse" with the map 0,1,2,2,3,3,4.
            map->insert(map->end(), static_cast<size_t>(folded.size()), at);
        }
    };
    switch (c.unicode()) {
    case u'ä':
    case u'Ä':
        put(u"ae");
        return;
    case u'ö':
    case u'Ö':
        put(u"oe");
        return;
    case u'ü':
    case u'Ü':
        put(u"ue");
        return;
    case u'ß':
    case u'ẞ':
        put(u"ss");
        return;
    default:
        break;
    }
    // Other characters are case-folded, then reduced to the first part of their canonical
    // decomposition when that part is a letter: "É" becomes "e" and "ñ" becomes "n".
    QChar lower = c.toCaseFolded();
    if (lower.decompositionTag() == QChar::Canonical) {
        const QString parts = lower.decomposition();
        if (!parts.isEmpty() && parts.front().isLetter()) {
            lower = parts.front();
        }
    }
    put(QStringView(&lower, 1));
}

QString FoldWithMap(QStringView text, std::vector<qsizetype>* map)
{
    QString out;
    // Only a reservation: umlauts and ß make the output longer than the input.
    out.reserve(text.size());
    if (map) {
        map->reserve(static_cast<size_t>(text.size()));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        FoldChar(text, i, out, map);
    }
    return out;
}

QStringList Tokens(const QString& folded)
{
    QStringList tokens;
    qsizetype start = -1;
    // Running up to size inclusive closes a word at the end of the text: "foo-bar 12" gives "foo",
    // "bar" and "12".
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const bool word = i < folded.size() && IsWordChar(folded[i]);
        if (word && start < 0) {
            start = i;
        } else if (!word && start >= 0) {
            tokens.append(folded.mid(start, i - start));
            start = -1;
        }
    }
    return tokens;
}

// The first place in `folded` where one of the tokens starts a word.
qsizetype FirstHit(const QString& folded, const QStringList& tokens, qsizetype* length)
{
    qsizetype best = -1;
    for (const QString& token : tokens) {
        qsizetype from = 0;
        while (true) {
            const qsizetype at = folded.indexOf(token, from);
            // The search stops once a match can no longer beat the best one found for an earlier
            // token.
            if (at < 0 || (best >= 0 && at >= best)) {
                break;
            }
            // Only a match at the start of a word counts, since the search matches word prefixes.
            // In "abschluss schluss", the token "schluss" hits at 10, not at 2.
            if (at == 0 || !IsWordChar(folded[at - 1])) {
                best = at;
                *length = token.size();
                break;
            }
            from = at + 1;
        }
    }
    return best;
}

void MakeSnippet(const QString& text, const QStringList& tokens, ArchiveHit& hit)
{
    std::vector<qsizetype> map;
    qsizetype foldedLength = 0;
    // Only the first 64K characters are folded at first; the whole text is folded only when no hit
    // lies there.
    QString folded = FoldWithMap(QStringView(text).left(kFirstLook), &map);
    qsizetype at = FirstHit(folded, tokens, &foldedLength);
    if (at < 0 && text.size() > kFirstLook) {
        map.clear();
        folded = FoldWithMap(text, &map);
        at = FirstHit(folded, tokens, &foldedLength);
    }
    qsizetype start = 0;
    qsizetype hitStart = -1;
    qsizetype hitEnd = -1;
    if (at >= 0) {
        // The map turns folded offsets back into source offsets. The end is taken from the hit's
        // last folded character, so a hit that ends inside the "ae" of an "ä" still covers the
        // whole "ä".
        hitStart = map[static_cast<size_t>(at)];
        hitEnd = map[static_cast<size_t>(at + foldedLength - 1)] + 1;
        // A hit at 100 gives start 40. If the character at 39 is a letter, start moves forward to
        // the next word, but never past the hit.
        start = std::max<qsizetype>(0, hitStart - kSnippetBefore);
        // Begin at a word.
        while (start > 0 && start < hitStart && IsWordChar(text[start - 1])) {
            ++start;
        }
    }
    // Without a hit, the snippet is the first 180 characters. The end moves back to a word edge,
    // but never into the hit.
    qsizetype end = std::min(text.size(), start + kSnippetLength);
    while (end < text.size() && end > std::max(start, hitEnd) && IsWordChar(text[end])) {
        --end;
    }
    QString snippet = text.mid(start, end - start);
    // Line breaks and tabs become spaces, so the snippet fits on one line.
    for (QChar& c : snippet) {
        if (c.isSpace()) {
            c = u' ';
        }
    }
    // Only trailing spaces are removed. Leading ones stay, so the hit offsets need no shift.
    while (!snippet.isEmpty() && snippet.back() == u' ') {
        snippet.chop(1);
    }
    const bool cutBefore = start > 0;
    hit.snippet = (cutBefore ? u"…"_s : QString()) + snippet + (end < text.size() ? u"…"_s : QString());
    if (hitStart >= 0) {
        // The leading "…" is one character, so a hit at 100 in a snippet that starts at 41 is at
        // 60. Without a hit, hitStart and hitLength keep ArchiveHit's values.
        hit.hitStart = hitStart - start + (cutBefore ? 1 : 0);
        hit.hitLength = hitEnd - hitStart;
    }
}

bool TableExists(CSQLiteDB& db, const char* name)
{
    Statement stmt;
    // Any schema object of that name counts, whatever its type.
    if (!db.Prepare(stmt, "SELECT COUNT(*) FROM sqlite_master WHERE name=?;")) {
        return false;
    }
    CSQLiteDB::BindUtf8(stmt.get(), 1, name);
    int count = 0;
    // A failed step counts as missing.
    return db.StepInt(stmt.get(), count) && count > 0;
}

} // namespace

CArchiveTextIndex::CArchiveTextIndex(CSQLiteDB& db)
    : m_db(db)
{
}

// The folded text as it is stored in the index, built without the offset map.
QString CArchiveTextIndex::Fold(QStringView text) { return FoldWithMap(text, nullptr); }

QString CArchiveTextIndex::MatchExpression(const QString& words)
{
    QStringList parts;
    // "Müller and Co" gives "mueller"* "and"* "co"*: every word must appear, each matching as a
    // prefix.
    for (const QString& token : Tokens(Fold(words))) {
        // Tokens hold letters and digits only; quoting keeps words like "and", "or", "near" from
        // being read as operators.
        parts.append(u"\""_s + token + u"\"*"_s);
    }
    // Empty when the words hold no letter or digit; callers then return no results.
    return parts.join(u' ');
}

bool CArchiveTextIndex::CreateTables()
{
    CTransactionScope transaction(m_db);
    // The tokenizer also removes diacritics, on top of the fold. Both tables are created inside
    // one transaction.
    return transaction.Begun() &&
           m_db.Execute("CREATE VIRTUAL TABLE IF NOT EXISTS TrvArchiveText USING fts5(body, "
                        "tokenize='unicode61 remove_diacritics 2');") &&
           m_db.Execute("CREATE TABLE IF NOT EXISTS TrvArchiveTextState(RecordID INTEGER PRIMARY KEY, "
                        "ContentID INTEGER NOT NULL);") &&
           transaction.Commit();
}

bool CArchiveTextIndex::IndexRecord(int recordId, int contentId, const QString& text)
{
    Statement remove;
    Statement insert;
    Statement state;
    // All three statements are prepared before any runs, so a failed prepare changes nothing.
    if (!m_db.Prepare(remove, "DELETE FROM TrvArchiveText WHERE rowid=?;") ||
        !m_db.Prepare(insert, "INSERT INTO TrvArchiveText(rowid, body) VALUES(?, ?);") ||
        !m_db.Prepare(state, "INSERT OR REPLACE INTO TrvArchiveTextState VALUES(?, ?);")) {
        return false;
    }
    CSQLiteDB::BindInt(remove.get(), 1, recordId);
    // The old row goes first because the rowid is the record, and a second insert with the same
    // rowid would fail.
    if (m_db.Step(remove.get()) != SQLITE_DONE) {
        return false;
    }
    // Empty text leaves no index row, but the state below is still written, so the record counts
    // as current.
    if (!text.isEmpty()) {
        CSQLiteDB::BindInt(insert.get(), 1, recordId);
        CSQLiteDB::BindText(insert.get(), 2, Fold(text));
        if (m_db.Step(insert.get()) != SQLITE_DONE) {
            return false;
        }
    }
    CSQLiteDB::BindInt(state.get(), 1, recordId);
    CSQLiteDB::BindInt(state.get(), 2, contentId);
    return m_db.Step(state.get()) == SQLITE_DONE;
}

bool CArchiveTextIndex::EnsureCurrent()
{
    // Counts the records re-indexed by this call; 0 when none were stale or a step failed before
    // the first.
    m_lastCatchUp = 0;
    if (!m_db.IsOpen()) {
        return false;
    }
    // Missing tables are created; every record with text is then stale and is indexed below.
    if ((!TableExists(m_db, "TrvArchiveText") || !TableExists(m_db, "TrvArchiveTextState")) &&
        !CreateTables()) {
        return false;
    }
    // Records whose indexed text is not their current one; a record without text that was never
    // indexed needs nothing.
    Statement stale;
    // IS NOT treats NULL as a value. A record never indexed (no state row) is stale unless its
    // ContentID is -1, and a record whose text went away after indexing (ContentID now -1) is
    // stale and loses its row.
    if (!m_db.Prepare(stale,
                      "SELECT r.RecordID, r.ContentID FROM Repository r LEFT JOIN TrvArchiveTextState s ON "
                      "(s.RecordID=r.RecordID) WHERE s.ContentID IS NOT r.ContentID AND NOT "
                      "(s.RecordID IS NULL AND r.ContentID=-1);")) {
        return false;
    }
    std::vector<std::pair<int, int>> pending;
    while (m_db.Step(stale.get()) == SQLITE_ROW) {
        // All stale rows are gathered before the first write, so the state table is not changed
        // while this query still reads it.
        pending.emplace_back(sqlite3_column_int(stale.get(), 0), sqlite3_column_int(stale.get(), 1));
    }
    if (pending.empty()) {
        return true;
    }
    Statement content;
    if (!m_db.Prepare(content, "SELECT Data FROM BigText WHERE BigTextID=?;")) {
        return false;
    }
    CTransactionScope transaction(m_db);
    if (!transaction.Begun()) {
        return false;
    }
    for (const auto& [recordId, contentId] : pending) {
        QString text;
        CSQLiteDB::BindInt(content.get(), 1, contentId);
        // A ContentID with no BigText row is indexed as empty text, which removes the record's
        // row.
        if (m_db.Step(content.get()) == SQLITE_ROW) {
            CSQLiteDB::ColumnText(content.get(), 0, text);
        }
        // Reset so that the statement can be bound again for the next record.
        sqlite3_reset(content.get());
        if (!IndexRecord(recordId, contentId, text)) {
            // A failure ends the catch-up before Commit is reached.
            return false;
        }
        ++m_lastCatchUp;
    }
    return transaction.Commit();
}

bool CArchiveTextIndex::Add(int recordId, const QString& text)
{
    if (recordId < 0 || !TableExists(m_db, "TrvArchiveTextState")) {
        // Built from the records on first use.
        return true;
    }
    Statement contentId;
    if (!m_db.Prepare(contentId, "SELECT ContentID FROM Repository WHERE RecordID=?;")) {
        return false;
    }
    CSQLiteDB::BindInt(contentId.get(), 1, recordId);
    // The record's current ContentID is stored with the text, so the next EnsureCurrent takes the
    // record as indexed and does not do it again.
    int id = -1;
    if (!m_db.StepInt(contentId.get(), id)) {
        return false;
    }
    return IndexRecord(recordId, id, text);
}

std::vector<ArchiveHit> CArchiveTextIndex::Search(const QString& words, int limit)
{
    std::vector<ArchiveHit> hits;
    const QString match = MatchExpression(words);
    // Stale records are brought up to date before every search.
    if (match.isEmpty() || limit <= 0 || !EnsureCurrent()) {
        return hits;
    }
    Statement query;
    Statement record;
    Statement items;
    if (!m_db.Prepare(query,
                      "SELECT rowid, rank FROM TrvArchiveText WHERE TrvArchiveText MATCH ? ORDER BY rank;") ||
        !m_db.Prepare(record,
                      "SELECT r.Name, r.MimeType, c.Data FROM Repository r LEFT OUTER JOIN BigText c ON "
                      "(r.ContentID=c.BigTextID) WHERE r.RecordID=?;") ||
        !m_db.Prepare(items,
                      "SELECT a.ItemID, CASE WHEN IFNULL(i.Name, '')<>'' THEN i.Name ELSE IFNULL(t.Name, '') "
                      "END FROM ItemAttachments a INNER JOIN Items i ON (a.ItemID=i.ItemID) LEFT OUTER "
                      "JOIN ItemTemplates t ON (i.ItemTemplateID=t.ItemTemplateID) WHERE a.RecordID=? "
                      "ORDER BY a.Sequence ASC;")) {
        return hits;
    }
    CSQLiteDB::BindText(query.get(), 1, match);
    const QStringList tokens = Tokens(Fold(words));
    // The limit counts only hits that are kept, so rows of removed records do not use it up.
    // FTS5's rank is bm25 by default, lower for better matches, and is kept as the score.
    while (static_cast<int>(hits.size()) < limit && m_db.Step(query.get()) == SQLITE_ROW) {
        ArchiveHit hit;
        hit.recordId = sqlite3_column_int(query.get(), 0);
        hit.score = sqlite3_column_double(query.get(), 1);
        CSQLiteDB::BindInt(record.get(), 1, hit.recordId);
        // Index rows of records that undo removed stay for redo; they are not hits.
        if (m_db.Step(record.get()) == SQLITE_ROW) {
            hit.name = CSQLiteDB::ColumnString(record.get(), 0);
            hit.mimeType = CSQLiteDB::ColumnString(record.get(), 1);
            // The snippet is cut from the record's stored text, not from the folded index body,
            // using tokens from the same fold. A record without text gets an empty snippet.
            MakeSnippet(CSQLiteDB::ColumnString(record.get(), 2), tokens, hit);
            CSQLiteDB::BindInt(items.get(), 1, hit.recordId);
            while (m_db.Step(items.get()) == SQLITE_ROW) {
                // Each item the record is attached to, in attachment order, named by its own name
                // or else by its template's.
                hit.items.emplace_back(sqlite3_column_int(items.get(), 0),
                                       CSQLiteDB::ColumnString(items.get(), 1));
            }
            // Reset so that the next hit can bind its own record.
            sqlite3_reset(items.get());
            hits.push_back(std::move(hit));
        }
        sqlite3_reset(record.get());
    }
    return hits;
}

std::vector<int> CArchiveTextIndex::MatchingRecords(const QString& words, int limit)
{
    std::vector<int> records;
    const QString match = MatchExpression(words);
    if (match.isEmpty() || limit <= 0 || !EnsureCurrent()) {
        return records;
    }
    Statement query;
    // The join drops rows of removed records inside the query, so LIMIT counts only records that
    // exist.
    if (!m_db.Prepare(query,
                      "SELECT f.rowid FROM TrvArchiveText f INNER JOIN Repository r ON (r.RecordID=f.rowid) "
                      "WHERE TrvArchiveText MATCH ? ORDER BY f.rank LIMIT ?;")) {
        return records;
    }
    CSQLiteDB::BindText(query.get(), 1, match);
    CSQLiteDB::BindInt(query.get(), 2, limit);
    while (m_db.Step(query.get()) == SQLITE_ROW) {
        records.push_back(sqlite3_column_int(query.get(), 0));
    }
    return records;
}

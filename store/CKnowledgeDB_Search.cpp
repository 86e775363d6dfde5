#include "store/CKnowledgeDB.h"
#include "store/SearchRows.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <string_view>
#include <unordered_set>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Later rows hold the word and what follows it, cut to this length.
constexpr qsizetype kWordRowLength = 20;
constexpr QChar kLikeEscape = u'\\';

bool IsWhiteSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Only ASCII letters and digits make words; letters with diacritics separate them.
bool IsWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// The word at the start of `text`: up to the next white space, without separators at its ends.
QStringView LeadingWord(QStringView text)
{
    qsizetype end = 0;
    while (end < text.size() && !IsWhiteSpace(text[end])) {
        ++end;
    }
    qsizetype begin = 0;
    while (begin < end && !IsWordChar(text[begin])) {
        ++begin;
    }
    while (end > begin && !IsWordChar(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The stop words with a lookup by view, so that checking a word of a name copies nothing.
struct StopWords
{
    QStringList words;
    std::unordered_set<std::u16string_view> lookup;
};

StopWords LoadStopWords()
{
    StopWords stop;
    // One word a line, UTF-8, as the list is shipped with the program.
    QFile file(u":/trelvane/stopwords.txt"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return stop;
    }
    const QString all = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(all).split(u'\n')) {
        const QStringView word = line.trimmed();
        if (!word.isEmpty()) {
            stop.words.append(word.toString());
        }
    }
    // The list no longer changes, so the views into its strings stay valid.
    stop.lookup.reserve(static_cast<size_t>(stop.words.size()));
    for (const QString& word : std::as_const(stop.words)) {
        stop.lookup.emplace(QStringView(word).utf16(), static_cast<size_t>(word.size()));
    }
    return stop;
}

bool IsStopWordView(QStringView word)
{
    // Built on first use and kept for the life of the process.
    static const StopWords kStopWords = LoadStopWords();
    return kStopWords.lookup.contains(std::u16string_view(word.utf16(), static_cast<size_t>(word.size())));
}

// The start of the next indexed word after the one at `offset`, skipping stop words; -1 when
// there is none.
qsizetype NextIndexedWord(QStringView text, qsizetype offset)
{
    for (;;) {
        qsizetype blank = offset;
        while (blank < text.size() && !IsWhiteSpace(text[blank])) {
            ++blank;
        }
        qsizetype word = blank + 1;
        while (word < text.size() && !IsWordChar(text[word])) {
            ++word;
        }
        if (word >= text.size()) {
            return -1;
        }
        offset = word;
        const QStringView candidate = LeadingWord(text.mid(offset));
        if (!candidate.isEmpty() && !IsStopWordView(candidate)) {
            return offset;
        }
    }
}

// Each "<br" with blanks and slashes up to its ">", in any case, as one blank.
QString BlankBreaks(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'<' && i + 2 < text.size() && (text[i + 1] == u'b' || text[i + 1] == u'B') &&
            (text[i + 2] == u'r' || text[i + 2] == u'R')) {
            qsizetype end = i + 3;
            while (end < text.size() && (text[end] == u' ' || text[end] == u'/')) {
                ++end;
            }
            if (end < text.size() && text[end] == u'>') {
                out.append(u' ');
                i = end;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// Each "<", at least one character other than ">", and the next ">", as one blank.
QString BlankTags(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'<' && i + 1 < text.size() && text[i + 1] != u'>') {
            const qsizetype close = text.indexOf(u'>', i + 2);
            if (close < 0) {
                out.append(text.mid(i));
                break;
            }
            out.append(u' ');
            i = close;
            continue;
        }
        out.append(text[i]);
    }
    return out;
}

// In this order: "&amp;lt;" gives "&lt;".
const std::pair<QString, QString> kEntities[] = {
    {u"&nbsp;"_s, u" "_s},  {u"&lt;"_s, u"<"_s},  {u"&gt;"_s, u">"_s},
    {u"&quot;"_s, u"\""_s}, {u"&amp;"_s, u"&"_s},
};

struct SearchRow
{
    int position = 0;
    QByteArray utf8;
};

bool InsertSearchRows(CSQLiteDB& db, sqlite3_stmt* insert, int itemId, const SearchRow* rows, int count)
{
    int index = 1;
    for (int i = 0; i < count; ++i) {
        CSQLiteDB::BindInt(insert, index++, itemId);
        CSQLiteDB::BindInt(insert, index++, rows[i].position);
        // The rows outlive the step, the reset and the clearing below.
        CSQLiteDB::BindUtf8Kept(
            insert, index++,
            std::string_view(rows[i].utf8.constData(), static_cast<size_t>(rows[i].utf8.size())));
    }
    const bool done = db.Step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    return done;
}

} // namespace

namespace searchrows {

QString IndexedText(const QString& inheritedName)
{
    QString text = inheritedName.trimmed();
    if (text.startsWith(u"<html>"_s, Qt::CaseInsensitive)) {
        text = CKnowledgeDB::HtmlToText(text);
    }
    return text.toLower();
}

namespace {

// Hands `take` each row of the text, its position and its UTF-8 text, and whether it is the last;
// stops early when `take` returns false.
template <typename Take> bool ForEachRow(const QString& text, Take&& take)
{
    // Offsets into the one text instead of cutting it down word by word.
    qsizetype position = text.isEmpty() ? -1 : 0;
    while (position >= 0) {
        const QStringView rest = QStringView(text).mid(position);
        const qsizetype next = NextIndexedWord(text, position);
        if (!take(static_cast<int>(position), (position == 0 ? rest : rest.left(kWordRowLength)).toUtf8(),
                  next < 0)) {
            return false;
        }
        position = next;
    }
    return true;
}

} // namespace

bool WriteRows(CSQLiteDB& db, const RowInserts& inserts, int itemId, const QString& text)
{
    std::array<SearchRow, kRowsPerInsert> batch;
    int count = 0;
    return ForEachRow(text, [&](int position, QByteArray&& utf8, bool last) {
        batch[static_cast<size_t>(count++)] = {position, std::move(utf8)};
        if (count < kRowsPerInsert && !last) {
            return true;
        }
        const int rows = std::exchange(count, 0);
        return InsertSearchRows(db, inserts[static_cast<size_t>(rows - 1)], itemId, batch.data(), rows);
    });
}

void AppendRows(std::vector<Row>& rows, int itemId, const QString& text)
{
    ForEachRow(text, [&](int position, QByteArray&& utf8, bool) {
        rows.push_back({{itemId, position}, {std::move(utf8)}, {}});
        return true;
    });
}

} // namespace searchrows

bool CKnowledgeDB::IndexItemText(int itemId, bool replace)
{
    if (replace) {
        CStatementLease remove(Cached(CacheSlot::DeleteSearchText, "DELETE FROM SearchText WHERE ItemID=?;"));
        if (!remove) {
            return false;
        }
        BindInt(remove.get(), 1, itemId);
        Step(remove.get());
    }
    searchrows::RowInserts inserts{};
    if (!SearchRowInserts(inserts)) {
        return false;
    }
    QString name;
    GetItemName(itemId, name);
    const bool done = searchrows::WriteRows(*this, inserts, itemId, searchrows::IndexedText(name));
    BumpUpdateCounter();
    return done;
}

bool CKnowledgeDB::ReplaceSearchRows(int itemId, const QString& shownName)
{
    {
        CStatementLease remove(Cached(CacheSlot::DeleteSearchText, "DELETE FROM SearchText WHERE ItemID=?;"));
        if (!remove || !BindInt(remove.get(), 1, itemId) || Step(remove.get()) != SQLITE_DONE) {
            return false;
        }
    }
    searchrows::RowInserts inserts{};
    return SearchRowInserts(inserts) &&
           searchrows::WriteRows(*this, inserts, itemId, searchrows::IndexedText(shownName));
}

bool CKnowledgeDB::SearchRowInserts(searchrows::RowInserts& inserts)
{
    static_assert(static_cast<int>(CacheSlot::InsertSearchText4) -
                      static_cast<int>(CacheSlot::InsertSearchText) ==
                  searchrows::kRowsPerInsert - 1);
    for (int rows = 0; rows < searchrows::kRowsPerInsert; ++rows) {
        const auto slot = static_cast<CacheSlot>(static_cast<int>(CacheSlot::InsertSearchText) + rows);
        inserts[static_cast<size_t>(rows)] = Cached(slot, searchrows::kInsertSearchText[rows]);
        if (!inserts[static_cast<size_t>(rows)]) {
            return false;
        }
    }
    return true;
}

bool CKnowledgeDB::NextWordStart(QString& text, int& position)
{
    const qsizetype next = NextIndexedWord(text, 0);
    if (next < 0) {
        text.clear();
        return false;
    }
    position += static_cast<int>(next);
    text.remove(0, next);
    return true;
}

bool CKnowledgeDB::IsStopWord(const QString& word) { return IsStopWordView(word); }

QString CKnowledgeDB::HtmlToText(const QString& html)
{
    // The same steps by hand: an import converts the name of every family it makes, where the
    // seven expressions took more than the rest of the conversion. Text that is not valid UTF-16
    // keeps the expressions' own handling.
    if (html.isValidUtf16()) {
        if (!html.contains(u'<') && !html.contains(u'&')) {
            return html;
        }
        QString text = BlankTags(BlankBreaks(html));
        for (const auto& [entity, character] : kEntities) {
            text.replace(entity, character, Qt::CaseInsensitive);
        }
        return text;
    }
    using RE = QRegularExpression;

    static const struct
    {
        RE pattern;
        QString replacement;
    } kSteps[] = {
        {RE(u"(<br[ /]*>)"_s, RE::CaseInsensitiveOption), u" "_s},
        {RE(u"(<([^>]+)>)"_s), u" "_s},
        {RE(u"(&nbsp;)"_s, RE::CaseInsensitiveOption), u" "_s},
        {RE(u"(&lt;)"_s, RE::CaseInsensitiveOption), u"<"_s},
        {RE(u"(&gt;)"_s, RE::CaseInsensitiveOption), u">"_s},
        {RE(u"(&quot;)"_s, RE::CaseInsensitiveOption), u"\""_s},
        {RE(u"(&amp;)"_s, RE::CaseInsensitiveOption), u"&"_s},
    };

    QString text = html;
    for (const auto& step : kSteps) {
        text.replace(step.pattern, step.replacement);
    }
    return text;
}

QString CKnowledgeDB::LikePrefixPattern(const QString& typed)
{
    QString pattern;
    pattern.reserve(typed.size() + 2);
    for (const QChar c : typed) {
        if (c == u'%' || c == u'_' || c == kLikeEscape) {
            pattern.append(kLikeEscape);
        }
        pattern.append(c);
    }
    pattern.append(u'%');
    return pattern;
}

std::vector<SearchHit> CKnowledgeDB::FindSearchTextPrefix(const QString& typedText, bool withText, int limit)
{
    // The typed text is bound, never spliced into the statement; a negative LIMIT means no limit.
    static constexpr const char* kWithoutText =
        R"sql(SELECT ItemID, StartPos FROM SearchText WHERE TextLC LIKE ? ESCAPE '\' ORDER BY TextLC ASC LIMIT ?;)sql";
    static constexpr const char* kWithText =
        R"sql(SELECT ItemID, StartPos, TextLC FROM SearchText WHERE TextLC LIKE ? ESCAPE '\' ORDER BY TextLC ASC LIMIT ?;)sql";
    std::vector<SearchHit> hits;
    Statement stmt;
    if (!Prepare(stmt, withText ? kWithText : kWithoutText)) {
        return hits;
    }
    BindText(stmt.get(), 1, LikePrefixPattern(typedText.toLower()));
    BindInt(stmt.get(), 2, limit);
    while (Step(stmt.get()) == SQLITE_ROW) {
        SearchHit& hit = hits.emplace_back();
        hit.itemId = sqlite3_column_int(stmt.get(), 0);
        hit.startPos = sqlite3_column_int(stmt.get(), 1);
        if (withText) {
            hit.textLC = ColumnString(stmt.get(), 2);
        }
    }
    return hits;
}

#include "import/csv/CCsvImport.h"
#include "store/CKnowledgeDB.h"
#include "store/SearchRows.h"

#include <QRegularExpression>
#include <QSet>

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

QSet<QString> LoadStopWords()
{
    QSet<QString> words;
    CCsvImport reader;
    if (!reader.ReadFile(u":/trelvane/stopwords.txt"_s) || !reader.Parse()) {
        return words;
    }
    for (const QString& word : reader.Column(0)) {
        if (!word.isEmpty()) {
            words.insert(word);
        }
    }
    return words;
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

bool WriteRows(CSQLiteDB& db, sqlite3_stmt* insert, int itemId, QString text)
{
    int position = 0;
    bool first = true;
    bool done = true;
    while (!text.isEmpty()) {
        CSQLiteDB::BindInt(insert, 1, itemId);
        CSQLiteDB::BindInt(insert, 2, position);
        CSQLiteDB::BindText(insert, 3, first ? text : text.left(kWordRowLength));
        first = false;
        done = db.Step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        if (!done) {
            break;
        }
        CKnowledgeDB::NextWordStart(text, position);
    }
    sqlite3_clear_bindings(insert);
    return done;
}

} // namespace searchrows

bool CKnowledgeDB::IndexItemText(int itemId, bool replace)
{
    if (replace) {
        Statement remove;
        if (!Prepare(remove, "DELETE FROM SearchText WHERE ItemID=?;")) {
            return false;
        }
        BindInt(remove.get(), 1, itemId);
        Step(remove.get());
    }
    CStatementLease insert(Cached(CacheSlot::InsertSearchText, searchrows::kInsertSearchText));
    if (!insert) {
        return false;
    }
    QString name;
    GetItemName(itemId, name);
    const bool done = searchrows::WriteRows(*this, insert.get(), itemId, searchrows::IndexedText(name));
    BumpUpdateCounter();
    return done;
}

bool CKnowledgeDB::NextWordStart(QString& text, int& position)
{
    for (;;) {
        qsizetype blank = 0;
        while (blank < text.size() && !IsWhiteSpace(text[blank])) {
            ++blank;
        }
        qsizetype word = blank + 1;
        while (word < text.size() && !IsWordChar(text[word])) {
            ++word;
        }
        if (word >= text.size()) {
            text.clear();
            return false;
        }
        position += static_cast<int>(word);
        text.remove(0, word);
        const QStringView candidate = LeadingWord(text);
        if (!candidate.isEmpty() && !IsStopWord(candidate.toString())) {
            return true;
        }
    }
}

bool CKnowledgeDB::IsStopWord(const QString& word)
{
    // Built on first use and kept for the life of the process.
    static const QSet<QString> kStopWords = LoadStopWords();
    return kStopWords.contains(word);
}

QString CKnowledgeDB::HtmlToText(const QString& html)
{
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

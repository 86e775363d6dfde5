/*
 * Normalises wiki titles, sorts them into articles, categories and skipped pages, and builds page
 * addresses. NormaliseTitle drops any "#section", collapses blanks, strips leading colons, caps
 * the byte length at a UTF-8 boundary and upper-cases the first letter through QString.
 * ClassifyTitle expects such a normalised title: a known category namespace yields Category, any
 * other namespace is skipped, and so are list pages and titles matching the prefix list, which is
 * read once from a Qt resource. PageUrl percent-escapes the UTF-8 bytes of a page name.
 */
#include "import/wiki/WikiText.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace wiki {

namespace {

// Only these namespaces give Category; any other "X:" title is skipped.
constexpr std::array<std::string_view, 5> kCategoryNamespaces = {"category", "kategorie", "catégorie",
                                                                 "categoría", "categoria"};

// Only A–Z change; bytes of multibyte UTF-8 sequences pass through unchanged.
std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// "_" counts as blank, so "New_York" and "New York" normalise alike.
bool IsBlank(char c) { return c == ' ' || c == '_' || c == '\t' || c == '\n' || c == '\r'; }

// Cuts at a character boundary, never inside a UTF-8 sequence.
void CapUtf8(std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return;
    }
    // text[end] is the first byte cut off; if it is a continuation byte, the cut splits a
    // character. Example: "abé" plus "c" (5 bytes), maxBytes 3: text[3] is 0xA9, so end falls to 2
    // and the result is "ab".
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
}

void UpperFirstLetter(std::string& title)
{
    // Needs a non-empty title; NormaliseTitle checks this first.
    const auto first = static_cast<unsigned char>(title[0]);
    if (first < 0x80) {
        if (first >= 'a' && first <= 'z') {
            title[0] = static_cast<char>(first - 'a' + 'A');
        }
        return;
    }
    size_t length = 1;
    while (length < title.size() && (static_cast<unsigned char>(title[length]) & 0xC0) == 0x80) {
        ++length;
    }
    const QString letter = QString::fromUtf8(title.data(), static_cast<qsizetype>(length));
    // German ß has no single upper-case letter; MediaWiki leaves it as it is.
    if (letter == u"ß"_s) {
        return;
    }
    const QByteArray upper = letter.toUpper().toUtf8();
    // The upper-case form may take a different number of bytes; replace handles that.
    title.replace(0, length, upper.constData(), static_cast<size_t>(upper.size()));
}

} // namespace

std::string NormaliseTitle(std::string_view title)
{
    // "#Top" leaves an empty title.
    const size_t hash = title.find('#');
    if (hash != std::string_view::npos) {
        title = title.substr(0, hash);
    }
    std::string out;
    out.reserve(title.size());
    bool blank = false;
    for (char c : title) {
        if (IsBlank(c)) {
            // Blank is only noted once something has been written, and a space is only added
            // before the next non-blank. So "  a__b " becomes "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        out += c;
    }
    // A leading colon makes a link to a namespaced page visible instead of sorting into it.
    while (!out.empty() && out.front() == ':') {
        out.erase(0, 1);
        while (!out.empty() && out.front() == ' ') {
            out.erase(0, 1);
        }
    }
    CapUtf8(out, kMaxTitleBytes);
    if (!out.empty()) {
        UpperFirstLetter(out);
    }
    return out;
}

TitleKind ClassifyTitle(std::string_view title, std::string* name)
{
    const size_t colon = title.find(':');
    // A colon marks a namespace only when a non-blank follows it, so "Foo: bar" stays an article.
    if (colon != std::string_view::npos && colon + 1 < title.size() && title[colon + 1] != ' ') {
        const std::string space = LowerAscii(title.substr(0, colon));
        const bool category = std::find(kCategoryNamespaces.begin(), kCategoryNamespaces.end(), space) !=
                              kCategoryNamespaces.end();
        // "Catégorie" and "Categoría" are matched in lower case; their first letters are ASCII.
        if (category) {
            if (name) {
                *name = NormaliseTitle(title.substr(colon + 1));
            }
            // Without `name`, the result is Category even when the name would be empty.
            return name && name->empty() ? TitleKind::Skipped : TitleKind::Category;
        }
        return TitleKind::Skipped;
    }
    // Eight bytes suffice for "listen " and the byte after "liste ". "Liste (Band)" is kept;
    // "Liste der Städte" is skipped.
    const std::string lower = LowerAscii(title.substr(0, std::min<size_t>(title.size(), 8)));
    if (lower.starts_with("liste ") && (lower.size() < 7 || lower[6] != '(')) {
        return TitleKind::Skipped;
    }
    if (lower.starts_with("listen ")) {
        return TitleKind::Skipped;
    }
    if (HasTitlePrefix(title, SkippedTitlePrefixes())) {
        return TitleKind::Skipped;
    }
    return title.empty() ? TitleKind::Skipped : TitleKind::Article;
}

std::vector<std::string> ParseTitlePrefixes(const QByteArray& list)
{
    std::vector<std::string> prefixes;
    for (const QByteArray& line : list.split('\n')) {
        // Trimming keeps "\r" of CRLF files out of the prefixes.
        const QString prefix = QString::fromUtf8(line).trimmed();
        if (!prefix.isEmpty() && !prefix.startsWith(u'#')) {
            prefixes.push_back(prefix.toLower().toStdString());
        }
    }
    return prefixes;
}

const std::vector<std::string>& SkippedTitlePrefixes()
{
    // Built once, on first call. If the resource cannot be opened, the list is empty and no title
    // is skipped by prefix.
    static const std::vector<std::string> kPrefixes = [] {
        QFile file(u":/trelvane/wiki-skipped-titles.txt"_s);
        return file.open(QIODevice::ReadOnly) ? ParseTitlePrefixes(file.readAll())
                                              : std::vector<std::string>();
    }();
    return kPrefixes;
}

bool HasTitlePrefix(std::string_view title, const std::vector<std::string>& prefixes)
{
    if (prefixes.empty()) {
        return false;
    }
    // Lower-cased with Qt, as ParseTitlePrefixes does, so non-ASCII prefixes match.
    const std::string lower =
        QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())).toLower().toStdString();
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return lower.starts_with(prefix); });
}

QString PageUrl(const QString& baseUrl, const QString& pageName)
{
    if (baseUrl.isEmpty() || pageName.isEmpty()) {
        return QString();
    }
    QString url = baseUrl;
    static const QString kNoSlashAfter = u"/=?&\\"_s;
    // back() is safe here because baseUrl was checked non-empty above.
    if (!kNoSlashAfter.contains(url.back())) {
        url += u'/';
    }
    QString name = pageName;
    name.replace(u' ', u'_');
    static const char kHex[] = "0123456789ABCDEF";
    // Each byte of the UTF-8 form is handled on its own, so "Café au lait" gives
    // "Caf%C3%A9_au_lait".
    for (const char byte : name.toUtf8()) {
        const auto b = static_cast<unsigned char>(byte);
        const bool plain =
            (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            std::string_view("-_.~()/:,!*").find(static_cast<char>(b)) != std::string_view::npos;
        if (plain) {
            url += QLatin1Char(static_cast<char>(b));
        } else {
            url += u'%';
            url += QLatin1Char(kHex[b >> 4]);
            url += QLatin1Char(kHex[b & 0xF]);
        }
    }
    return url + u"§if"_s;
}

} // namespace wiki

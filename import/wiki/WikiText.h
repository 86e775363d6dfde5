#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

// The text rules of the wiki import: page titles as MediaWiki compares them, and wiki markup
// turned into plain text with its links, categories and sentences. Works on UTF-8 bytes.
namespace wiki {

// Longest title kept; MediaWiki itself allows 255 bytes.
inline constexpr size_t kMaxTitleBytes = 512;
// Longest page text read; longer texts are cut there (MediaWiki's own limit is 2 MiB).
inline constexpr size_t kMaxTextBytes = 4 << 20;

// "_" as blank, runs of blanks as one, no "#section", a leading ":" dropped, first letter upper
// case. Empty when nothing is left.
std::string NormaliseTitle(std::string_view title);

enum class TitleKind { Article, Category, Skipped };

// What a normalised title stands for: an article, a category page (`name` then holds the
// category's own name) or a page the import leaves out (other namespaces, list pages, titles
// that begin with one of SkippedTitlePrefixes()).
TitleKind ClassifyTitle(std::string_view title, std::string* name = nullptr);

// The beginnings of titles that are never imported, lower case, from the list shipped with the
// program (resources/wiki-skipped-titles.txt); read once.
const std::vector<std::string>& SkippedTitlePrefixes();

// One prefix a line, UTF-8; "#" lines and empty lines are not read.
std::vector<std::string> ParseTitlePrefixes(const QByteArray& list);

// True when `title` begins with one of `prefixes` (lower case), compared without case.
bool HasTitlePrefix(std::string_view title, const std::vector<std::string>& prefixes);

struct Link
{
    std::string target; // normalised title
    int sentence = -1;  // index into ConvertedPage::sentences, -1 outside any sentence
};

struct ConvertedPage
{
    bool redirect = false;
    std::string redirectTarget; // normalised
    bool disambiguation = false;
    std::string text; // plain text
    std::vector<std::string> sentences;
    std::vector<Link> links;
    std::vector<std::string> categories; // normalised category names
    bool hasLocation = false;
    double latitude = 0;
    double longitude = 0;
};

// Converts the markup of one page; `page` is cleared first and reused so that its buffers are.
void ConvertPage(std::string_view markup, ConvertedPage& page);

// The address of a page under the wiki's base address: a "/" between unless the base ends in
// "/", "=", "?", "&" or "\", blanks as "_", every byte outside the unreserved set percent-escaped.
QString PageUrl(const QString& baseUrl, const QString& pageName);

} // namespace wiki

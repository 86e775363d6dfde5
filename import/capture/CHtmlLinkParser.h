#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <vector>

// One hyperlink of a page: the resolved address and the text between its start and end tags.
struct PageLink
{
    QUrl url;
    QString text;
};

// What a page offers the crawl: its links in document order, its frame sources, and the base
// address that resolved them.
struct ParsedPage
{
    QUrl base;
    std::vector<PageLink> links;
    std::vector<QUrl> frames;
    bool truncated = false;
};

// Reads the links of an HTML page with a real HTML parser, so that an "a" inside a comment,
// a script, a style or an attribute value is not taken for a link. Addresses are resolved
// against the page's "base" (when it has one) or the page address, fragments are dropped and the
// case of paths is kept. Only http and https addresses are returned. Thread-safe: no shared state.
class CHtmlLinkParser
{
public:
    // Pages above this many bytes are parsed up to here only; gumbo's tree costs about ten times
    // the page in memory.
    static constexpr qsizetype kMaxParsedBytes = 8 * 1024 * 1024;
    // Link texts longer than this are cut: they name relations.
    static constexpr qsizetype kMaxLinkText = 500;

    static ParsedPage Parse(const QString& html, const QUrl& pageUrl);

    // The address with its fragment removed when it is http or https with a host; an empty QUrl
    // otherwise.
    static QUrl CleanHttpUrl(const QUrl& url);
};

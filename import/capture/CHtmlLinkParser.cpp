/*
 * Turns an HTML page into its links and frame sources. Parse converts the text to UTF-8, cuts it
 * at kMaxParsedBytes and at the point where tag nesting passes a depth limit, and hands the rest
 * to gumbo. CLinkWalk then makes two passes over the tree: FindBase sets the page's base from the
 * first "base" element with an href, and Walk, resolving against that base, collects "a" hrefs and
 * "frame" srcs in document order. Every address goes through CleanHttpUrl, and duplicates are
 * dropped by their fully encoded form, so each link and frame appears once, at its first position,
 * with link text gathered by CollectText.
 */
#include "import/capture/CHtmlLinkParser.h"

#include <algorithm>
#include <cctype>
#include <gumbo.h>
#include <set>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// Lets unique_ptr release the parse tree with gumbo_destroy_output, so every return path of Parse
// frees it.
struct GumboOutputFree
{
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// Returns the attribute's value as gumbo stores it, or null when the element lacks the attribute;
// every caller checks for null.
const char* Attribute(const GumboElement& element, const char* name)
{
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? attribute->value : nullptr;
}

// The visible text of a link: text nodes below it, blanks collapsed. Scripts and styles inside
// a link are not text.
void CollectText(const GumboNode* node, QString& text)
{
    // Stops adding once the text passes kMaxLinkText, so a link wrapping a large subtree costs
    // little; the check runs before each node, so the last piece can overshoot and AddLink cuts
    // the rest.
    if (text.size() > CHtmlLinkParser::kMaxLinkText) {
        return;
    }
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
        text += QString::fromUtf8(node->v.text.text);
        // A space follows every piece so adjacent nodes do not run together; AddLink's
        // simplified() then collapses the runs, e.g. "Next", "\n", "page" becomes "Next page".
        text += u' ';
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT) {
        return;
    }
    const GumboTag tag = node->v.element.tag;
    if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE) {
        return;
    }
    // An image inside a link contributes its alt text, so an image-only link still gets a text; an
    // img without alt adds nothing.
    if (tag == GUMBO_TAG_IMG) {
        if (const char* alt = Attribute(node->v.element, "alt")) {
            text += QString::fromUtf8(alt);
            text += u' ';
        }
        return;
    }
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        CollectText(static_cast<const GumboNode*>(children.data[i]), text);
    }
}

// Gathers links and frames into the ParsedPage it refers to. FindBase must run before Walk,
// because Resolve reads m_page.base, which starts out as the page address.
class CLinkWalk
{
public:
    CLinkWalk(ParsedPage& page)
        : m_page(page)
    {
    }

    void FindBase(const GumboNode* root)
    {
        // Only the first "base" with an href counts, wherever the parser put it.
        std::vector<const GumboNode*> stack{root};
        while (!stack.empty()) {
            const GumboNode* node = stack.back();
            stack.pop_back();
            if (node->type != GUMBO_NODE_ELEMENT) {
                continue;
            }
            if (node->v.element.tag == GUMBO_TAG_BASE) {
                if (const char* href = Attribute(node->v.element, "href")) {
                    const QUrl base = m_page.base.resolved(QUrl(QString::fromUtf8(href).trimmed()));
                    if (base.isValid() && !base.isRelative()) {
                        m_page.base = base;
                    }
                    return;
                }
            }
            PushChildren(node, stack);
        }
    }

    void Walk(const GumboNode* root)
    {
        // Iterative: a page of a million nested elements must not exhaust the stack.
        std::vector<const GumboNode*> stack{root};
        while (!stack.empty()) {
            const GumboNode* node = stack.back();
            stack.pop_back();
            if (node->type != GUMBO_NODE_ELEMENT) {
                continue;
            }
            const GumboElement& element = node->v.element;
            // Links and frames are recorded when their element is popped; since children are
            // pushed in reverse, pop order is document order.
            if (element.tag == GUMBO_TAG_A) {
                AddLink(node);
            } else if (element.tag == GUMBO_TAG_FRAME) {
                AddFrame(Attribute(element, "src"));
            }
            // No link or frame is taken from anything below a script or style element.
            if (element.tag != GUMBO_TAG_SCRIPT && element.tag != GUMBO_TAG_STYLE) {
                PushChildren(node, stack);
            }
        }
    }

private:
    static void PushChildren(const GumboNode* node, std::vector<const GumboNode*>& stack)
    {
        const GumboVector& children = node->v.element.children;
        // Pushes the children last to first so the first child is popped next, giving a
        // depth-first walk in document order.
        for (unsigned i = children.length; i > 0; --i) {
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
    }

    QUrl Resolve(const char* value) const
    {
        if (!value) {
            return {};
        }
        const QString text = QString::fromUtf8(value).trimmed();
        // Missing, blank and fragment-only values such as "#top" give no address; resolved, they
        // would only name the page itself.
        if (text.isEmpty() || text.startsWith(u'#')) {
            return {};
        }
        return CHtmlLinkParser::CleanHttpUrl(m_page.base.resolved(QUrl(text)));
    }

    void AddLink(const GumboNode* node)
    {
        const QUrl url = Resolve(Attribute(node->v.element, "href"));
        // The set is keyed by the fully encoded string, so two hrefs resolving to the same cleaned
        // address keep only the first, with its text.
        if (url.isEmpty() || !m_links.insert(url.toString(QUrl::FullyEncoded)).second) {
            return;
        }
        QString text;
        CollectText(node, text);
        // Whitespace runs are collapsed and the ends trimmed before the cut to kMaxLinkText
        // characters.
        m_page.links.push_back({url, text.simplified().left(CHtmlLinkParser::kMaxLinkText)});
    }

    void AddFrame(const char* src)
    {
        const QUrl url = Resolve(src);
        if (!url.isEmpty() && m_frames.insert(url.toString(QUrl::FullyEncoded)).second) {
            m_page.frames.push_back(url);
        }
    }

    ParsedPage& m_page;
    std::set<QString> m_links;
    std::set<QString> m_frames;
};

// Elements that never stay open, or that the parser closes by itself when the next one starts.
bool LeavesNoDepth(std::string_view name)
{
    static constexpr std::string_view kNames[] = {
        "area",  "base",  "br",       "col",      "embed", "hr",  "img",   "input",
        "link",  "meta",  "param",    "source",   "track", "wbr", "p",     "li",
        "dt",    "dd",    "option",   "optgroup", "tr",    "td",  "th",    "tbody",
        "thead", "tfoot", "colgroup", "rb",       "rt",    "rp",  "frame", "!doctype"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The parser's tree building scans the open elements for every new one, so a page of a hundred
// thousand nested elements takes minutes. Deeper pages are parsed only up to where the nesting
// passes kMaxDepth; a crude count of start and end tags is enough to find that point.
qsizetype NestingSafeLength(const QByteArray& html)
{
    // Nesting deeper than this ends the part that is parsed.
    static constexpr int kMaxDepth = 1500;
    int depth = 0;
    const qsizetype size = html.size();
    qsizetype i = 0;
    while (i < size) {
        i = html.indexOf('<', i);
        if (i < 0) {
            break;
        }
        // Tags inside a comment are not counted; a comment never closed ends the scan with the
        // whole page kept.
        if (html.mid(i, 4) == "<!--") {
            const qsizetype end = html.indexOf("-->", i + 4);
            i = end < 0 ? size : end + 3;
            continue;
        }
        // The name is the run of letters, digits and "!" after "<" or "</", lower-cased, so
        // "<!DOCTYPE" gives "!doctype", which LeavesNoDepth lists.
        const bool closing = i + 1 < size && html[i + 1] == '/';
        qsizetype nameEnd = i + (closing ? 2 : 1);
        while (nameEnd < size &&
               (std::isalnum(static_cast<unsigned char>(html[nameEnd])) || html[nameEnd] == '!')) {
            ++nameEnd;
        }
        const std::string name =
            html.mid(i + (closing ? 2 : 1), nameEnd - i - (closing ? 2 : 1)).toLower().toStdString();
        // For an opening script or style the scan jumps to the next "</script" or "</style", so
        // their content adds no depth; their closing tags change nothing.
        if (name == "script" || name == "style") {
            if (!closing) {
                const qsizetype end = html.indexOf(QByteArray("</") + name.c_str(), nameEnd);
                i = end < 0 ? size : end;
                continue;
            }
        } else if (!name.empty() && !LeavesNoDepth(name)) {
            const qsizetype tagEnd = html.indexOf('>', nameEnd);
            // A tag ending in "/>" adds no depth.
            const bool selfClosing = tagEnd > 0 && html[tagEnd - 1] == '/';
            depth += closing ? -1 : selfClosing ? 0 : 1;
            // Depth never goes below zero, so stray end tags early in a page cannot make room for
            // deeper nesting later.
            depth = std::max(depth, 0);
            if (depth > kMaxDepth) {
                // Returns the offset of the "<" that took the depth to 1501, so the parsed part
                // ends just before that tag.
                return i;
            }
        }
        i = nameEnd;
    }
    return size;
}

} // namespace

QUrl CHtmlLinkParser::CleanHttpUrl(const QUrl& url)
{
    // An invalid address or one with no host, such as a mailto address, gives an empty QUrl.
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s) {
        return {};
    }
    // Only the fragment and dot segments change, so "/A/./b/../C#x" becomes "/A/C" with its case
    // kept.
    QUrl clean = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (clean.path().isEmpty()) {
        clean.setPath(u"/"_s);
    }
    return clean;
}

ParsedPage CHtmlLinkParser::Parse(const QString& html, const QUrl& pageUrl)
{
    ParsedPage page;
    page.base = pageUrl;
    QByteArray utf8 = html.toUtf8();
    // The limit applies to the UTF-8 form; truncated tells the caller only a prefix of the page
    // was read.
    if (utf8.size() > kMaxParsedBytes) {
        utf8.truncate(kMaxParsedBytes);
        page.truncated = true;
    }
    const qsizetype safe = NestingSafeLength(utf8);
    if (safe < utf8.size()) {
        utf8.truncate(safe);
        page.truncated = true;
    }
    GumboOptions options = kGumboDefaultOptions;
    // Errors are not reported to anyone; collecting them only costs memory on broken pages.
    options.max_errors = 0;
    std::unique_ptr<GumboOutput, GumboOutputFree> output(
        gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size())));
    // Without a tree the page keeps only its base, with no links or frames.
    if (!output) {
        return page;
    }
    CLinkWalk walk(page);
    walk.FindBase(output->root);
    walk.Walk(output->root);
    return page;
}

/*
 * Turns one page's wiki markup into plain text plus sentences, links, categories, a location, and
 * redirect and disambiguation flags. ConvertPage resets the page and, unless it is a redirect,
 * runs CMarkupConverter. ConvertRange scans byte by byte and hands constructs to handlers. Each
 * handler returns the position after its construct and may feed a label back through ConvertRange.
 * Links record the text offset where they occur, and SplitSentences later maps those offsets onto
 * sentence indices. Blank lines are squeezed out only after that, so sentence strings stay valid
 * while text offsets shift.
 */
#include "import/wiki/WikiText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace wiki {

namespace {

// Words whose full stop does not end a sentence.
constexpr std::array<std::string_view, 31> kAbbreviations = {
    "abk", "bzw",  "chr",  "etc",  "ggf",  "max", "min", "mio", "sog", "std", "usw",
    "vgl", "engl", "incl", "jhdt", "prof", "jan", "feb", "mar", "apr", "jun", "jul",
    "aug", "sep",  "sept", "oct",  "okt",  "nov", "dec", "dez", "ca"};

// Matched as substrings of the lowercased template name.
constexpr std::array<std::string_view, 6> kDisambiguationMarkers = {
    "begriffsklärung", "disambig", "disambiguation", "homonymie", "desambiguación", "disambigua"};

// Namespaces of file links: the link itself yields no text, but links in its caption are
// collected.
constexpr std::array<std::string_view, 5> kFileNamespaces = {"datei", "file", "bild", "image", "media"};

// Lower folds ASCII only, so a keyword with non-ASCII letters needs each case form listed.
constexpr std::array<std::string_view, 4> kRedirectKeywords = {"redirect", "weiterleitung", "redirección",
                                                               "redirecciÓn"};

// Elements whose content is no running text.
constexpr std::array<std::string_view, 9> kSkippedElements = {
    "ref",        "gallery",         "imagemap", "timeline",    "score",
    "references", "syntaxhighlight", "source",   "templatedata"};

// Elements whose content is kept as it stands, markup and all.
constexpr std::array<std::string_view, 3> kVerbatimElements = {"nowiki", "pre", "math"};

template <size_t N> bool OneOf(const std::array<std::string_view, N>& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Folds only A–Z; UTF-8 multibyte sequences pass unchanged.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::strchr(" \t\r\n", text.front()) != nullptr) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) {
        text.remove_suffix(1);
    }
    return text;
}

// Every byte of 0x80 and above counts, so each UTF-8 multibyte character (an umlaut, say) counts
// as a letter.
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

// The end of a bracketed construct opened at `from` ("{{" or "[["), with nesting; npos when it
// is never closed.
size_t MatchingClose(std::string_view in, size_t from, char open, char close)
{
    // Only doubled brackets count, each pair consumed as one unit. Returns the index of the
    // closing pair's first byte. Example: "{{a{{b}}c}}" from 0 reaches depth 2 at 3, falls to 1 at
    // 6 and returns 9.
    int depth = 0;
    for (size_t i = from; i + 1 < in.size(); ++i) {
        if (in[i] == open && in[i + 1] == open) {
            ++depth;
            ++i;
        } else if (in[i] == close && in[i + 1] == close) {
            if (--depth == 0) {
                return i;
            }
            ++i;
        }
    }
    return std::string_view::npos;
}

// Splits at "|" on the top level only, not inside nested links or templates.
std::vector<std::string_view> SplitParameters(std::string_view body)
{
    std::vector<std::string_view> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // Depth never falls below zero, so a stray closing pair cannot hide later bars. The result
        // always has at least one part, which ReadTemplate relies on in params.front().
        if ((c == '[' || c == '{') && i + 1 < body.size() && body[i + 1] == c) {
            ++depth;
            ++i;
        } else if ((c == ']' || c == '}') && i + 1 < body.size() && body[i + 1] == c) {
            depth = std::max(0, depth - 1);
            ++i;
        } else if (c == '|' && depth == 0) {
            parts.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(body.substr(start));
    return parts;
}

// TeX of a math element as the diagram page sets formulas: between "\(" and "\)" (a display
// formula between "\[" and "\]"), on one line so that neither the sentences nor the tooltips
// split it, and with the multi-line environment that works inside a line.
void AppendFormula(std::string& text, std::string_view tex, bool display)
{
    // align and align* become aligned, the form that may stand inside a formula.
    static const struct
    {
        std::string_view from;
        std::string_view to;
    } kEnvironments[] = {{"\\begin{align*}", "\\begin{aligned}"},
                         {"\\end{align*}", "\\end{aligned}"},
                         {"\\begin{align}", "\\begin{aligned}"},
                         {"\\end{align}", "\\end{aligned}"}};

    tex = Trim(tex);
    if (tex.empty()) {
        return;
    }
    text.append(display ? "\\[" : "\\(");
    // Runs of blanks collapse into one space and newlines vanish. Example: "a \n\t b" becomes "a
    // b".
    bool blank = false;
    for (size_t i = 0; i < tex.size();) {
        const char c = tex[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = true;
            ++i;
            continue;
        }
        if (blank) {
            text += ' ';
            blank = false;
        }
        const auto* env = std::find_if(std::begin(kEnvironments), std::end(kEnvironments),
                                       [&](const auto& e) { return tex.substr(i, e.from.size()) == e.from; });
        if (env != std::end(kEnvironments)) {
            text.append(env->to);
            i += env->from.size();
        } else {
            text += c;
            ++i;
        }
    }
    text.append(display ? "\\]" : "\\)");
}

class CMarkupConverter
{
public:
    CMarkupConverter(std::string_view in, ConvertedPage& page)
        : m_in(in)
        , m_page(page)
    {
    }

    void Run();

private:
    // Indexed like m_page.links: where in the text the link began, and whether it stood in running
    // text.
    struct PendingLink
    {
        size_t position;
        bool inText;
    };

    void ConvertRange(std::string_view in, bool lineStart);
    size_t LineStart(std::string_view in, size_t i);
    size_t Template(std::string_view in, size_t i);
    size_t InternalLink(std::string_view in, size_t i);
    size_t ExternalLink(std::string_view in, size_t i);
    size_t Tag(std::string_view in, size_t i);
    size_t Entity(std::string_view in, size_t i);
    void ReadTemplate(std::string_view body);
    void ReadCoordinates(const std::vector<std::string_view>& params);
    void ReadInfoboxCoordinates(const std::vector<std::string_view>& params);
    void CollectLinks(std::string_view region);
    void AddLink(std::string target, bool inText);
    void SplitSentences();

    std::string_view m_in;
    ConvertedPage& m_page;
    std::vector<PendingLink> m_pending;
    // Degrees, minutes, seconds and sign gathered from infobox keys across the whole page.
    double m_lat[4] = {0, 0, 0, 1};
    double m_lon[4] = {0, 0, 0, 1};
    bool m_latSeen = false;
    bool m_lonSeen = false;
};

void CMarkupConverter::Run()
{
    ConvertRange(m_in, true);
    SplitSentences();
    // Infobox values count only when no coord template set a location. Example: latd 52, latm 30
    // and latns N give 52.5.
    if (!m_page.hasLocation && m_latSeen && m_lonSeen) {
        m_page.latitude = (m_lat[0] + m_lat[1] / 60 + m_lat[2] / 3600) * m_lat[3];
        m_page.longitude = (m_lon[0] + m_lon[1] / 60 + m_lon[2] / 3600) * m_lon[3];
        m_page.hasLocation = true;
    }
}

// Recursive calls for labels write into the same m_page.text. `lineStart` says whether `in` begins
// at the start of a line.
void CMarkupConverter::ConvertRange(std::string_view in, bool lineStart)
{
    std::string& out = m_page.text;
    size_t i = 0;
    while (i < in.size()) {
        if (lineStart) {
            lineStart = false;
            const size_t next = LineStart(in, i);
            if (next != i) {
                i = next;
                continue;
            }
        }
        const char c = in[i];
        const char d = i + 1 < in.size() ? in[i + 1] : '\0';
        if (c == '{' && d == '{') {
            i = Template(in, i);
        } else if (c == '[' && d == '[') {
            i = InternalLink(in, i);
        } else if (c == '[') {
            i = ExternalLink(in, i);
        } else if (c == '<') {
            i = Tag(in, i);
        } else if (c == '&') {
            i = Entity(in, i);
        } else if (c == '\'' && d == '\'') {
            // A run of two or more apostrophes (bold or italic) vanishes; a single apostrophe
            // stays.
            while (i < in.size() && in[i] == '\'') {
                ++i;
            }
        } else if (c == '_' && d == '_' && in.substr(i + 2).find("__") < 24) {
            i = in.find("__", i + 2) + 2;
        } else if ((c == 'h' && (in.substr(i, 7) == "http://" || in.substr(i, 8) == "https://")) &&
                   (i == 0 || !IsLetter(static_cast<unsigned char>(in[i - 1])))) {
            while (i < in.size() && in[i] != ' ' && in[i] != '\n') {
                ++i;
            }
        } else if (c == '=' && d == '=' &&
                   Trim(in.substr(i, in.find('\n', i) - i)).find_first_not_of('=') ==
                       std::string_view::npos) {
            // The closing "==" of a heading.
            i = std::min(in.size(), in.find('\n', i));
        } else {
            if (c == '\n') {
                lineStart = true;
            }
            // Tabs and carriage returns become spaces, so only newlines break lines.
            out += c == '\t' || c == '\r' ? ' ' : c;
            ++i;
        }
    }
}

// Markup that only counts at the start of a line: headings, rules, lists, tables.
size_t CMarkupConverter::LineStart(std::string_view in, size_t i)
{
    // Returns `i` unchanged when nothing applies. Leading blanks are skipped only to look for a
    // table.
    size_t j = i;
    while (j < in.size() && (in[j] == ' ' || in[j] == '\t')) {
        ++j;
    }
    if (in.substr(j, 2) == "{|") {
        // Nested tables are counted. The whole table leaves the text and a newline stands for it;
        // its links are kept as links outside sentences. An unclosed table runs to the end.
        size_t depth = 0;
        size_t k = j;
        while (k < in.size()) {
            if (in.substr(k, 2) == "{|") {
                ++depth;
                k += 2;
            } else if (in.substr(k, 2) == "|}") {
                k += 2;
                if (--depth == 0) {
                    break;
                }
            } else {
                ++k;
            }
        }
        CollectLinks(in.substr(j, k - j));
        m_page.text += '\n';
        return k;
    }
    if (in.substr(i, 4) == "----") {
        while (i < in.size() && in[i] == '-') {
            ++i;
        }
        return i;
    }
    size_t k = i;
    // Heading and list markers leave the text together with the spaces after them.
    while (k < in.size() && std::strchr("=*#:;", in[k]) != nullptr) {
        ++k;
    }
    if (k != i) {
        // A list item or heading stands on its own: it never continues the sentence above.
        if (!m_page.text.empty() && m_page.text.back() != '\n') {
            m_page.text += '\n';
        }
        while (k < in.size() && in[k] == ' ') {
            ++k;
        }
    }
    return k;
}

size_t CMarkupConverter::Template(std::string_view in, size_t i)
{
    // An unclosed template swallows the rest of the input.
    const size_t close = MatchingClose(in, i, '{', '}');
    if (close == std::string_view::npos) {
        return in.size();
    }
    const std::string_view body = in.substr(i + 2, close - i - 2);
    // The body feeds metadata and out-of-sentence links only; apart from "lang", no template puts
    // text into the page.
    ReadTemplate(body);
    CollectLinks(body);
    return close + 2;
}

void CMarkupConverter::ReadTemplate(std::string_view body)
{
    const std::vector<std::string_view> params = SplitParameters(body);
    const std::string name = Lower(Trim(params.front()));
    for (std::string_view marker : kDisambiguationMarkers) {
        if (name.find(marker) != std::string::npos) {
            m_page.disambiguation = true;
        }
    }
    if (name == "coord" || name == "coordinate" || name == "koordinate") {
        ReadCoordinates(params);
    } else if (name.starts_with("infobox")) {
        // An infobox name is matched by its lowercased prefix.
        ReadInfoboxCoordinates(params);
    } else if (name == "lang" && params.size() >= 3) {
        // The foreign word itself is part of the sentence; its pronunciation is not.
        ConvertRange(Trim(params.back()), false);
    }
}

// {{coord|52|31|N|13|24|E}} or {{coord|52.5|13.4}}: degrees, minutes and seconds up to the
// hemisphere letter.
void CMarkupConverter::ReadCoordinates(const std::vector<std::string_view>& params)
{
    // values[axis] holds degrees, minutes, seconds and sign. With {{coord|52|31|N|13|24|E}}, 52
    // and 31 fill the latitude, N advances the axis, 13 and 24 fill the longitude and E ends the
    // loop: latitude 52.5167, longitude 13.4. Named parameters are ignored, and "O" counts as
    // east.
    double values[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    int axis = 0;
    int part = 0;
    for (size_t p = 1; p < params.size() && axis < 2; ++p) {
        const std::string value(Trim(params[p]));
        if (value.find('=') != std::string::npos) {
            continue;
        }
        if (value == "N" || value == "S" || value == "E" || value == "W" || value == "O") {
            values[axis][3] = value == "S" || value == "W" ? -1 : 1;
            ++axis;
            part = 0;
            continue;
        }
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // Text that is no number is ignored, and so is a fourth number on one axis.
        if (end == value.c_str() || part > 2) {
            continue;
        }
        values[axis][part++] = number;
        // The short form holds at most two values, one number per axis.
        if (params.size() <= 3 && part == 1) {
            ++axis;
            part = 0;
        }
    }
    // A later coord template on the same page overwrites an earlier location.
    if (axis >= 1 || params.size() >= 3) {
        m_page.latitude = values[0][0] + values[0][1] / 60 + values[0][2] / 3600;
        m_page.latitude *= values[0][3];
        m_page.longitude = (values[1][0] + values[1][1] / 60 + values[1][2] / 3600) * values[1][3];
        m_page.hasLocation = true;
    }
}

void CMarkupConverter::ReadInfoboxCoordinates(const std::vector<std::string_view>& params)
{
    static const struct
    {
        std::string_view key;
        bool latitude;
        int part; // 0 degrees, 1 minutes, 2 seconds, 3 hemisphere
    } kKeys[] = {
        {"breitengrad", true, 0}, {"längengrad", false, 0}, {"latd", true, 0},      {"latm", true, 1},
        {"lats", true, 2},        {"latns", true, 3},       {"longd", false, 0},    {"longm", false, 1},
        {"longs", false, 2},      {"longew", false, 3},     {"lat_d", true, 0},     {"lat_m", true, 1},
        {"lat_s", true, 2},       {"lat_ns", true, 3},      {"long_d", false, 0},   {"long_m", false, 1},
        {"long_s", false, 2},     {"long_ew", false, 3},    {"lat_deg", true, 0},   {"lat_min", true, 1},
        {"lat_sec", true, 2},     {"long_deg", false, 0},   {"long_min", false, 1}, {"long_sec", false, 2},
        {"latitude", true, 0},    {"longitude", false, 0},
    };

    for (std::string_view param : params) {
        const size_t eq = param.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        // Keys compare after ASCII lowercasing. Empty values are ignored; a hemisphere is read
        // from its first letter, S or W meaning negative. A number strtod cannot read becomes 0.
        const std::string key = Lower(Trim(param.substr(0, eq)));
        const std::string value(Trim(param.substr(eq + 1)));
        for (const auto& k : kKeys) {
            if (k.key != key || value.empty()) {
                continue;
            }
            double* target = k.latitude ? m_lat : m_lon;
            (k.latitude ? m_latSeen : m_lonSeen) = true;
            if (k.part == 3) {
                target[3] = value[0] == 'S' || value[0] == 'W' ? -1 : 1;
            } else {
                target[k.part] = std::strtod(value.c_str(), nullptr);
            }
        }
    }
}

// Links inside tables, templates and captions: they are no part of any sentence.
void CMarkupConverter::CollectLinks(std::string_view region)
{
    // Not nesting-aware: each "[[" is paired with the next "]]", and the search resumes just past
    // the opening, so links nested inside a link body are visited too. Targets with a colon, a
    // leading colon or a bracket are not added.
    size_t i = region.find("[[");
    while (i != std::string_view::npos) {
        const size_t close = region.find("]]", i + 2);
        if (close == std::string_view::npos) {
            return;
        }
        const std::string_view body = region.substr(i + 2, close - i - 2);
        const std::string_view target = body.substr(0, body.find('|'));
        if (target.find('[') == std::string_view::npos && !target.starts_with(":")) {
            std::string normal = NormaliseTitle(target);
            if (ClassifyTitle(normal) == TitleKind::Article && target.find(':') == std::string_view::npos) {
                AddLink(std::move(normal), false);
            }
        }
        i = region.find("[[", i + 2);
    }
}

// The position is the current text length: where the link's label begins in the text.
void CMarkupConverter::AddLink(std::string target, bool inText)
{
    if (target.empty()) {
        return;
    }
    m_page.links.push_back(Link{std::move(target), -1});
    m_pending.push_back(PendingLink{m_page.text.size(), inText});
}

// An unclosed link keeps its "[[" as text. Category links become categories; file links keep only
// the links in their captions. A two- or three-letter lowercase prefix on a lowercase target marks
// an interlanguage link, which is dropped. Other prefixed links add no link, but their label stays
// in the text.
size_t CMarkupConverter::InternalLink(std::string_view in, size_t i)
{
    const size_t close = MatchingClose(in, i, '[', ']');
    if (close == std::string_view::npos) {
        m_page.text += "[[";
        return i + 2;
    }
    const std::string_view body = in.substr(i + 2, close - i - 2);
    const size_t bar = body.find('|');
    const std::string_view rawTarget = Trim(body.substr(0, bar));
    const std::string_view label = bar == std::string_view::npos ? rawTarget : body.substr(bar + 1);
    const size_t colon = rawTarget.find(':');
    const bool visible = rawTarget.starts_with(":");
    if (colon != std::string_view::npos && !visible) {
        const std::string space = Lower(Trim(rawTarget.substr(0, colon)));
        std::string category;
        if (ClassifyTitle(NormaliseTitle(rawTarget), &category) == TitleKind::Category) {
            m_page.categories.push_back(std::move(category));
            return close + 2;
        }
        if (OneOf(kFileNamespaces, space)) {
            CollectLinks(body);
            return close + 2;
        }
        const bool languageCode =
            space.size() >= 2 && space.size() <= 3 &&
            std::all_of(space.begin(), space.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
        if (languageCode && rawTarget[0] >= 'a' && rawTarget[0] <= 'z') {
            return close + 2; // an interlanguage link
        }
    }
    std::string target = NormaliseTitle(rawTarget);
    if (colon == std::string_view::npos && ClassifyTitle(target) == TitleKind::Article) {
        // Added before the label is converted, so the recorded position is the label's first byte.
        AddLink(std::move(target), true);
    }
    // An empty label after a bar shows the raw target instead.
    ConvertRange(bar != std::string_view::npos && Trim(label).empty() ? rawTarget : label, false);
    return close + 2;
}

// "[https://host/path label]": the label stays, the address goes.
size_t CMarkupConverter::ExternalLink(std::string_view in, size_t i)
{
    // Only http, https and protocol-relative addresses count; any other "[" stays as text. When no
    // "]" comes before the line ends, the address up to the next blank is dropped. A link without
    // a label leaves no text.
    const std::string_view rest = in.substr(i + 1);
    if (!(rest.starts_with("http://") || rest.starts_with("https://") || rest.starts_with("//"))) {
        m_page.text += '[';
        return i + 1;
    }
    const size_t close = in.find_first_of("]\n", i);
    if (close == std::string_view::npos || in[close] != ']') {
        return in.find_first_of(" \n", i) == std::string_view::npos ? in.size() : in.find_first_of(" \n", i);
    }
    const std::string_view body = in.substr(i + 1, close - i - 1);
    const size_t space = body.find(' ');
    if (space != std::string_view::npos) {
        ConvertRange(Trim(body.substr(space + 1)), false);
    }
    return close + 1;
}

size_t CMarkupConverter::Tag(std::string_view in, size_t i)
{
    // A comment is removed; when unclosed, everything after it goes too.
    if (in.substr(i, 4) == "<!--") {
        const size_t end = in.find("-->", i + 4);
        return end == std::string_view::npos ? in.size() : end + 3;
    }
    size_t j = i + 1;
    const bool closing = j < in.size() && in[j] == '/';
    if (closing) {
        ++j;
    }
    size_t k = j;
    while (k < in.size() && ((in[k] >= 'a' && in[k] <= 'z') || (in[k] >= 'A' && in[k] <= 'Z'))) {
        ++k;
    }
    const size_t end = in.find('>', k);
    // Not a tag when no letters follow the "<", when no ">" comes, or when another "<" comes
    // first; the "<" then stays as text.
    if (k == j || end == std::string_view::npos ||
        in.substr(k, end - k).find('<') != std::string_view::npos) {
        m_page.text += '<';
        return i + 1;
    }
    const std::string name = Lower(in.substr(j, k - j));
    const bool selfClosing = in[end - 1] == '/';
    if (closing || selfClosing) {
        return end + 1;
    }
    const bool skipped = OneOf(kSkippedElements, name);
    const bool verbatim = OneOf(kVerbatimElements, name);
    // Other tags vanish, but their content is converted as usual; "br" leaves a space.
    if (!skipped && !verbatim) {
        if (name == "br") {
            m_page.text += ' ';
        }
        return end + 1;
    }
    std::string closeTag = "</" + name;
    size_t close = end + 1;
    // The closing tag is looked for case-insensitively, without nesting. Without one, the rest of
    // the input is dropped.
    while (close < in.size()) {
        close = in.find("</", close);
        if (close == std::string_view::npos || Lower(in.substr(close, closeTag.size())) == closeTag) {
            break;
        }
        close += 2;
    }
    if (close == std::string_view::npos) {
        return in.size();
    }
    if (name == "math") {
        // Any attribute text containing "block" makes a display formula.
        const std::string attributes = Lower(in.substr(k, end - k));
        AppendFormula(m_page.text, in.substr(end + 1, close - end - 1),
                      attributes.find("block") != std::string::npos);
    } else if (verbatim) {
        m_page.text.append(in.substr(end + 1, close - end - 1));
    }
    const size_t after = in.find('>', close);
    return after == std::string_view::npos ? in.size() : after + 1;
}

// Entities written as text in the markup: expat has turned "&amp;nbsp;" into "&nbsp;".
size_t CMarkupConverter::Entity(std::string_view in, size_t i)
{
    static const struct
    {
        std::string_view name;
        std::string_view text;
    } kEntities[] = {{"&nbsp;", " "}, {"&ndash;", "–"}, {"&mdash;", "—"}, {"&amp;", "&"},
                     {"&lt;", "<"},   {"&gt;", ">"},    {"&quot;", "\""}, {"&thinsp;", " "}};

    // Unknown entities leave the "&" as text, and the name after it is converted as ordinary text.
    for (const auto& e : kEntities) {
        if (in.substr(i, e.name.size()) == e.name) {
            m_page.text.append(e.text);
            return i + e.name.size();
        }
    }
    m_page.text += '&';
    return i + 1;
}

// "!" and "?" always end a sentence. A dot ends one unless it follows a digit, another dot, a
// single letter, a letter run preceded by a dot, or a listed abbreviation (compared in lowercase).
// A dot at offset 0 never ends one.
bool EndsSentence(std::string_view text, size_t dot)
{
    const char c = text[dot];
    if (c == '!' || c == '?') {
        return true;
    }
    size_t start = dot;
    while (start > 0 && IsLetter(static_cast<unsigned char>(text[start - 1]))) {
        --start;
    }
    const std::string_view word = text.substr(start, dot - start);
    if (word.empty()) {
        // "3." is an ordinal number in German ("am 3. Mai"), "..." no end either.
        return dot > 0 && !(text[dot - 1] >= '0' && text[dot - 1] <= '9') && text[dot - 1] != '.';
    }
    if (word.size() == 1 || (start > 0 && text[start - 1] == '.')) {
        return false; // "z.B.", "u. a."
    }
    return !OneOf(kAbbreviations, Lower(word));
}

void CMarkupConverter::SplitSentences()
{
    const std::string& text = m_page.text;
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t start = 0;
    // A newline always starts a new sentence. A candidate end is ".", "!" or "?" followed by a
    // blank, a newline or the end of the text.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            start = i + 1;
            continue;
        }
        const bool end = i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n';
        if ((c == '.' || c == '!' || c == '?') && end && EndsSentence(text, i)) {
            const std::string_view sentence = Trim(std::string_view(text).substr(start, i + 1 - start));
            const auto words = std::count(sentence.begin(), sentence.end(), ' ') + 1;
            // Kept only with at least three words (spaces plus one, counted after trimming) and at
            // most 2000 bytes. A rejected stretch still moves the start past its end.
            if (words >= 3 && sentence.size() <= 2000) {
                ranges.emplace_back(start, i + 1);
                m_page.sentences.emplace_back(sentence);
            }
            start = i + 1;
        }
    }
    size_t r = 0;
    // Link positions only grow, so one pass pairs them with the ranges. r counts kept sentences
    // only, matching m_page.sentences. Example: ranges [0,40) and [41,90) send a link at 45 to
    // sentence 1, while a link at 40 falls between them and stays -1.
    for (size_t l = 0; l < m_pending.size(); ++l) {
        const size_t position = m_pending[l].position;
        while (r < ranges.size() && ranges[r].second <= position) {
            ++r;
        }
        if (m_pending[l].inText && r < ranges.size() && ranges[r].first <= position) {
            m_page.links[l].sentence = static_cast<int>(r);
        }
    }
}

bool ReadRedirect(std::string_view markup, ConvertedPage& page)
{
    // The keyword must follow "#" directly, within its first 20 bytes. The target runs up to "|"
    // inside the first "[[...]]".
    const std::string_view text = Trim(markup);
    if (!text.starts_with("#")) {
        return false;
    }
    const std::string head = Lower(text.substr(1, 20));
    const bool keyword = std::any_of(kRedirectKeywords.begin(), kRedirectKeywords.end(),
                                     [&](std::string_view k) { return head.starts_with(k); });
    const size_t open = text.find("[[");
    const size_t close = text.find("]]", open == std::string_view::npos ? 0 : open);
    if (!keyword || open == std::string_view::npos || close == std::string_view::npos) {
        return false;
    }
    const std::string_view body = text.substr(open + 2, close - open - 2);
    page.redirect = true;
    page.redirectTarget = NormaliseTitle(body.substr(0, body.find('|')));
    return true;
}

} // namespace

void ConvertPage(std::string_view markup, ConvertedPage& page)
{
    // Every field is reset, since callers reuse one page object.
    page.redirect = false;
    page.redirectTarget.clear();
    page.disambiguation = false;
    page.text.clear();
    page.sentences.clear();
    page.links.clear();
    page.categories.clear();
    page.hasLocation = false;
    page.latitude = page.longitude = 0;
    if (ReadRedirect(markup, page)) {
        return;
    }
    CMarkupConverter(markup, page).Run();
    // Blank lines and trailing blanks are layout, not text.
    std::string& text = page.text;
    size_t w = 0;
    for (size_t r = 0; r < text.size(); ++r) {
        // Drops a newline at the start and every newline after another, so blank lines vanish.
        // This runs after sentences and link positions were fixed, which is why StoreArticle finds
        // sentences by searching.
        if (text[r] == '\n' && (w == 0 || text[w - 1] == '\n')) {
            continue;
        }
        text[w++] = text[r];
    }
    text.resize(w);
    while (!text.empty() && std::strchr(" \n", text.back()) != nullptr) {
        text.pop_back();
    }
}

} // namespace wiki

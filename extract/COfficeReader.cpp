/*
 * Pulls plain text out of OOXML and ODF packages. Read opens the zip, picks the kind from marker
 * parts and refuses packages whose declared XML sizes add up to more than kMaxXmlBytes. It then
 * streams the relevant parts through expat into a CTextCollector. One byte budget is shared by
 * every part read, and each collector stops its parser once the output passes maxChars. Workbooks
 * take two passes: sharedStrings.xml fills a list, then each sheet resolves its "s" cells against
 * it. Part outcomes are merged with std::max, so the later enumerator wins, and Broken outranks
 * TooLarge.
 */
#include "extract/COfficeReader.h"

#include "extract/CZipPackage.h"

#include <QRegularExpression>

#include <expat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// At most 8 MiB of a stored thumbnail is read.
constexpr qint64 kMaxThumbnail = qint64{8} * 1024 * 1024;
// Bounds of what one repeated or spaced-out element may write.
constexpr int kMaxSpaces = 100;
constexpr int kMaxRepeatedCells = 64;

enum class Part {
    Body,
    SharedStrings,
    Sheet,
};

// Lets unique_ptr release an expat parser.
struct ParserFree
{
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// The parser is created without namespace processing, so names arrive with their prefix: "w:t"
// becomes "t", and a name without a colon is kept whole.
std::string_view Local(const XML_Char* name)
{
    std::string_view full(name);
    const size_t colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// expat passes attributes as a null-terminated array of name and value pairs. The first pair whose
// local name matches wins, and a missing attribute gives an empty view.
std::string_view Attribute(const XML_Char** atts, std::string_view local)
{
    for (int i = 0; atts[i]; i += 2) {
        if (Local(atts[i]) == local) {
            return atts[i + 1];
        }
    }
    return {};
}

// An empty string or any non-digit gives fallback: "12" gives 12, while "-3" and "" give fallback.
// Values clamp at 2^24, so the next multiplication by ten stays far below the int range.
int Count(std::string_view text, int fallback)
{
    int value = 0;
    bool any = false;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return fallback;
        }
        value = std::min(value * 10 + (c - '0'), 1 << 24);
        any = true;
    }
    return any ? value : fallback;
}

// Collects the text of one XML part. Callbacks never throw; a full output stops the parser.
class CTextCollector
{
public:
    CTextCollector(COfficeReader::Kind kind, Part part, QString* out, qint64 maxChars,
                   const QStringList* shared, QStringList* sharedOut)
        : m_kind(kind)
        , m_part(part)
        , m_out(out)
        , m_maxChars(maxChars)
        , m_shared(shared)
        , m_sharedOut(sharedOut)
    {
    }

    // The parser is kept for Append's XML_StopParser. A stop caused by a full output makes
    // XML_Parse report an error, and m_full turns that into success.
    bool Feed(XML_Parser parser, const char* data, int n, bool last)
    {
        m_parser = parser;
        return XML_Parse(parser, data, n, last ? 1 : 0) != XML_STATUS_ERROR || m_full;
    }

    bool Full() const { return m_full; }

    static void OnStart(void* self, const XML_Char* name, const XML_Char** atts)
    {
        static_cast<CTextCollector*>(self)->Start(Local(name), atts);
    }

    static void OnEnd(void* self, const XML_Char* name)
    {
        static_cast<CTextCollector*>(self)->End(Local(name));
    }

    // expat may split one run of text over several calls, and each piece is appended as it comes.
    static void OnText(void* self, const XML_Char* s, int len)
    {
        auto* c = static_cast<CTextCollector*>(self);
        if (c->Capturing()) {
            c->Append(QString::fromUtf8(s, len));
        }
    }

private:
    // ODF text is taken from anything inside a p or h element. OOXML text is taken only inside t
    // elements, plus v in sheets.
    bool Capturing() const
    {
        if (m_kind == COfficeReader::Kind::OpenDocument) {
            return m_paragraphDepth > 0;
        }
        return m_textDepth > 0;
    }

    // Shared strings go only into m_cell, with no limit check. Sheet text also goes into m_cell
    // until EndCell moves it out. Only the output's size is compared with m_maxChars: passing it
    // truncates the output and stops the parser.
    void Append(const QString& text)
    {
        QString& target = m_part == Part::Body ? *m_out : m_cell;
        if (m_part == Part::SharedStrings) {
            m_cell += text;
            return;
        }
        target += text;
        if (m_out->size() > m_maxChars) {
            m_out->truncate(m_maxChars);
            m_full = true;
            XML_StopParser(m_parser, XML_FALSE);
        }
    }

    void Start(std::string_view name, const XML_Char** atts)
    {
        if (m_kind == COfficeReader::Kind::OpenDocument) {
            StartOdf(name, atts);
            return;
        }
        // In sheets, v holds a cell's stored value and t holds inline string text, so both are
        // captured.
        if (name == "t" || (m_part == Part::Sheet && name == "v")) {
            ++m_textDepth;
        } else if (name == "r") {
            ++m_runDepth;
        } else if (m_runDepth > 0 && name == "tab") {
            Append(u"\t"_s);
        } else if ((m_runDepth > 0 || m_kind == COfficeReader::Kind::Presentation) &&
                   (name == "br" || name == "cr")) {
            Append(u"\n"_s);
        } else if (m_part == Part::Sheet && name == "c") {
            // A cell type of "s" marks the value as an index into the shared strings.
            m_cellType = std::string(Attribute(atts, "t"));
            m_cell.clear();
        } else if (m_part == Part::SharedStrings && name == "si") {
            m_cell.clear();
        }
    }

    void End(std::string_view name)
    {
        if (m_kind == COfficeReader::Kind::OpenDocument) {
            EndOdf(name);
            return;
        }
        if (name == "t" || (m_part == Part::Sheet && name == "v")) {
            m_textDepth = std::max(0, m_textDepth - 1);
        } else if (name == "r") {
            m_runDepth = std::max(0, m_runDepth - 1);
        } else if (name == "p" && m_part == Part::Body) {
            Append(u"\n"_s);
        } else if (m_part == Part::SharedStrings && name == "si") {
            m_sharedOut->append(m_cell);
        } else if (m_part == Part::Sheet && name == "c") {
            EndCell();
        } else if (m_part == Part::Sheet && name == "row") {
            // Switching m_part to Body for a single Append sends the newline to the output instead
            // of m_cell, where the size limit applies. EndCell uses the same switch.
            m_part = Part::Body;
            Append(u"\n"_s);
            m_part = Part::Sheet;
        }
    }

    void EndCell()
    {
        // A shared-string cell holding " 3 " becomes entry 3 of the list. An unparsable or
        // out-of-range index gives an empty string through QStringList::value. An empty cell
        // writes nothing, not even a tab.
        QString value = m_cell;
        if (m_cellType == "s") {
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            value = ok && m_shared ? m_shared->value(index) : QString();
        }
        if (value.isEmpty()) {
            return;
        }
        m_part = Part::Body;
        Append(value + u'\t');
        m_part = Part::Sheet;
    }

    void StartOdf(std::string_view name, const XML_Char** atts)
    {
        if (name == "p" || name == "h") {
            ++m_paragraphDepth;
        } else if (name == "s" && m_paragraphDepth > 0) {
            // text:s with c="5" writes five spaces. A missing or non-numeric count writes one, and
            // counts above kMaxSpaces write 100.
            Append(QString(std::clamp(Count(Attribute(atts, "c"), 1), 1, kMaxSpaces), u' '));
        } else if (name == "tab" && m_paragraphDepth > 0) {
            Append(u"\t"_s);
        } else if (name == "line-break" && m_paragraphDepth > 0) {
            Append(u"\n"_s);
        } else if (name == "table-cell" || name == "covered-table-cell") {
            ++m_cellDepth;
            // The cell's output offset is remembered so its text can be taken back and repeated
            // when the cell ends.
            m_repeat = std::clamp(Count(Attribute(atts, "number-columns-repeated"), 1), 1, kMaxRepeatedCells);
            m_cellStart = m_out->size();
        }
    }

    void EndOdf(std::string_view name)
    {
        if (name == "p" || name == "h") {
            m_paragraphDepth = std::max(0, m_paragraphDepth - 1);
            // A paragraph inside a table cell ends with a space, so cell text stays on its row.
            // Other paragraphs end with a newline.
            Append(m_cellDepth > 0 ? u" "_s : u"\n"_s);
        } else if (name == "table-cell" || name == "covered-table-cell") {
            m_cellDepth = std::max(0, m_cellDepth - 1);
            // Only a cell with content is repeated: a row of 16384 empty columns writes nothing.
            if (m_out->size() > m_cellStart) {
                // The cell's text is cut back out of the output, trimmed, then written m_repeat
                // times, each copy followed by a tab. For content "x" with
                // number-columns-repeated="3", the result is "x\tx\tx\t". The loop ends early once
                // the output is full.
                const QString content = m_out->mid(m_cellStart).trimmed();
                m_out->truncate(m_cellStart);
                for (int k = 0; k < m_repeat && !m_full; ++k) {
                    Append(content + u'\t');
                }
            }
        } else if (name == "table-row" && !m_out->isEmpty() && !m_out->endsWith(u'\n')) {
            // A row ends with a newline only when the output is not empty and does not already end
            // in one, so empty rows add nothing.
            Append(u"\n"_s);
        }
    }

    COfficeReader::Kind m_kind;
    Part m_part;
    QString* m_out;
    qint64 m_maxChars;
    const QStringList* m_shared;
    QStringList* m_sharedOut;
    XML_Parser m_parser = nullptr;
    bool m_full = false;
    int m_textDepth = 0;
    int m_runDepth = 0;
    int m_paragraphDepth = 0;
    int m_cellDepth = 0;
    int m_repeat = 1;
    qsizetype m_cellStart = 0;
    std::string m_cellType;
    QString m_cell;
};

// Returns Ok, TooLarge when the budget ran out, Broken for XML that is not well formed.
COfficeReader::Outcome ParsePart(const CZipPackage& package, const QString& name, COfficeReader::Kind kind,
                                 Part part, qint64* budget, QString* out, qint64 maxChars,
                                 const QStringList* shared = nullptr, QStringList* sharedOut = nullptr)
{
    // The encoding is given explicitly, so expat decodes the part as UTF-8.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    CTextCollector collector(kind, part, out, maxChars, shared, sharedOut);
    XML_SetUserData(parser.get(), &collector);
    XML_SetElementHandler(parser.get(), &CTextCollector::OnStart, &CTextCollector::OnEnd);
    XML_SetCharacterDataHandler(parser.get(), &CTextCollector::OnText);
    bool wellFormed = true;
    // Chunks are fed as they are inflated. A false return from the sink stops the zip read as soon
    // as the XML is broken or the output is full.
    const auto result = package.Stream(name, budget, [&](const char* data, int n) {
        wellFormed = collector.Feed(parser.get(), data, n, false);
        return wellFormed && !collector.Full();
    });
    if (result == CZipPackage::ReadResult::TooLarge) {
        return COfficeReader::Outcome::TooLarge;
    }
    // A part that is not in the package counts as Ok with no text, as for a workbook without
    // sharedStrings.xml.
    if (result == CZipPackage::ReadResult::Missing) {
        return COfficeReader::Outcome::Ok;
    }
    // The final call lets expat report elements left open at the end. It is skipped when parsing
    // already stopped.
    if (wellFormed && !collector.Full()) {
        wellFormed = collector.Feed(parser.get(), nullptr, 0, true);
    }
    return (result == CZipPackage::ReadResult::Ok && wellFormed) ? COfficeReader::Outcome::Ok
                                                                 : COfficeReader::Outcome::Broken;
}

// Parts named prefix<number>.xml in the number's order ("slide2" before "slide10").
QStringList NumberedParts(const QStringList& names, const QString& prefix)
{
    // With the prefix "ppt/slides/slide", this matches "ppt/slides/slide12.xml" but not
    // "ppt/slides/_rels/slide12.xml.rels".
    const QRegularExpression pattern(u"^"_s + QRegularExpression::escape(prefix) + u"(\\d+)\\.xml$"_s);
    std::vector<std::pair<int, QString>> parts;
    for (const QString& name : names) {
        const auto match = pattern.match(name);
        if (match.hasMatch()) {
            parts.emplace_back(match.captured(1).toInt(), name);
        }
    }
    // The pairs sort by their number first, so the string order of the names matters only for
    // equal numbers.
    std::sort(parts.begin(), parts.end());
    QStringList sorted;
    for (const auto& part : parts) {
        sorted.append(part.second);
    }
    return sorted;
}

QString MimeOf(COfficeReader::Kind kind, const CZipPackage& package)
{
    switch (kind) {
    case COfficeReader::Kind::WordDocument:
        return u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s;
    case COfficeReader::Kind::Workbook:
        return u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s;
    case COfficeReader::Kind::Presentation:
        return u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s;
    case COfficeReader::Kind::OpenDocument: {
        // The mimetype entry is read with a 200-byte limit and trimmed.
        QByteArray mime;
        package.Read(u"mimetype"_s, 200, &mime);
        return QString::fromLatin1(mime.trimmed());
    }
    case COfficeReader::Kind::None:
        break;
    }
    return {};
}

} // namespace

COfficeReader::Kind COfficeReader::KindOf(const CZipPackage& package)
{
    // The OOXML markers are checked first. An ODF package needs both content.xml and mimetype.
    if (package.Contains(u"word/document.xml"_s)) {
        return Kind::WordDocument;
    }
    if (package.Contains(u"xl/workbook.xml"_s)) {
        return Kind::Workbook;
    }
    if (package.Contains(u"ppt/presentation.xml"_s)) {
        return Kind::Presentation;
    }
    if (package.Contains(u"content.xml"_s) && package.Contains(u"mimetype"_s)) {
        return Kind::OpenDocument;
    }
    return Kind::None;
}

COfficeReader::Outcome COfficeReader::Read(const QString& path, qint64 maxTextChars, Output* out)
{
    CZipPackage package;
    if (!package.Open(path)) {
        return Outcome::NotOffice;
    }
    const Kind kind = KindOf(package);
    if (kind == Kind::None) {
        return Outcome::NotOffice;
    }
    out->mimeType = MimeOf(kind, package);
    qint64 budget = kMaxXmlBytes;
    Outcome outcome = Outcome::Ok;
    const QStringList names = package.Names();
    // What the directory claims is checked first, so a bomb is refused before anything inflates; the
    // budget still counts what is really read, for packages that lie.
    qint64 declared = 0;
    // Entries whose size is unknown report -1 and count as zero here. Only the streaming budget
    // limits them.
    for (const QString& name : names) {
        if (name.endsWith(u".xml"_s)) {
            declared += std::max<qint64>(package.DeclaredSize(name), 0);
        }
    }
    if (declared > kMaxXmlBytes) {
        return Outcome::TooLarge;
    }
    if (kind == Kind::WordDocument) {
        outcome =
            ParsePart(package, u"word/document.xml"_s, kind, Part::Body, &budget, &out->text, maxTextChars);
    } else if (kind == Kind::OpenDocument) {
        outcome = ParsePart(package, u"content.xml"_s, kind, Part::Body, &budget, &out->text, maxTextChars);
    } else if (kind == Kind::Presentation) {
        for (const QString& slide : NumberedParts(names, u"ppt/slides/slide"_s)) {
            outcome = std::max(
                outcome, ParsePart(package, slide, kind, Part::Body, &budget, &out->text, maxTextChars));
        }
    } else {
        QStringList shared;
        // The shared strings are parsed before any sheet so that sheets can resolve their indices.
        // This pass writes into shared only, never into out->text.
        outcome = ParsePart(package, u"xl/sharedStrings.xml"_s, kind, Part::SharedStrings, &budget,
                            &out->text, maxTextChars, nullptr, &shared);
        for (const QString& sheet : NumberedParts(names, u"xl/worksheets/sheet"_s)) {
            // Once the budget is exhausted, the remaining sheets are skipped.
            if (outcome == Outcome::TooLarge) {
                break;
            }
            outcome = std::max(outcome, ParsePart(package, sheet, kind, Part::Sheet, &budget, &out->text,
                                                  maxTextChars, &shared));
        }
    }
    // The first matching name wins. docProps/thumbnail.* is the OOXML location and
    // Thumbnails/thumbnail.png the ODF one.
    for (const QString& name : names) {
        if (name.startsWith(u"docProps/thumbnail."_s) || name == u"Thumbnails/thumbnail.png"_s) {
            package.Read(name, kMaxThumbnail, &out->thumbnail);
            break;
        }
    }
    return outcome;
}

#include "import/gedcom/CGedcom.h"

#include "import/gedcom/AnselText.h"
#include "import/gedcom/CGedcomFamily.h"
#include "import/gedcom/CGedcomIndividual.h"
#include "import/gedcom/GedcomText.h"
#include "text/CTextDecoder.h"

#include <QFile>
#include <QStringDecoder>

using namespace gedcom;

namespace {

constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");
constexpr QByteArrayView kUtf16LEBom("\xFF\xFE");
constexpr QByteArrayView kUtf16BEBom("\xFE\xFF");

// A file begins with a level number, so a text character beside a zero byte at the very start
// can only be UTF-16, whose byte-order mark some programs leave out.
CGedcom::Encoding DetectEncoding(QByteArrayView bytes, qsizetype& bomLength)
{
    bomLength = 0;
    if (bytes.startsWith(kUtf16LEBom) || bytes.startsWith(kUtf16BEBom)) {
        bomLength = 2;
        return bytes.startsWith(kUtf16LEBom) ? CGedcom::Encoding::Utf16LE : CGedcom::Encoding::Utf16BE;
    }
    if (bytes.size() >= 2 && (bytes[0] == 0) != (bytes[1] == 0)) {
        return bytes[1] == 0 ? CGedcom::Encoding::Utf16LE : CGedcom::Encoding::Utf16BE;
    }
    if (bytes.startsWith(kUtf8Bom)) {
        bomLength = kUtf8Bom.size();
        return CGedcom::Encoding::Utf8;
    }
    return CTextDecoder::IsUtf8(bytes) ? CGedcom::Encoding::Utf8 : CGedcom::Encoding::Ansi;
}

// Characters as the program counts them: UTF-16 code units.
qsizetype CharacterCount(QByteArrayView line, bool utf8)
{
    if (!utf8) {
        return line.size();
    }
    qsizetype count = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        count += (byte & 0xC0) != 0x80 ? 1 : 0;
        count += byte >= 0xF0 ? 1 : 0;
    }
    return count;
}

bool IsTooLong(QByteArrayView line, bool utf8)
{
    return line.size() > CGedcom::kMaxLineLength && CharacterCount(line, utf8) > CGedcom::kMaxLineLength;
}

qsizetype LineEnd(const char* data, qsizetype from, qsizetype size)
{
    while (from < size && data[from] != '\n' && data[from] != '\r') {
        ++from;
    }
    return from;
}

// Calls `onLine` with every line that splits, in file order, and keeps each line's parent tag;
// stops and returns false when `onLine` does.
template <typename OnLine> bool ForEachLine(QByteArrayView bytes, bool utf8, OnLine&& onLine)
{
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    GedcomLine line;
    line.utf8 = utf8;
    for (qsizetype start = 0; start < size;) {
        const qsizetype end = LineEnd(data, start, size);
        const QByteArrayView text(data + start, end - start);
        start = end + 1;
        if (text.isEmpty() || IsTooLong(text, utf8) || !SplitLine(text, line.level, line.tag, line.value)) {
            continue;
        }
        if (line.level == 0) {
            // A new record has no level-1 line yet: a stray level-2 line must not take its parent
            // from the record before.
            line.parentTag = {};
        } else if (line.level == 1) {
            line.parentTag = line.tag;
        }
        if (!onLine(line)) {
            return false;
        }
    }
    return true;
}

// The identifier of the record a level-0 line starts, or empty when it starts none the import
// keeps.
QByteArrayView RecordId(const GedcomLine& line)
{
    const QByteArrayView id = CrossReferenceId(line.tag);
    return !id.isEmpty() && (TagIs(line.value, "INDI") || TagIs(line.value, "FAM")) ? id : QByteArrayView();
}

std::unique_ptr<CGedcomRecord> NewRecord(const GedcomLine& line)
{
    const QByteArrayView id = RecordId(line);
    if (id.isEmpty()) {
        return nullptr;
    }
    if (TagIs(line.value, "INDI")) {
        return std::make_unique<CGedcomIndividual>(line.TextOf(id));
    }
    return std::make_unique<CGedcomFamily>(line.TextOf(id));
}

} // namespace

bool CGedcom::Load(const QString& path)
{
    m_records.Clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return false;
    }
    Parse(bytes);
    return true;
}

void CGedcom::Parse(QByteArrayView bytes) { Parse(Decode(bytes)); }

void CGedcom::Parse(const Lines& lines)
{
    m_records.Clear();
    ParseLines(lines.bytes, lines.utf8);
}

CGedcom::Lines CGedcom::Decode(QByteArrayView bytes)
{
    Lines lines;
    qsizetype bomLength = 0;
    m_encoding = DetectEncoding(bytes, bomLength);
    bytes = bytes.sliced(bomLength);
    if (m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE) {
        // Every later step works on bytes whose line ends are single bytes.
        QStringDecoder decoder(m_encoding == Encoding::Utf16LE ? QStringDecoder::Utf16LE
                                                               : QStringDecoder::Utf16BE);
        const QString text = decoder.decode(bytes);
        lines.converted = text.toUtf8();
    } else if (m_encoding == Encoding::Ansi && ansel::IsDeclared(bytes)) {
        m_encoding = Encoding::Ansel;
        lines.converted = ansel::Decode(bytes).toUtf8();
    } else {
        lines.bytes = bytes;
        lines.utf8 = m_encoding == Encoding::Utf8;
        return lines;
    }
    lines.bytes = lines.converted;
    lines.utf8 = true;
    return lines;
}

void CGedcom::ParseLines(QByteArrayView bytes, bool utf8)
{
    CGedcomRecord* current = nullptr;
    ForEachLine(bytes, utf8, [&](const GedcomLine& line) {
        if (line.level == 0) {
            std::unique_ptr<CGedcomRecord> record = NewRecord(line);
            current = record ? m_records.Add(std::move(record)) : nullptr;
        } else if (current && (line.level == 1 || line.level == 2)) {
            current->ApplyLine(line);
        }
        return true;
    });
}

QHash<QString, int> CGedcom::RecordPlaces(const Lines& lines, bool& replaced)
{
    replaced = false;
    QHash<QString, int> places;
    const char* data = lines.bytes.data();
    const qsizetype size = lines.bytes.size();
    GedcomLine line;
    line.utf8 = lines.utf8;
    for (qsizetype start = 0; start < size;) {
        const qsizetype end = LineEnd(data, start, size);
        const QByteArrayView text(data + start, end - start);
        start = end + 1;
        // A line that begins with any other digit has a level above 0; only level-0 lines start
        // records, and the rest need not be split.
        if (text.isEmpty() || (text[0] >= '1' && text[0] <= '9') || IsTooLong(text, lines.utf8) ||
            !SplitLine(text, line.level, line.tag, line.value) || line.level != 0) {
            continue;
        }
        const QByteArrayView id = RecordId(line);
        if (id.isEmpty()) {
            continue;
        }
        const QString key = line.TextOf(id);
        if (places.contains(key)) {
            replaced = true;
        } else {
            places.insert(key, static_cast<int>(places.size()));
        }
    }
    return places;
}

bool CGedcom::StreamRecords(const Lines& lines,
                            const std::function<bool(std::unique_ptr<CGedcomRecord>)>& take)
{
    std::unique_ptr<CGedcomRecord> current;
    const bool read = ForEachLine(lines.bytes, lines.utf8, [&](const GedcomLine& line) {
        if (line.level == 0) {
            // A level-0 line ends the record before it, whether or not it starts one.
            if (current && !take(std::move(current))) {
                return false;
            }
            current = NewRecord(line);
        } else if (current && (line.level == 1 || line.level == 2)) {
            current->ApplyLine(line);
        }
        return true;
    });
    return read && (!current || take(std::move(current)));
}

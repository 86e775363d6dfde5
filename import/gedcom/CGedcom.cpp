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

void CGedcom::Parse(QByteArrayView bytes)
{
    m_records.Clear();
    qsizetype bomLength = 0;
    m_encoding = DetectEncoding(bytes, bomLength);
    bytes = bytes.sliced(bomLength);
    if (m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE) {
        // Every later step works on bytes whose line ends are single bytes.
        QStringDecoder decoder(m_encoding == Encoding::Utf16LE ? QStringDecoder::Utf16LE
                                                               : QStringDecoder::Utf16BE);
        const QString text = decoder.decode(bytes);
        ParseLines(text.toUtf8(), true);
        return;
    }
    if (m_encoding == Encoding::Ansi && ansel::IsDeclared(bytes)) {
        m_encoding = Encoding::Ansel;
        ParseLines(ansel::Decode(bytes).toUtf8(), true);
        return;
    }
    ParseLines(bytes, m_encoding == Encoding::Utf8);
}

void CGedcom::ParseLines(QByteArrayView bytes, bool utf8)
{
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    CGedcomRecord* current = nullptr;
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
            current = StartRecord(line);
            continue;
        }
        if (line.level == 1) {
            line.parentTag = line.tag;
        }
        if (current && (line.level == 1 || line.level == 2)) {
            current->ApplyLine(line);
        }
    }
}

CGedcomRecord* CGedcom::StartRecord(const GedcomLine& line)
{
    const QByteArrayView id = CrossReferenceId(line.tag);
    if (id.isEmpty()) {
        return nullptr;
    }
    if (TagIs(line.value, "INDI")) {
        return m_records.Add(std::make_unique<CGedcomIndividual>(line.TextOf(id)));
    }
    if (TagIs(line.value, "FAM")) {
        return m_records.Add(std::make_unique<CGedcomFamily>(line.TextOf(id)));
    }
    return nullptr;
}

#include "import/wiki/CDumpSource.h"

#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bzlib.h>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr size_t kInputSize = 1 << 20;

} // namespace

struct CDumpSource::Bz2State
{
    bz_stream stream{};
    bool open = false;

    ~Bz2State() { Close(); }

    void Open()
    {
        stream = bz_stream{};
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
            throw std::bad_alloc();
        }
        open = true;
    }

    void Close()
    {
        if (open) {
            BZ2_bzDecompressEnd(&stream);
            open = false;
        }
    }
};

CDumpSource::CDumpSource(const QString& path)
    : m_path(path)
{
    const QByteArray local = QFile::encodeName(path);
    m_file.reset(std::fopen(local.constData(), "rb"));
    if (!m_file || !QFileInfo(path).isFile()) {
        throw CWikiError(LoadString(IDS_XML_CANNOT_OPEN).arg(path));
    }
    m_fileSize = QFileInfo(path).size();
    m_input.resize(kInputSize);
    RefillInput();
    m_compressed = m_inputEnd >= 3 && m_input.compare(0, 3, "BZh") == 0;
    if (m_compressed) {
        m_bz2 = std::make_unique<Bz2State>();
        m_bz2->Open();
    }
}

CDumpSource::~CDumpSource() = default;

size_t CDumpSource::Read(char* buffer, size_t capacity)
{
    return m_compressed ? ReadCompressed(buffer, capacity) : ReadRaw(buffer, capacity);
}

// Moves what is left to the front and reads behind it; false at the end of the file.
bool CDumpSource::RefillInput()
{
    if (m_inputStart > 0) {
        m_input.erase(0, m_inputStart);
        m_inputEnd -= m_inputStart;
        m_inputStart = 0;
        m_input.resize(kInputSize);
    }
    if (m_fileEnded || m_inputEnd == m_input.size()) {
        return m_inputEnd > 0;
    }
    const size_t got = std::fread(m_input.data() + m_inputEnd, 1, m_input.size() - m_inputEnd, m_file.get());
    if (got == 0) {
        if (std::ferror(m_file.get())) {
            throw CWikiError(
                LoadString(IDS_XML_READ_ERROR).arg(m_path, LoadString(IDS_WIKI_READ_FAILED), u"0"_s, u"0"_s));
        }
        m_fileEnded = true;
    }
    m_inputEnd += got;
    m_filePosition += static_cast<qint64>(got);
    return m_inputEnd > 0;
}

size_t CDumpSource::ReadRaw(char* buffer, size_t capacity)
{
    if (m_inputStart == m_inputEnd) {
        m_inputStart = m_inputEnd = 0;
        if (!RefillInput()) {
            return 0;
        }
    }
    const size_t n = std::min(capacity, m_inputEnd - m_inputStart);
    std::memcpy(buffer, m_input.data() + m_inputStart, n);
    m_inputStart += n;
    return n;
}

// A stream end is not the file's end: multistream dumps are many bzip2 streams one after the
// other, and every one of them must be read to its end, or the file was cut short.
size_t CDumpSource::ReadCompressed(char* buffer, size_t capacity)
{
    bz_stream& s = m_bz2->stream;
    while (true) {
        if (!m_bz2->open) {
            if (m_inputStart == m_inputEnd && !RefillInput()) {
                return 0;
            }
            m_bz2->Open();
        }
        if (m_inputStart == m_inputEnd && !RefillInput()) {
            throw CWikiError(LoadString(IDS_XML_READ_ERROR)
                                 .arg(m_path, LoadString(IDS_WIKI_COMPRESSED_DAMAGED), u"0"_s, u"0"_s));
        }
        s.next_in = m_input.data() + m_inputStart;
        s.avail_in = static_cast<unsigned>(m_inputEnd - m_inputStart);
        s.next_out = buffer;
        s.avail_out = static_cast<unsigned>(capacity);
        const int rc = BZ2_bzDecompress(&s);
        m_inputStart = m_inputEnd - s.avail_in;
        const size_t produced = capacity - s.avail_out;
        if (rc == BZ_STREAM_END) {
            m_bz2->Close();
        } else if (rc != BZ_OK) {
            throw CWikiError(LoadString(IDS_XML_READ_ERROR)
                                 .arg(m_path, LoadString(IDS_WIKI_COMPRESSED_DAMAGED), u"0"_s, u"0"_s));
        }
        if (produced > 0) {
            return produced;
        }
    }
}

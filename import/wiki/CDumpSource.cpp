/*
 * Serves the bytes of a dump file either as they are or bzip2-decoded. The constructor reads the
 * first block into m_input and checks it for the "BZh" signature. Read hands plain files to
 * ReadRaw; for compressed files a thread runs DecodeAhead, which pulls through ReadCompressed and
 * RefillInput and queues decoded buffers in m_decoded for TakeDecoded. That queue and m_stopping
 * are shared under m_mutex and m_changed, while m_filePosition is atomic so progress can be read
 * from any thread.
 */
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

// One MiB: the size of the input buffer and of each decoded buffer.
constexpr size_t kInputSize = 1 << 20;

} // namespace

struct CDumpSource::Bz2State
{
    bz_stream stream{};
    bool open = false;

    ~Bz2State() { Close(); }

    void Open()
    {
        // Zeroing the stream leaves bzalloc, bzfree and opaque null, so bzlib uses its own
        // allocator; any init failure is reported as bad_alloc.
        stream = bz_stream{};
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
            throw std::bad_alloc();
        }
        // Close only ends a stream that was opened, so calling it twice, or from the destructor
        // after a stream end, does nothing.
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
    // The bytes read for the signature test stay in m_input, so ReadRaw or ReadCompressed later
    // starts from byte 0 of the file.
    RefillInput();
    m_compressed = m_inputEnd >= 3 && m_input.compare(0, 3, "BZh") == 0;
    if (m_compressed) {
        m_bz2 = std::make_unique<Bz2State>();
        m_bz2->Open();
        // The thread starts only once m_bz2 and the first input exist, since DecodeAhead uses both
        // at once.
        m_decoder = std::thread([this] { DecodeAhead(); });
    }
}

CDumpSource::~CDumpSource()
{
    if (m_decoder.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock so the decoder's wait predicate cannot miss it; join then runs
            // before any member it touches is destroyed.
            m_stopping = true;
        }
        m_changed.notify_all();
        m_decoder.join();
    }
}

size_t CDumpSource::Read(char* buffer, size_t capacity)
{
    return m_compressed ? TakeDecoded(buffer, capacity) : ReadRaw(buffer, capacity);
}

// The decoding thread: keeps up to a few decoded buffers ready; an error travels as an entry of
// its own and ends the decoding, and so does the end of the data (an empty entry).
void CDumpSource::DecodeAhead()
{
    constexpr size_t kAhead = 4;
    while (true) {
        Decoded next;
        try {
            next.bytes.resize(kInputSize);
            next.bytes.resize(ReadCompressed(next.bytes.data(), next.bytes.size()));
        } catch (...) {
            next.bytes.clear();
            next.error = std::current_exception();
        }
        const bool last = next.bytes.empty();
        std::unique_lock lock(m_mutex);
        // Waits while four buffers are queued, so memory stays bounded however slow the reader is.
        m_changed.wait(lock, [this] { return m_stopping || m_decoded.size() < kAhead; });
        if (m_stopping) {
            return;
        }
        m_decoded.push_back(std::move(next));
        m_changed.notify_all();
        if (last) {
            return;
        }
    }
}

size_t CDumpSource::TakeDecoded(char* buffer, size_t capacity)
{
    if (m_currentOffset == m_current.size()) {
        if (m_decodedAll) {
            return 0;
        }
        Decoded next;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_decoded.empty(); });
            next = std::move(m_decoded.front());
            m_decoded.pop_front();
        }
        // Wakes the decoder, which may be waiting for room in the queue.
        m_changed.notify_all();
        if (next.error) {
            // The decoder has already returned after an error, so without this flag a later Read
            // would wait forever on an empty queue.
            m_decodedAll = true;
            std::rethrow_exception(next.error);
        }
        if (next.bytes.empty()) {
            m_decodedAll = true;
            return 0;
        }
        m_current = std::move(next.bytes);
        m_currentOffset = 0;
    }
    const size_t n = std::min(capacity, m_current.size() - m_currentOffset);
    std::memcpy(buffer, m_current.data() + m_currentOffset, n);
    m_currentOffset += n;
    return n;
}

// Moves what is left to the front and reads behind it; false at the end of the file.
bool CDumpSource::RefillInput()
{
    if (m_inputStart > 0) {
        m_input.erase(0, m_inputStart);
        m_inputEnd -= m_inputStart;
        m_inputStart = 0;
        // Erasing shrank the string; resizing restores its full size. For example, start 600000
        // and end 1048576 leave 448576 bytes at the front and room for 600000 more.
        m_input.resize(kInputSize);
    }
    // Nothing can be read into a full buffer or after the end of the file.
    if (m_fileEnded || m_inputEnd == m_input.size()) {
        return m_inputEnd > 0;
    }
    const size_t got = std::fread(m_input.data() + m_inputEnd, 1, m_input.size() - m_inputEnd, m_file.get());
    if (got == 0) {
        if (std::ferror(m_file.get())) {
            throw CWikiError(
                LoadString(IDS_XML_READ_ERROR).arg(m_path, LoadString(IDS_WIKI_READ_FAILED), u"0"_s, u"0"_s));
        }
        // A read of zero bytes without an error flag is the end of the file.
        m_fileEnded = true;
    }
    m_inputEnd += got;
    m_filePosition += static_cast<qint64>(got);
    return m_inputEnd > 0;
}

size_t CDumpSource::ReadRaw(char* buffer, size_t capacity)
{
    if (m_inputStart == m_inputEnd) {
        // With everything consumed, the indices go back to 0 so RefillInput can fill the whole
        // buffer.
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
            // Between streams, input that has run out is the normal end; a new stream is opened
            // only if bytes follow.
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
        // What bzlib leaves in avail_in is unread, so the bytes it consumed are skipped.
        m_inputStart = m_inputEnd - s.avail_in;
        const size_t produced = capacity - s.avail_out;
        if (rc == BZ_STREAM_END) {
            m_bz2->Close();
        } else if (rc != BZ_OK) {
            throw CWikiError(LoadString(IDS_XML_READ_ERROR)
                                 .arg(m_path, LoadString(IDS_WIKI_COMPRESSED_DAMAGED), u"0"_s, u"0"_s));
        }
        // A call that yields nothing, such as one that only ends a stream, loops to the next
        // stream instead of returning 0, which would mean the end.
        if (produced > 0) {
            return produced;
        }
    }
}

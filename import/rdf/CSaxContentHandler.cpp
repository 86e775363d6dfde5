/*
 * Drives expat over a file or a memory buffer in fixed chunks and turns its C callbacks into the
 * virtual element and text handlers. CreateParser() must come before parsing, and Finish() frees
 * the parser again. Namespace URIs are interned once per object, so records compare namespaces by
 * address. Each callback is skipped after a failure, counts nesting depth against kMaxDepth and
 * turns a bad_alloc into Fail(). Progress is reported after every chunk, and that report is also
 * where an abort is noticed.
 */
#include "import/rdf/CSaxContentHandler.h"

#include "common/IProgress.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "text/CTextDecoder.h"

#include <QFile>
#include <QFileInfo>

#include <new>

using namespace Qt::StringLiterals;

namespace {

// Not a character of XML 1.0 at all, so it can never be part of a namespace URI or local name.
constexpr XML_Char kNamespaceSeparator = '\x01';
// Each chunk ends with a progress report, so this size also sets how often a reader hands over its
// work.
constexpr int kChunkSize = 256 * 1024;
// Expat's own defaults, set again so that the protection cannot silently depend on a build.
constexpr float kMaximumAmplification = 100.0F;
constexpr unsigned long long kAmplificationThreshold = 8ULL * 1024 * 1024;

// Compares case-insensitively against three names.
bool IsWindows1252(const XML_Char* name)
{
    const QByteArray lower = QByteArray(name).toLower();
    return lower == "windows-1252" || lower == "cp1252" || lower == "x-cp1252";
}

} // namespace

CSaxContentHandler::CSaxContentHandler(IProgress* progress)
    : m_progress(progress)
{
    // All names without a namespace share this pointer, and a derived reader's Intern({}) returns
    // the same one.
    m_emptyNamespace = Intern({});
}

CSaxContentHandler::~CSaxContentHandler() = default;

void CSaxContentHandler::StartElement(NamespaceRef, std::string_view, const XML_Char**) {}

void CSaxContentHandler::EndElement() {}

void CSaxContentHandler::Characters(std::string_view) {}

NamespaceRef CSaxContentHandler::Intern(std::string_view ns)
{
    // Elements of an unordered_set keep their address across rehashes, so each pointer handed out
    // stays valid for the object's life.
    auto found = m_namespaces.find(ns);
    if (found == m_namespaces.end()) {
        found = m_namespaces.emplace(ns).first;
    }
    return &*found;
}

void CSaxContentHandler::SplitName(const XML_Char* expanded, NamespaceRef& ns, std::string_view& local)
{
    // Expat writes a namespaced name as the URI, the separator, then the local name. Both views
    // point into expat's string, which lasts only for the callback.
    const std::string_view name(expanded);
    const size_t separator = name.find(kNamespaceSeparator);
    if (separator == std::string_view::npos) {
        ns = m_emptyNamespace;
        local = name;
        return;
    }
    ns = Intern(name.substr(0, separator));
    local = name.substr(separator + 1);
}

void CSaxContentHandler::Fail(const QString& message)
{
    // Only the first message is kept. XML_FALSE makes the stop final, not resumable.
    if (!m_failed) {
        m_failed = true;
        m_errorMessage = message;
    }
    if (m_parser) {
        XML_StopParser(m_parser.get(), XML_FALSE);
    }
}

bool CSaxContentHandler::CreateParser()
{
    m_parser.reset(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
    if (!m_parser) {
        return false;
    }
    XML_Parser parser = m_parser.get();
    // The static callbacks cast this user data back to the handler.
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser, &OnCharacters);
    XML_SetUnknownEncodingHandler(parser, &OnUnknownEncoding, this);
    // A library built without these would expand entities without any limit: refuse to read.
    return XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, kMaximumAmplification) &&
           XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, kAmplificationThreshold);
}

bool CSaxContentHandler::ParseFile(const QString& path)
{
    m_fileName = QFileInfo(path).fileName();
    QFile file(path);
    // This failure happens before any progress has begun, so no EndProgress() is due.
    if (!file.open(QIODevice::ReadOnly) || !CreateParser()) {
        Fail(LoadString(IDS_XML_CANNOT_OPEN).arg(path));
        return false;
    }
    if (m_progress) {
        m_progress->BeginProgress(LoadString(IDS_STATUS_IMPORTING_FILE).replace(u"%s"_s, m_fileName),
                                  file.size());
    }
    bool parsed = true;
    for (bool last = false; parsed && !last;) {
        // Expat hands out its own buffer, so the file is read straight into it without a copy.
        void* buffer = XML_GetBuffer(m_parser.get(), kChunkSize);
        const qint64 read = buffer ? file.read(static_cast<char*>(buffer), kChunkSize) : -1;
        if (read < 0) {
            Fail(LoadString(IDS_XML_CANNOT_OPEN).arg(path));
            parsed = false;
            break;
        }
        // A read of 0 bytes means end of file. That call passes no bytes with the final flag, so
        // expat can check that the document is complete.
        last = read == 0;
        parsed = XML_ParseBuffer(m_parser.get(), static_cast<int>(read), last) == XML_STATUS_OK &&
                 ReportProgress(file.pos());
    }
    if (m_progress) {
        m_progress->EndProgress();
    }
    return Finish(parsed);
}

bool CSaxContentHandler::ParseBytes(QByteArrayView data)
{
    // No progress is begun or ended here, and no file name is set, so messages use whatever
    // m_fileName already holds.
    if (!CreateParser()) {
        Fail(LoadString(IDS_XML_CANNOT_OPEN).arg(m_fileName));
        return false;
    }
    bool parsed = true;
    qsizetype done = 0;
    do {
        // A buffer of 600 KiB goes in as 256, 256 and 88 KiB, the last with the final flag. An
        // empty buffer makes one final call of zero bytes.
        const int size = static_cast<int>(std::min<qsizetype>(kChunkSize, data.size() - done));
        done += size;
        parsed = XML_Parse(m_parser.get(), data.data() + done - size, size, done == data.size()) ==
                     XML_STATUS_OK &&
                 ReportProgress(done);
    } while (parsed && done < data.size());
    return Finish(parsed);
}

bool CSaxContentHandler::ReportProgress(qint64 position)
{
    if (!m_progress) {
        return true;
    }
    m_progress->SetProgress(position);
    if (m_progress->AbortRequested()) {
        m_aborted = true;
        return false;
    }
    return true;
}

bool CSaxContentHandler::Finish(bool parsed)
{
    // Only a stop by expat itself needs its error read, and that must happen before the reset
    // below. A Fail() already has its message, and an abort has none.
    if (!parsed && !m_failed && !m_aborted) {
        SetParseError();
    }
    m_parser.reset();
    return parsed && !m_failed;
}

void CSaxContentHandler::SetParseError()
{
    XML_Parser parser = m_parser.get();
    // Expat counts columns from zero, hence the +1 for the column reported.
    const QString reason = QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser)));
    m_failed = true;
    m_errorMessage = LoadString(IDS_XML_READ_ERROR)
                         .arg(m_fileName, reason, QString::number(XML_GetCurrentLineNumber(parser)),
                              QString::number(XML_GetCurrentColumnNumber(parser) + 1));
}

// No exception may cross expat's C frames: a failure inside a handler stops the parse instead.
void XMLCALL CSaxContentHandler::OnStart(void* self, const XML_Char* name, const XML_Char** attributes)
{
    auto* handler = static_cast<CSaxContentHandler*>(self);
    // Expat may still deliver a few events after a stop; the readers must not see them.
    if (handler->m_failed) {
        return;
    }
    // The depth rises before the check, so with kMaxDepth at 256 the 257th nested element fails.
    if (++handler->m_depth > kMaxDepth) {
        handler->Fail(LoadString(IDS_XML_READ_ERROR)
                          .arg(handler->m_fileName, LoadString(IDS_XML_TOO_DEEP).arg(kMaxDepth),
                               QString::number(XML_GetCurrentLineNumber(handler->m_parser.get())),
                               QString::number(XML_GetCurrentColumnNumber(handler->m_parser.get()) + 1)));
        return;
    }
    try {
        NamespaceRef ns = nullptr;
        std::string_view local;
        handler->SplitName(name, ns, local);
        handler->StartElement(ns, local, attributes);
    } catch (const std::bad_alloc&) {
        handler->Fail(LoadString(IDS_XML_OUT_OF_MEMORY));
    }
}

void XMLCALL CSaxContentHandler::OnEnd(void* self, const XML_Char*)
{
    auto* handler = static_cast<CSaxContentHandler*>(self);
    if (handler->m_failed) {
        return;
    }
    // The depth falls before EndElement() runs, so the two stay in step even when the handler
    // throws.
    --handler->m_depth;
    try {
        handler->EndElement();
    } catch (const std::bad_alloc&) {
        handler->Fail(LoadString(IDS_XML_OUT_OF_MEMORY));
    }
}

void XMLCALL CSaxContentHandler::OnCharacters(void* self, const XML_Char* text, int length)
{
    auto* handler = static_cast<CSaxContentHandler*>(self);
    if (handler->m_failed) {
        return;
    }
    try {
        handler->Characters(std::string_view(text, static_cast<size_t>(length)));
    } catch (const std::bad_alloc&) {
        handler->Fail(LoadString(IDS_XML_OUT_OF_MEMORY));
    }
}

// Expat knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII; Windows-1252 is added because older files
// of the Windows world declare it. Every other encoding stays unknown and the parse fails.
int XMLCALL CSaxContentHandler::OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    if (!IsWindows1252(name)) {
        return XML_STATUS_ERROR;
    }
    // Each byte value maps to one code unit from CTextDecoder::DecodeAnsi, so each byte is one
    // character. That is why no convert function or data is set.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        info->map[byte] = CTextDecoder::DecodeAnsi(QByteArrayView(&c, 1)).at(0).unicode();
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

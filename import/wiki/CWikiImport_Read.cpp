/*
 * Streams a MediaWiki XML dump through expat and turns each kept page into rows of the working
 * store. Those rows are titles numbered on first sight, articles with their sentences, links,
 * categories and locations, and category pages with their parents. CDumpReader owns the parse: its
 * static expat callbacks forward to Start and End, and End hands each finished page to
 * CWikiImport::StorePage. ReadDump reloads the id counters and the count of pages already read
 * from the State table, then opens a transaction. Checkpoint saves the counters, commits and opens
 * the next transaction, so a resumed run skips exactly the pages committed before. IsWikiDump only
 * probes the root element's name.
 */
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/wiki/CDumpSource.h"
#include "import/wiki/CWikiImport.h"
#include "import/wiki/CWorkDb.h"
#include "import/wiki/WikiStatements.h"

#include <expat.h>

#include <cstring>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Bytes asked of expat's buffer and read from the source per parse step: 1 MiB.
constexpr int kChunk = 1 << 20;
// A checkpoint after so many bytes of page text at the latest.
constexpr qint64 kCheckpointBytes = 64 << 20;

// Lets the unique_ptr free the expat parser on every way out of a function, thrown exceptions
// included.
struct ParserFree
{
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// Drops any prefix up to the last colon ("mw:page" gives "page"), so element names compare the
// same with or without a namespace prefix.
std::string_view LocalName(const XML_Char* name)
{
    std::string_view n(name);
    const size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Appends at most up to `cap` bytes, cutting at a character boundary.
void AppendCapped(std::string& to, const char* s, int len, size_t cap)
{
    size_t n = static_cast<size_t>(len);
    // When the piece would pass the cap, only the room left is kept (none once full), then the cut
    // steps back over UTF-8 continuation bytes (10xxxxxx). Example: 14 bytes held, cap 16, piece
    // "aé" (61 C3 A9): n becomes 2, s[2] is a continuation byte, so n drops to 1 and only "a" is
    // appended.
    if (to.size() + n > cap) {
        n = to.size() < cap ? cap - to.size() : 0;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    to.append(s, n);
}

} // namespace

// The page handler of stage one: collects each page's title and the text of its revision, and
// hands the page to the importer at its end. Every revision empties the text, so a history dump
// gives the last revision's text alone, not all of them run together.
class CDumpReader
{
public:
    // `skipPages` is the number of leading pages an earlier run already stored.
    CDumpReader(CWikiImport& import, qint64 skipPages)
        : m_import(import)
        , m_skip(skipPages)
    {
    }

    void Read(const QString& path);

private:
    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL OnEnd(void* self, const XML_Char* name);
    static void XMLCALL OnText(void* self, const XML_Char* s, int len);
    void Start(std::string_view name);
    void End(std::string_view name);
    void Stop(std::exception_ptr reason);

    CWikiImport& m_import;
    XML_Parser m_parser = nullptr;
    CDumpSource* m_source = nullptr;
    // Pages at the front of the dump that End passes over without storing.
    qint64 m_skip;
    // Counts every page seen, skipped or not: the zero-based number of the next page.
    qint64 m_pageNumber = 0;
    // Element nesting depth, 1 inside the root element.
    int m_depth = 0;
    // The m_in* flags choose which string collects character data; Start and End clear the three
    // collectors at every tag.
    bool m_inPage = false;
    bool m_inTitle = false;
    bool m_inText = false;
    bool m_inNamespace = false;
    std::string m_namespace;
    std::string m_title;
    std::string m_text;
    // An exception raised inside a callback, held until Read can rethrow it outside expat.
    std::exception_ptr m_stopped;
};

// The file goes straight into expat's own buffer (XML_GetBuffer, then XML_ParseBuffer), sparing a
// copy. A read of zero bytes is sent as the final call, so expat can check that the document
// closes. A failed parse is either a stop from a callback, whose exception is rethrown, or
// malformed XML, reported with expat's message, line and column.
void CDumpReader::Read(const QString& path)
{
    CDumpSource source(path);
    m_source = &source;
    // A non-null encoding overrides the document's declaration; all handlers then see UTF-8, which
    // the byte-wise cut in AppendCapped relies on.
    Parser parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        throw std::bad_alloc();
    }
    m_parser = parser.get();
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(m_parser, &OnText);
    bool last = false;
    while (!last) {
        void* buffer = XML_GetBuffer(m_parser, kChunk);
        if (!buffer) {
            throw std::bad_alloc();
        }
        const size_t got = source.Read(static_cast<char*>(buffer), kChunk);
        last = got == 0;
        if (XML_ParseBuffer(m_parser, static_cast<int>(got), last) != XML_STATUS_OK) {
            if (m_stopped) {
                std::rethrow_exception(m_stopped);
            }
            throw CWikiError(LoadString(IDS_XML_READ_ERROR)
                                 .arg(path, QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))),
                                      QString::number(XML_GetCurrentLineNumber(m_parser)),
                                      QString::number(XML_GetCurrentColumnNumber(m_parser) + 1)));
        }
    }
}

// No exception may cross expat's C frames: it is kept, the parse stops, Read() throws it again.
void CDumpReader::Stop(std::exception_ptr reason)
{
    m_stopped = std::move(reason);
    // Not resumable: the running XML_ParseBuffer returns an error status, which is how Read learns
    // of the stop.
    XML_StopParser(m_parser, XML_FALSE);
}

void XMLCALL CDumpReader::OnStart(void* self, const XML_Char* name, const XML_Char**)
{
    auto* reader = static_cast<CDumpReader*>(self);
    // Guards against callbacks that still arrive after a stop.
    if (reader->m_stopped) {
        return;
    }
    try {
        reader->Start(LocalName(name));
    } catch (...) {
        reader->Stop(std::current_exception());
    }
}

void XMLCALL CDumpReader::OnEnd(void* self, const XML_Char* name)
{
    auto* reader = static_cast<CDumpReader*>(self);
    if (reader->m_stopped) {
        return;
    }
    try {
        reader->End(LocalName(name));
    } catch (...) {
        reader->Stop(std::current_exception());
    }
}

void XMLCALL CDumpReader::OnText(void* self, const XML_Char* s, int len)
{
    auto* reader = static_cast<CDumpReader*>(self);
    // Expat may hand one text node over in several pieces, so each piece is appended. Only the
    // collector of the open element takes it, each with its own cap: page text at kMaxTextBytes,
    // namespace at 16 bytes, title at twice kMaxTitleBytes.
    if (reader->m_inText) {
        AppendCapped(reader->m_text, s, len, wiki::kMaxTextBytes);
    } else if (reader->m_inNamespace) {
        AppendCapped(reader->m_namespace, s, len, 16);
    } else if (reader->m_inTitle) {
        AppendCapped(reader->m_title, s, len, 2 * wiki::kMaxTitleBytes);
    }
}

// Depth decides meaning: page at 2, title, ns and revision at 3, text at 4 inside a revision. Any
// other element clears the collectors, so markup nested in a title is not collected.
void CDumpReader::Start(std::string_view name)
{
    ++m_depth;
    m_inTitle = m_inText = m_inNamespace = false;
    if (m_depth == 1) {
        if (name != "mediawiki") {
            // A root element other than "mediawiki" ends the import before any page is read.
            throw CWikiError(LoadString(IDS_WIKI_NOT_A_DUMP).arg(QString()));
        }
    } else if (m_depth == 2 && name == "page") {
        m_inPage = true;
        m_title.clear();
        m_text.clear();
        m_namespace.clear();
    } else if (m_inPage && m_depth == 3 && name == "title") {
        m_inTitle = true;
    } else if (m_inPage && m_depth == 3 && name == "ns") {
        m_inNamespace = true;
    } else if (m_inPage && m_depth == 3 && name == "revision") {
        // Each revision empties the text, so only the last revision's text survives the page.
        m_text.clear();
    } else if (m_inPage && m_depth == 4 && name == "text") {
        m_inText = true;
    }
}

// A page closes when the depth falls back to 1.
void CDumpReader::End(std::string_view name)
{
    --m_depth;
    m_inTitle = m_inText = m_inNamespace = false;
    if (m_depth != 1 || name != "page" || !m_inPage) {
        return;
    }
    m_inPage = false;
    // Zero-based page number. Example: with m_skip 500, pages 0 to 499 are passed over and page
    // 500 is the first stored.
    const qint64 number = m_pageNumber++;
    // On a resumed run the pages up to the checkpoint are in the stores already.
    if (number < m_skip) {
        return;
    }
    // Articles and categories only; the title says the same in dumps whose namespaces carry names.
    if (m_namespace.empty() || m_namespace == "0" || m_namespace == "14") {
        m_import.StorePage(m_title, m_text);
    }
    // Skipped namespaces count toward the checkpoint too, because every page read must be covered
    // by the saved count.
    m_import.m_pagesSinceCheckpoint++;
    m_import.m_bytesSinceCheckpoint += static_cast<qint64>(m_text.size());
    if (m_import.m_pagesSinceCheckpoint >= m_import.m_options.checkpointPages ||
        m_import.m_bytesSinceCheckpoint >= kCheckpointBytes) {
        // A checkpoint after checkpointPages pages or 64 MiB of text, whichever comes first.
        // m_pageNumber already includes this page, so a resumed run skips exactly the pages
        // committed here.
        m_import.Checkpoint(m_pageNumber);
    }
    // Progress every 100 pages. Reading fills the first 20 percent of the bar, and the size floor
    // of 1 prevents a division by zero on an empty source.
    if (m_pageNumber % 100 == 0) {
        m_import.Text(IDS_WIKI_READING_PAGE, m_pageNumber);
        const qint64 size = std::max<qint64>(1, m_source->FileSize());
        m_import.Percent(static_cast<int>(20 * m_source->FilePosition() / size));
    }
    // An exception from here is caught in OnEnd, stops the parse and is rethrown by Read.
    m_import.CheckCancel();
}

void CWikiImport::ReadDump(const QString& path)
{
    // Counters start at 1 on a fresh store, so 0 can stand for "none": TitleId treats a cached 0
    // as a miss, and StorePage binds 0 as "no redirect target".
    m_nextPageId = m_work->State("nextPageId", 1);
    m_nextSentenceId = m_work->State("nextSentenceId", 1);
    m_nextTitleId = m_work->State("nextTitleId", 1);
    // Numbers handed out by a run that did not reach its checkpoint are gone from the store.
    m_titleCache.Clear();
    const qint64 pagesRead = m_work->State("pagesRead", 0);
    m_resumedAfter = pagesRead;
    if (pagesRead > 0) {
        Text(IDS_WIKI_RESUMING, pagesRead);
    }
    // Pages after the last checkpoint are committed by the COMMIT below once the whole dump has
    // been read.
    m_work->Execute("BEGIN;");
    CDumpReader reader(*this, pagesRead);
    reader.Read(path);
    m_work->Execute("COMMIT;");
}

// The state rows are written inside the same transaction as the pages they describe, so a killed
// process keeps either both or neither.
void CWikiImport::Checkpoint(qint64 pagesRead)
{
    m_work->SetState("pagesRead", pagesRead);
    m_work->SetState("nextPageId", m_nextPageId);
    m_work->SetState("nextSentenceId", m_nextSentenceId);
    m_work->SetState("nextTitleId", m_nextTitleId);
    m_work->Execute("COMMIT;");
    m_work->Execute("BEGIN;");
    m_pagesSinceCheckpoint = 0;
    m_bytesSinceCheckpoint = 0;
}

// m_page is reused for every page; ConvertPage resets it. Skipped titles are dropped before any
// conversion, and category pages store only their parent links.
void CWikiImport::StorePage(const std::string& rawTitle, const std::string& text)
{
    const std::string title = wiki::NormaliseTitle(rawTitle);
    std::string category;
    const wiki::TitleKind kind = wiki::ClassifyTitle(title, &category);
    if (kind == wiki::TitleKind::Skipped) {
        return;
    }
    wiki::ConvertPage(text, m_page);
    if (kind == wiki::TitleKind::Category) {
        if (m_options.withCategories) {
            StoreCategoryPage(category, m_page);
        }
        return;
    }
    // One temporary name row per title: title id, page id, redirect flag, redirect target's title
    // id (0 when there is none) and disambiguation flag.
    sqlite3_stmt* names = m_stmt->insertTempName.get();
    CWorkDb::Bind(names, 1, TitleId(title));
    CWorkDb::Bind(names, 2, m_nextPageId);
    CWorkDb::Bind(names, 3, qint64(m_page.redirect ? 1 : 0));
    CWorkDb::Bind(names, 4, m_page.redirectTarget.empty() ? qint64(0) : TitleId(m_page.redirectTarget));
    CWorkDb::Bind(names, 5, qint64(m_page.disambiguation ? 1 : 0));
    m_work->Run(names);
    // A title seen before keeps its first page; dumps may carry a page twice.
    if (sqlite3_changes(m_work->Handle()) == 0) {
        return;
    }
    // A page id is used only when the row was inserted, so ids stay dense. Redirects take an id
    // but store no article.
    const qint64 id = m_nextPageId++;
    if (!m_page.redirect) {
        StoreArticle(id, title, m_page);
    }
}

// The article's text, name, category memberships and location are stored first. Then, unless it is
// a disambiguation page, come its sentences and links.
void CWikiImport::StoreArticle(qint64 id, const std::string& title, const wiki::ConvertedPage& page)
{
    Statements& s = *m_stmt;
    CWorkDb::Bind(s.insertPage.get(), 1, id);
    CWorkDb::Bind(s.insertPage.get(), 2, std::string_view(page.text));
    m_work->Run(s.insertPage.get());
    CWorkDb::Bind(s.insertName.get(), 1, id);
    CWorkDb::Bind(s.insertName.get(), 2, std::string_view(title));
    m_work->Run(s.insertName.get());
    if (m_options.withCategories) {
        for (const std::string& category : page.categories) {
            CWorkDb::Bind(s.insertPageCategory.get(), 1, id);
            CWorkDb::Bind(s.insertPageCategory.get(), 2, CategoryId(category));
            m_work->Run(s.insertPageCategory.get());
        }
    }
    if (page.hasLocation) {
        CWorkDb::Bind(s.insertLocation.get(), 1, id);
        // Degrees are stored in millionths, truncated toward zero: 52.5 gives 52500000.
        CWorkDb::Bind(s.insertLocation.get(), 2, static_cast<qint64>(page.longitude * 1e6));
        CWorkDb::Bind(s.insertLocation.get(), 3, static_cast<qint64>(page.latitude * 1e6));
        m_work->Run(s.insertLocation.get());
    }
    // A disambiguation page becomes an item, but says nothing about which pages are alike.
    if (page.disambiguation) {
        return;
    }
    // The sentences follow each other in the text, each a stretch of it as it is kept.
    const qint64 firstSentence = m_nextSentenceId;
    size_t from = 0;
    for (const std::string& sentence : page.sentences) {
        // Numbered all the same when not found, so that the links keep their sentences.
        const size_t start = page.text.find(sentence, from);
        const bool found = start != std::string::npos;
        if (found) {
            // The search resumes after the previous match, so a repeated sentence is matched to
            // its later occurrence.
            from = start + sentence.size();
        }
        CWorkDb::Bind(s.insertSentence.get(), 1, m_nextSentenceId++);
        CWorkDb::Bind(s.insertSentence.get(), 2, id);
        CWorkDb::Bind(s.insertSentence.get(), 3, found ? static_cast<qint64>(start) : qint64(0));
        CWorkDb::Bind(s.insertSentence.get(), 4, found ? static_cast<qint64>(sentence.size()) : qint64(0));
        m_work->Run(s.insertSentence.get());
    }
    // The slots of all the page's links are fetched at once rather than one miss after the other.
    m_linkHashes.clear();
    for (const wiki::Link& link : page.links) {
        m_linkHashes.push_back(CTitleCache::Hash(link.target));
        m_titleCache.Prefetch(m_linkHashes.back());
    }
    for (size_t i = 0; i < page.links.size(); ++i) {
        const wiki::Link& link = page.links[i];
        const bool inSentence = link.sentence >= 0;
        // Links inside a sentence are always kept, both as sentence links and as page links.
        // Others count only when evaluateAllLinks is set.
        if (!inSentence && !m_options.evaluateAllLinks) {
            continue;
        }
        const qint64 target = TitleId(link.target, m_linkHashes[i]);
        if (inSentence) {
            CWorkDb::Bind(s.insertSentenceLink.get(), 1, target);
            CWorkDb::Bind(s.insertSentenceLink.get(), 2, firstSentence + link.sentence);
            m_work->Run(s.insertSentenceLink.get());
        }
        CWorkDb::Bind(s.insertTempLink.get(), 1, id);
        CWorkDb::Bind(s.insertTempLink.get(), 2, target);
        m_work->Run(s.insertTempLink.get());
    }
}

// Computes the hash here; StoreArticle passes hashes it already has, after prefetching their
// slots.
qint64 CWikiImport::TitleId(std::string_view title) { return TitleId(title, CTitleCache::Hash(title)); }

// The number of a normalised title, given out the first time it is seen.
qint64 CWikiImport::TitleId(std::string_view title, std::uint64_t hash)
{
    // The cache answers 0 for a miss; real ids start at 1. After a miss the store is asked, and
    // only a title it lacks gets a new number. The cache is filled in either case.
    if (const std::uint64_t cached = m_titleCache.Find(title, hash); cached != 0) {
        return static_cast<qint64>(cached);
    }
    sqlite3_stmt* find = m_stmt->findTitle.get();
    CWorkDb::Bind(find, 1, title);
    qint64 id = 0;
    if (m_work->Step(find)) {
        id = sqlite3_column_int64(find, 0);
    }
    // The shared statement must be reset before it is bound again.
    sqlite3_reset(find);
    if (id == 0) {
        id = m_nextTitleId++;
        CWorkDb::Bind(m_stmt->insertTitle.get(), 1, title);
        CWorkDb::Bind(m_stmt->insertTitle.get(), 2, id);
        m_work->Run(m_stmt->insertTitle.get());
    }
    m_titleCache.Insert(title, hash, static_cast<std::uint64_t>(id));
    return id;
}

// Records one edge from this category to each category the category page itself belongs to.
void CWikiImport::StoreCategoryPage(const std::string& name, const wiki::ConvertedPage& page)
{
    const qint64 id = CategoryId(name);
    for (const std::string& parent : page.categories) {
        CWorkDb::Bind(m_stmt->insertParentCategory.get(), 1, id);
        CWorkDb::Bind(m_stmt->insertParentCategory.get(), 2, CategoryId(parent));
        m_work->Run(m_stmt->insertParentCategory.get());
    }
}

// No cache here: a name not found is inserted, and its new rowid becomes the category's id.
qint64 CWikiImport::CategoryId(const std::string& name)
{
    sqlite3_stmt* find = m_stmt->findCategory.get();
    CWorkDb::Bind(find, 1, std::string_view(name));
    if (m_work->Step(find)) {
        const qint64 id = sqlite3_column_int64(find, 0);
        sqlite3_reset(find);
        return id;
    }
    sqlite3_reset(find);
    CWorkDb::Bind(m_stmt->insertCategoryName.get(), 1, std::string_view(name));
    m_work->Run(m_stmt->insertCategoryName.get());
    return sqlite3_last_insert_rowid(m_work->Handle());
}

namespace {

// Carries the parser so the handler can stop it as soon as the root element is seen.
struct RootProbe
{
    XML_Parser parser = nullptr;
    std::string root;
};

void XMLCALL ProbeStart(void* self, const XML_Char* name, const XML_Char**)
{
    auto* probe = static_cast<RootProbe*>(self);
    probe->root = std::string(LocalName(name));
    XML_StopParser(probe->parser, XML_FALSE);
}

} // namespace

// Reads at most 16 blocks of 64 KiB looking for the first start tag. The stop in ProbeStart makes
// XML_Parse fail, which ends the loop with the root name set. A parse error, the end of input or
// any exception gives false. With a null encoding, the document's own declaration applies.
bool CWikiImport::IsWikiDump(const QString& path)
{
    try {
        CDumpSource source(path);
        Parser parser(XML_ParserCreate(nullptr));
        if (!parser) {
            return false;
        }
        RootProbe probe{parser.get(), {}};
        XML_SetUserData(parser.get(), &probe);
        XML_SetStartElementHandler(parser.get(), &ProbeStart);
        std::string buffer(size_t{64} * 1024, '\0');
        for (int round = 0; round < 16 && probe.root.empty(); ++round) {
            const size_t got = source.Read(buffer.data(), buffer.size());
            if (XML_Parse(parser.get(), buffer.data(), static_cast<int>(got), got == 0) != XML_STATUS_OK ||
                got == 0) {
                break;
            }
        }
        return probe.root == "mediawiki";
    } catch (const std::exception&) {
        return false;
    }
}

// Bad and hostile input: every failure leaves the knowledge base as it was, external entities are
// never loaded, entity bombs and deep nesting stop with an error, and the encodings expat and we
// know are read.
#include "RdfFixture.h"
#include "common/IProgress.h"

using namespace Qt::StringLiterals;

namespace {

// Two resources, each with one reference. Cutting 30 bytes off removes exactly
// "</rdf:Description>\n</rdf:RDF>\n" (18 + 1 + 10 + 1), so the truncated file ends inside the
// second description.
const QByteArray kValid = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:ex="http://ex.org/t#">
 <rdf:Description rdf:about="http://ex.org/a"><ex:p rdf:resource="http://ex.org/b"/></rdf:Description>
 <rdf:Description rdf:about="http://ex.org/c"><ex:p rdf:resource="http://ex.org/d"/></rdf:Description>
</rdf:RDF>
)";

// For example, Nested(2) gives <a name="x"><a name="x"></a></a>. Every level carries a name
// attribute.
QByteArray Nested(int depth)
{
    return QByteArray("<a name=\"x\">").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// lol0 is "lol", and each lolN is ten references to lol(N-1). So lol10 expands to 10^10 copies of
// "lol", about 3·10^10 characters, and the document uses it both in an attribute and in content.
QByteArray BillionLaughs()
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 10; ++i) {
        // For i = 1 this is "&lol0;", which is then repeated ten times.
        const QByteArray previous = "&lol" + QByteArray::number(i - 1) + ";";
        doc += " <!ENTITY lol" + QByteArray::number(i) + " \"" + previous.repeated(10) + "\">\n";
    }
    return doc + "]>\n<lolz name=\"&lol10;\">&lol10;</lolz>\n";
}

// One large entity referenced many times: quadratic growth without any nesting.
QByteArray QuadraticBlowup()
{
    // The file is about 200 KB (50000 'a' plus 50000 × 3 bytes of references) but expands to
    // 2.5·10^9 characters.
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE q [<!ENTITY a \"" + QByteArray(50000, 'a') + "\">]>\n<q>" +
           QByteArray("&a;").repeated(50000) + "</q>\n";
}

// The code units of a UTF-16 text in this machine's byte order, without the final null.
template <size_t N> QByteArray Utf16(const char16_t (&text)[N])
{
    // N counts the closing null, so u"ab" (N = 3) gives 4 bytes. A leading \xfeff comes out in the
    // machine's order, which lets the parser detect the byte order.
    return QByteArray(reinterpret_cast<const char*>(text), static_cast<qsizetype>(2 * (N - 1)));
}

// Answers true to the first abort question, so an import stops at its first check. The other calls
// are ignored.
class CAbortingProgress : public IProgress
{
public:
    void BeginProgress(const QString&, qint64) override {}

    void SetProgress(qint64) override {}

    void SetProgressText(const QString&) override {}

    void EndProgress() override {}

    bool AbortRequested() override { return true; }
};

} // namespace

// Each bad input goes onto a knowledge base that already holds kValid, so an import that adds or
// deletes any row would change the dump.
TEST_F(MarkupTest, FailedImportLeavesTheKnowledgeBaseAsItWas)
{
    const struct
    {
        const char* name;
        QByteArray input;
        Reader reader;
    } kCases[] = {
        {"truncated file", kValid.left(kValid.size() - 30), Reader::Resource},
        {"truncated classification", "<staticIpc><ipcEntry symbol=\"A\"/><ipcEntry", Reader::Classification},
        {"mismatched tags",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><a name=\"n\"></b>",
         Reader::Resource},
        {"empty file", "", Reader::Resource},
        {"garbage", "\x01garbage", Reader::Resource},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such-code\"?><a name=\"n\"/>",
         Reader::Resource},
        {"invalid UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a name=\"\xc3\x28\"/>",
         Reader::Resource},
        {"undeclared entity", "<a name=\"&nothing;\"/>", Reader::Resource},
        {"undeclared prefix", "<x:a name=\"n\"/>", Reader::Resource},
        {"nesting deeper than the limit", Nested(CSaxContentHandler::kMaxDepth + 1), Reader::Resource},
        {"nesting deeper than the limit, classification", Nested(CSaxContentHandler::kMaxDepth + 1),
         Reader::Classification},
        {"billion laughs", BillionLaughs(), Reader::Resource},
        {"quadratic blowup", QuadraticBlowup(), Reader::Classification},
    };

    // A valid import runs first so that there is content to compare against.
    ASSERT_TRUE(ImportBytes(*m_db, kValid).ok);
    const QString before = Dump(*m_db);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // ImportText always writes "bad.rdf"; the reader comes from the case, not from the file
        // suffix.
        const ImportResult result = ImportText("bad.rdf", c.input, c.reader);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        // -1 is the first-item id for a failed import.
        EXPECT_EQ(result.firstItemId, -1);
        EXPECT_EQ(Dump(*m_db), before);
        // A failed import must close its own transaction, even when it fails in the middle of the
        // file.
        EXPECT_EQ(m_db->TransactionDepth(), 0);
    }
}

TEST_F(MarkupTest, ErrorMessageNamesTheFileAndThePlace)
{
    const ImportResult result = ImportText("broken.owl", "<a name=\"x\">\n<b>\n</a>");
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(
        result.error,
        u"Die Datei \u201ebroken.owl\u201c konnte nicht gelesen werden: mismatched tag (Zeile 3, Spalte 3)."_s);
    // The path is never written, so the file does not exist; only the file's name in the message
    // is checked.
    const ImportResult missing = ImportFile(*m_db, PathOf("none.rdf"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(u"none.rdf"_s));
}

// Exactly kMaxDepth levels must still import. Together with the kMaxDepth + 1 cases, this pins the
// limit on both sides.
TEST_F(MarkupTest, NestingUpToTheLimitIsRead)
{
    const ImportResult result = ImportBytes(*m_db, Nested(CSaxContentHandler::kMaxDepth));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(Count("Items"), 1);
    EXPECT_EQ(Count("Relations"), 1);
}

// The caller opens a transaction and inserts its own item first. The failed import must roll back
// only its own part and leave the depth at 1.
TEST_F(MarkupTest, FailureInsideTheCallersTransactionUndoesOnlyTheImport)
{
    ASSERT_TRUE(m_db->BeginTransaction());
    const int own = m_db->InsertItem(-1, u"mine"_s, {}, {}, u"urn:mine"_s, {});
    ASSERT_NE(own, -1);
    const QString before = Dump(*m_db);
    EXPECT_FALSE(ImportBytes(*m_db, kValid.left(kValid.size() - 30)).ok);
    EXPECT_EQ(m_db->TransactionDepth(), 1);
    EXPECT_EQ(Dump(*m_db), before);
    ASSERT_TRUE(ImportBytes(*m_db, kValid).ok);
    ASSERT_TRUE(m_db->CommitTransaction());
    // Five items: "mine" plus a, b, c and d from kValid.
    EXPECT_EQ(Count("Items"), 5);
}

// Both readers, with a progress that aborts at once. They must return false with no message, and
// "\n" is the dump of an empty knowledge base.
TEST_F(MarkupTest, AbortStopsWithoutMessageAndWritesNothing)
{
    const QString path = PathOf("a.rdf");
    ASSERT_TRUE(WriteBytes(path, kValid));
    CAbortingProgress progress;
    for (const Reader reader : {Reader::Resource, Reader::Classification}) {
        int first = 0;
        int second = 0;
        bool ok = true;
        QString error;
        if (reader == Reader::Resource) {
            CRDFParser parser(*m_db, &progress);
            ok = parser.ImportRdf(path, first, second);
            error = parser.ErrorMessage();
        } else {
            CXMLParserImpl parser(*m_db, &progress);
            ok = parser.ImportIpc(path, first, second);
            error = parser.ErrorMessage();
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(Dump(*m_db), u"\n"_s);
    }
}

// secret.txt and trap.dtd lie beside doc.rdf, so the relative SYSTEM identifiers would reach them
// if entities were loaded. Each case gets a new store, and success or failure of the import is not
// checked.
TEST_F(MarkupTest, ExternalEntitiesAreNeverLoaded)
{
    ASSERT_TRUE(WriteBytes(PathOf("secret.txt"), "LEAKED"));
    ASSERT_TRUE(WriteBytes(PathOf("trap.dtd"), "<!ENTITY leak \"LEAKED\">\n<!ENTITY % more \"\">\n"));

    const struct
    {
        const char* name;
        QByteArray input;
    } kCases[] = {
        {"external general entity in content",
         "<!DOCTYPE a [<!ENTITY ext SYSTEM \"secret.txt\">]>\n<a name=\"n\" dc:title=\"t\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description>&ext;</dc:description></a>"},
        {"external general entity by absolute file URL", "<!DOCTYPE a [<!ENTITY ext SYSTEM \"file://" +
                                                             QFile::encodeName(PathOf("secret.txt")) +
                                                             "\">]>\n<a name=\"n\"><b name=\"&ext;x\"/></a>"},
        {"entity of an external DTD subset", "<!DOCTYPE a SYSTEM \"trap.dtd\">\n<a name=\"n&leak;\"/>"},
        {"external parameter entity",
         "<!DOCTYPE a [<!ENTITY % pe SYSTEM \"trap.dtd\"> %pe;]>\n<a name=\"n&leak;\"/>"},
        {"network entity",
         "<!DOCTYPE a [<!ENTITY net SYSTEM \"http://127.0.0.1:9/x\">]>\n<a name=\"n\">&net;</a>"},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = NewStore();
        const QString path = PathOf("doc.rdf");
        ASSERT_TRUE(WriteBytes(path, c.input));
        const ImportResult result = ImportFile(*db, path);
        // Expat reports an undeclared entity of an unread external subset, or skips the unread
        // entity; either way nothing of the other file arrives.
        EXPECT_FALSE(Dump(*db).contains(u"LEAKED"_s, Qt::CaseInsensitive)) << result.error.toStdString();
    }
}

TEST_F(MarkupTest, InternalEntitiesExpandInUris)
{
    const QByteArray input = "<!DOCTYPE rdf:RDF [<!ENTITY ex \"http://ex.org/t#\">]>\n"
                             "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                             "<rdf:Description rdf:about=\"&ex;caf&#xE9;\"/></rdf:RDF>";
    ASSERT_TRUE(ImportBytes(*m_db, input).ok);
    EXPECT_NE(m_db->FindItemByURI(u"http://ex.org/t#caf\u00e9"_s), -1);
}

// Each case spells "Käse €" in another encoding. Windows-1252 has ä at 0xE4 and € at 0x80.
// ISO-8859-1 has no €, so that case writes it as a character reference. In UTF-8, ä is C3 A4 and €
// is E2 82 AC.
TEST_F(MarkupTest, EncodingsExpatAndWeKnow)
{
    const struct
    {
        const char* name;
        QByteArray input;
    } kCases[] = {
        {"Windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a name=\"K\xe4se \x80\"/>"},
        {"cp1252 in capitals", "<?xml version=\"1.0\" encoding=\"CP1252\"?><a name=\"K\xe4se \x80\"/>"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a name=\"K\xe4se &#x20AC;\"/>"},
        {"UTF-8 with byte-order mark", "\xef\xbb\xbf<a name=\"K\xc3\xa4se \xe2\x82\xac\"/>"},
        {"UTF-16 with byte-order mark", Utf16(u"\xfeff<a name=\"K\u00e4se \u20ac\"/>")},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = NewStore();
        const ImportResult result = ImportBytes(*db, c.input);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        // The name attribute must arrive as the same Unicode text in every case, and the store is
        // searched for it as a URI.
        EXPECT_NE(db->FindItemByURI(u"K\u00e4se \u20ac"_s), -1);
    }
}

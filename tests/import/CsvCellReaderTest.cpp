// The import reads most JSON cells without the JSON library. Whatever it reads that way must be
// what the library gives for the same cell, and the cells an export writes must take that way.
#include "ExchangeFixture.h"
#include "import/csv/CCellReader.h"
#include "import/csv/CCsvExchangeJson.h"
#include "store/RowAccess.h"

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using csvjson::CCellReader;

void ExpectSameMembers(const CCellReader& quick, const CCellReader& library)
{
    // Members and templates are compared as wholes with ==, so a failure names no field; the
    // caller's SCOPED_TRACE names the cell.
    EXPECT_TRUE(quick.Members() == library.Members());
    // ASSERT_EQ returns from this helper on a mismatch, so the template is dereferenced below only
    // when both readers have one.
    ASSERT_EQ(quick.Template() != nullptr, library.Template() != nullptr);
    if (quick.Template()) {
        EXPECT_TRUE(*quick.Template() == *library.Template());
    }
}

// The cell as the import sees it: the exported cell text split from its line.
QString ImportedCell(std::string_view exported)
{
    // A one-line CCsvImport with ';' as separator undoes the export's cell quoting, so the doubled
    // quotes of the exported cell come back single, as an import would pass the cell on.
    CCsvImport reader;
    reader.SetSeparator(u';');
    reader.AddLine(QString::fromLatin1(exported.data(), qsizetype(exported.size())));
    return reader.GetCell(0, 0);
}

void AddText(csvjson::CCellJsonWriter& writer, const char* key, const QByteArray& utf8)
{
    writer.String(key, utf8.constData(), int(utf8.size()));
}

} // namespace

TEST(CellReader, HandWrittenCellsReadAsTheLibraryReadsThem)
{
    // The cells probe where a reader could part from the library: white space around the object,
    // duplicate keys of the same or other types, numbers out of int range or not integers, nested
    // and repeated templates, unknown members, comments, trailing commas and text, cut-off input,
    // escapes and surrogates valid and broken, byte-order marks, and roots that are not objects.
    const QString kCases[] = {
        u"{}"_s,
        u"  {\t\"URI\"\r\n:\n\"x\" }\n"_s,
        u"{\"URI\":\"a\",\"URI\":\"b\"}"_s,
        u"{\"URI\":\"a\",\"URI\":7}"_s,
        u"{\"URI\":1,\"SequenceFrom\":\"5\",\"Description\":true,\"Name\":false,\"Properties\":null}"_s,
        u"{\"SequenceFrom\":5.0,\"SequenceTo\":-0,\"VisibleUpToLevel\":007}"_s,
        u"{\"SequenceFrom\":2147483647,\"SequenceTo\":-2147483648,\"VisibleUpToLevel\":2147483648}"_s,
        u"{\"SequenceFrom\":999999999,\"SequenceTo\":-999999999,\"VisibleUpToLevel\":0}"_s,
        u"{\"SequenceFrom\":1e2,\"SequenceTo\":12-3}"_s,
        u"{\"Template\":\"x\"}"_s,
        u"{\"Template\":{\"URI\":\"t\"},\"Template\":\"x\"}"_s,
        u"{\"Template\":\"x\",\"Template\":{\"URI\":\"t\",\"VisibleUpToLevel\":3}}"_s,
        u"{\"Template\":{\"URI\":\"t\"},\"Template\":{\"Name\":\"n\"}}"_s,
        u"{\"Template\":{\"Template\":{\"URI\":\"t\"}}}"_s,
        u"{\"Template\":{},\"URI\":\"u\"}"_s,
        u"{\"Other\":{\"URI\":\"x\"},\"URI\":\"y\"}"_s,
        u"{\"Other\":[1,2],\"URI\":\"y\"}"_s,
        u"{\"Other\":\"\\\"}\",\"URI\":\"y\"}"_s,
        u"{\"URI\":\"a\"} trailing"_s,
        u"{\"URI\":\"a\"}/* note */"_s,
        u"// note\n{\"URI\":\"a\"}"_s,
        u"{\"URI\":\"a\",}"_s,
        u"{\"\":1,}"_s,
        u"{\"URI\" \"a\"}"_s,
        u"{\"URI\":\"a\""_s,
        u"{\"URI\":\"a"_s,
        u"{\"URI\":\"a\\"_s,
        u"{\"URI\":tru}"_s,
        u"{\"URI\":nullx}"_s,
        u"{\"URI\":\"\\u00e4\\u20AC\\u0041\"}"_s,
        u"{\"URI\":\"\\ud83d\\ude00 pair\"}"_s,
        u"{\"URI\":\"\\ud83d alone\"}"_s,
        u"{\"URI\":\"\\ude00 alone\"}"_s,
        u"{\"URI\":\"\\ud83d\\u0041\"}"_s,
        u"{\"URI\":\"nul \\u0000 inside\"}"_s,
        u"{\"URI\":\"\\ufffe\\uffff\"}"_s,
        u"{\"URI\":\"\\ufeffmark escaped\",\"Name\":\"in the \\ufeff middle\"}"_s,
        u"{\"URI\":\"\ufeffmark raw\",\"Name\":\"in the \ufeff middle\"}"_s,
        u"{\"URI\":\"\\x\"}"_s,
        u"{\"URI\":\"\\u12\"}"_s,
        u"{\"URI\":\"\\u12g4\"}"_s,
        u"{\"URI\":\"\\/ \\b \\f \\n \\r \\t \\\\ \\\"\"}"_s,
        u"{\"URI\":\"raw\ttab and\nline feed\"}"_s,
        u"{\"URI\":\"Größe €\"}"_s,
        u"{\"URI\":\"emoji 😀\"}"_s,
        u"{\"URI\":\"lone "_s + QChar(0xD800) + u"\"}"_s,
        u"{\"U\\u0052I\":\"escaped key\"}"_s,
        u"[1]"_s,
        u"null"_s,
        u"\"text\""_s,
        u"5"_s,
        u" "_s,
        u"\v{\"URI\":\"x\"}"_s,
        u"{\"URI\":\"x\"}\v"_s,
        QChar(0xFEFF) + u"{\"URI\":\"x\"}"_s,
        u"{\"URI\":\"a\",\"Template\":{\"URI\":\"t\",\"VisibleUpToLevel\":3,\"Name\":\"n\",\"BackRelName\":\"b\"}}"_s,
        u"{\"Description\":\"d\",\"DirectLinkURL\":\"l\",\"Properties\":\"{\\\"ic\\\" : "
        u"1}\",\"URIFrom\":\"f\","
        u"\"URITo\":\"t\",\"TemplateName\":\"tn\"}"_s,
    };

    // library is the reference; both goes through Read, which must agree on every cell; quick goes
    // through ReadQuickly and is compared only where it accepts the cell, since declining a cell
    // is allowed.
    CCellReader quick;
    CCellReader library;
    CCellReader both;
    // The three readers are reused cell after cell, so anything a read leaves over from the one
    // before would show in the comparisons.
    for (const QString& cell : kCases) {
        SCOPED_TRACE(cell.toStdString());
        library.ReadWithLibrary(cell);
        both.Read(cell);
        ExpectSameMembers(both, library);
        if (quick.ReadQuickly(cell)) {
            ExpectSameMembers(quick, library);
        }
    }
}

TEST(CellReader, CellsOfAnExportAreReadWithoutTheLibrary)
{
    // Quotes, backslashes, line breaks, control bytes, non-ASCII and a JSON text inside a text:
    // every one of them must still take the quick path once exported.
    const std::vector<QByteArray> texts = {
        "plain",
        "\"quoted\"",
        "C:\\new\\notes.txt",
        "line\nbreak and tab\t",
        "control \x01 \x1f \x7f",
        "Gr\xc3\xb6\xc3\x9f"
        "e \xe2\x82\xac",
        "{\n   \"cru\" : 1,\n   \"crd\" : 45000.5\n}",
    };
    csvjson::CCellJsonWriter writer(';');
    CCellReader quick;
    CCellReader library;
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        writer.BeginObject();
        AddText(writer, "Description", text);
        AddText(writer, "Properties", text);
        writer.Int("SequenceFrom", -1);
        writer.BeginObject("Template");
        AddText(writer, "Name", text);
        AddText(writer, "TemplateName", "Person");
        writer.Int("VisibleUpToLevel", 999999999);
        writer.EndObject();
        AddText(writer, "URI", text);
        writer.EndObject();
        const QString cell = ImportedCell(writer.Cell());
        // An ASSERT, not an EXPECT: an exported cell the quick reader declines fails the test
        // outright.
        ASSERT_TRUE(quick.ReadQuickly(cell)) << cell.toStdString();
        library.ReadWithLibrary(cell);
        ExpectSameMembers(quick, library);
        ASSERT_NE(quick.Template(), nullptr);
        // Beyond matching the library, the typed getters give back what was written: the
        // template's name and SequenceFrom -1, with 0 as a default that would show a missing
        // member.
        EXPECT_EQ(quick.Template()->String(csvjson::CellKey::TemplateName), u"Person"_s);
        EXPECT_EQ(quick.Members().Int(csvjson::CellKey::SequenceFrom, 0), -1);
    }
}

// An insert given an empty Properties text must store the very text it stores for the exchange
// row's own text wherever the import leaves that text out.
TEST(CellReader, PropertiesLeftOutOfAnInsertAreThoseItWouldReplace)
{
    // The first eight texts hold no keys but crd, cru, lmd and lmu, whatever their values:
    // strings, duplicates, malformed numbers such as 1.2.3; the rest fail for another key, a key
    // spelt with an escape, a nested value, a comment, trailing text or comma, a missing colon or
    // brace, a non-object root, or no text.
    const struct
    {
        QString text;
        bool onlyStamps;
    } kCases[] = {
        {u"{ \"crd\" : 46370.489027777781, \"cru\" : 1, \"lmd\" : 46370.489027777781, \"lmu\" : 1 }"_s, true},
        {u"{\n   \"crd\" : 4.5e4,\n   \"cru\" : -3\n}\n"_s, true},
        {u"{}"_s, true},
        {u" { \"lmu\" : \"anna\", \"lmu\" : null, \"crd\" : true } "_s, true},
        {u"{ \"crd\" : \"a \\\" } \\\\\" }"_s, true},
        {u"{ \"crd\" : 1e999999 }"_s, true},
        {u"{ \"crd\" : 1.2.3 }"_s, true},
        {u"{ \"crd\" : \"\\x\" }"_s, true},
        {u"{ \"crd\" : 1, \"ic\" : 255 }"_s, false},
        {u"{ \"ic\" : 255 }"_s, false},
        {u"{ \"cr\\u0064\" : 1 }"_s, false},
        {u"{ \"crd\" : { \"ic\" : 1 } }"_s, false},
        {u"{ \"crd\" : [1] }"_s, false},
        {u"{ /* note */ \"crd\" : 1 }"_s, false},
        {u"{ \"crd\" : 1 } trailing"_s, false},
        {u"{ \"crd\" : 1, }"_s, false},
        {u"{ \"crd\" 1 }"_s, false},
        {u"{ \"crd\" : 1"_s, false},
        {u"[1]"_s, false},
        {QString(), false},
    };

    // blank is what a new row's Properties become from no text; every stamps-only text must give
    // exactly those bytes for the same two further arguments, so no stamp value it held is carried
    // over.
    const std::string blank = rowaccess::NewRowPropertiesUtf8(QString(), 3, 46370.25);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(csvjson::HoldsOnlyStamps(c.text), c.onlyStamps);
        if (c.onlyStamps) {
            EXPECT_EQ(rowaccess::NewRowPropertiesUtf8(c.text, 3, 46370.25), blank);
        }
    }
}

// The export's JSON cells written directly must be the very bytes of the styled writer's object
// after the cell folding and quoting, for any text a knowledge base may hold.
#include "import/csv/CCsvExchangeJson.h"
#include "text/CCsvExport.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The cell as the export wrote it before: a JSON value, the styled text, the cell encoding.
QString OldCell(const Json::Value& value, QChar separator)
{
    return CCsvExport::EncodeCell(csvjson::CellText(value), separator);
}

QString NewCell(csvjson::CCellJsonWriter& writer)
{
    // Cell() hands back bytes, and fromLatin1 turns each byte into one character, so the
    // comparison with the old cell's characters is byte by byte.
    const std::string_view cell = writer.Cell();
    return QString::fromLatin1(cell.data(), qsizetype(cell.size()));
}

void SetText(Json::Value& object, const char* key, const QByteArray& utf8)
{
    // SetIfNotEmpty leaves the key out for an empty text, as with the first tricky text and the
    // empty relation texts, so the two cells match only if the writer also writes nothing for an
    // empty string.
    csvjson::SetIfNotEmpty(object, key, QString::fromUtf8(utf8));
}

void AddText(csvjson::CCellJsonWriter& writer, const char* key, const QByteArray& utf8)
{
    // The length is passed, so the embedded NUL in one tricky text reaches the writer; fromUtf8 in
    // SetText likewise takes the QByteArray's full size.
    writer.String(key, utf8.constData(), int(utf8.size()));
}

const std::vector<QByteArray>& TrickyTexts()
{
    // Built once on the first call and returned by reference to every loop that reads it.
    static const std::vector<QByteArray> texts = {
        QByteArray(),
        "plain",
        "\"quoted\" and \"\"doubled\"\"",
        "C:\\new\\notes.txt",
        "\\n",
        "\\\\n",
        "ends with a backslash\\",
        "\\",
        "line\nbreak",
        "-\n",
        "word-\nbreak",
        "hyphen-\n   indented",
        "--\n\n",
        "a\n\n   b\n",
        "\n   leading",
        "tab\t\tand\r\ncrlf",
        "-\\n escaped",
        "control \x01 \x1f \x7f \b \f",
        QByteArray("nul \0 inside", 12),
        " blanks around ",
        "   ",
        "semi;colon",
        "https://example.org/a?x=1;y=2#frag",
        "Gr\xc3\xb6\xc3\x9f"
        "e \xc3\x84rztin \xe2\x82\xac",
        "emoji \xf0\x9f\x98\x80 and \xf0\x90\x80\x80",
        "invalid \xff\xfe utf-8 \xc3",
        "{\n   \"cru\" : 1,\n   \"note\" : \"erste\\nzweite \\\\n\"\n}",
        // Plain bytes are taken eight at a time: what ends a run, inside a word of eight and after it.
        "0123456-\n89abcdef-\nghijklm",
        "0123456\"89abcdef\\nopqrstuvwxyz\\",
        "01234567\n        89abcdef",
        "012345678\x01\x1f\x7f\x7fz123456789 \xc3\xa4 0123456789",
        "3CC2349C-96B5-4A65-8037-4B0D793E60AA",
        "long plain words \xe2\x82\xac after eight bytes, and a hyphen at the end -",
        "twelve bytes\n-\n   -x- -\n\n-",
    };
    return texts;
}

} // namespace

TEST(CellJsonWriter, ItemCellsEqualTheStyledWritersCellsForTrickyTexts)
{
    for (const QChar separator : {u';', u'\t'}) {
        // Both separators are ASCII, so narrowing to char keeps them.
        csvjson::CCellJsonWriter writer(char(separator.unicode()));
        for (const QByteArray& text : TrickyTexts()) {
            for (const bool withTemplate : {false, true}) {
                Json::Value old(Json::objectValue);
                SetText(old, "Description", text);
                // The non-empty prefix keeps DirectLinkURL present even when the text is empty, so
                // that member is compared for every text.
                SetText(old, "DirectLinkURL", "https://x.org/" + text);
                SetText(old, "URI", text);
                SetText(old, "Properties", text);
                // The styled writer emits an object's members sorted by key, so the direct writer
                // is fed them in that order: Description, DirectLinkURL, Properties, Template,
                // URI, and inside the template Name, TemplateName, URI.
                writer.BeginObject();
                AddText(writer, "Description", text);
                AddText(writer, "DirectLinkURL", "https://x.org/" + text);
                AddText(writer, "Properties", text);
                if (withTemplate) {
                    Json::Value templ(Json::objectValue);
                    SetText(templ, "TemplateName", "Person");
                    SetText(templ, "Name", text);
                    // Appending a hyphen puts one after the text's last byte, after a line break
                    // where the text ends in one, adding hyphen and break combinations the plain
                    // texts lack.
                    SetText(templ, "URI", text + "-");
                    old["Template"] = std::move(templ);
                    writer.BeginObject("Template");
                    AddText(writer, "Name", text);
                    AddText(writer, "TemplateName", "Person");
                    AddText(writer, "URI", text + "-");
                    writer.EndObject();
                }
                AddText(writer, "URI", text);
                writer.EndObject();
                // The writer is reused across texts and template settings, so each cell is
                // compared after earlier objects were already written.
                EXPECT_EQ(NewCell(writer), OldCell(old, separator))
                    << "text " << text.toStdString() << ", template " << withTemplate;
            }
        }
    }
}

TEST(CellJsonWriter, RelationCellsWithNumbersAndEmptyObjectsEqualTheStyledWritersCells)
{
    struct Case
    {
        QByteArray text;
        int sequence;
        bool withTemplate;
    };

    const std::vector<Case> cases = {
        {QByteArray(), 0, false},           {QByteArray(), -1, true},
        {"kennt", 999999999, true},         {"a\\nb\nc-\n d", -2147483647 - 1, true},
        {"\xc3\xa4;\"", 2147483647, false},
    };
    for (const Case& c : cases) {
        csvjson::CCellJsonWriter writer(';');
        Json::Value old(Json::objectValue);
        // With an empty text URIFrom, Description and BackRelName drop out while the integers
        // stay, so cells with and without the text members are compared.
        SetText(old, "URIFrom", c.text);
        old["SequenceFrom"] = c.sequence;
        SetText(old, "URITo", "B");
        // SequenceTo differs from SequenceFrom: 999999999 gives -499999999 and -1 gives 0, since
        // integer division truncates toward zero.
        old["SequenceTo"] = -c.sequence / 2;
        old["VisibleUpToLevel"] = c.sequence;
        SetText(old, "Description", c.text);
        writer.BeginObject();
        AddText(writer, "Description", c.text);
        // Members again in key order: Description, SequenceFrom, SequenceTo, Template, URIFrom,
        // URITo, VisibleUpToLevel, and BackRelName before VisibleUpToLevel in the template.
        writer.Int("SequenceFrom", c.sequence);
        writer.Int("SequenceTo", -c.sequence / 2);
        if (c.withTemplate) {
            Json::Value templ(Json::objectValue);
            SetText(templ, "BackRelName", c.text);
            templ["VisibleUpToLevel"] = c.sequence;
            old["Template"] = std::move(templ);
            writer.BeginObject("Template");
            AddText(writer, "BackRelName", c.text);
            writer.Int("VisibleUpToLevel", c.sequence);
            writer.EndObject();
        }
        AddText(writer, "URIFrom", c.text);
        AddText(writer, "URITo", "B");
        writer.Int("VisibleUpToLevel", c.sequence);
        writer.EndObject();
        EXPECT_EQ(NewCell(writer), OldCell(old, u';')) << c.text.toStdString();
    }

    // Objects without members: the item cell "{}" unquoted, an empty template inside one.
    csvjson::CCellJsonWriter writer(';');
    writer.BeginObject();
    writer.EndObject();
    EXPECT_EQ(NewCell(writer), OldCell(Json::Value(Json::objectValue), u';'));
    // A template with no members must be written the same way nested inside an object as the old
    // path writes it.
    Json::Value old(Json::objectValue);
    old["Template"] = Json::Value(Json::objectValue);
    writer.BeginObject();
    writer.BeginObject("Template");
    writer.EndObject();
    writer.EndObject();
    EXPECT_EQ(NewCell(writer), OldCell(old, u';'));
}

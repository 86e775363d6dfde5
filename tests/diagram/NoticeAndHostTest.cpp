/*
 * Tests the dispatcher requests that reach the host view instead of returning map data: selection
 * and modification notices, settings changes, edit mode, drawing size, opening files and saving
 * files. Each request goes through the DiagramTest fixture, and the test checks both the answer
 * and what the fake host m_host recorded in its lists (notices, settings, editModes, ready,
 * opened, asked, dialogs). The helpers build the expected notice members as a JSON object, and the
 * expected DiagramSettingsChange by setting chosen optional members through member pointers. The
 * last test builds a dispatcher with a null host to check the answers when no host is present.
 */
#include "DiagramFixture.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Builds the expected notice members from key/value pairs; a repeated key keeps the last value.
Json::Value Object(Members members)
{
    Json::Value object(Json::objectValue);
    for (const auto& [key, value] : members) {
        object[key] = value;
    }
    return object;
}

using S = DiagramSettingsChange;

// Sets exactly one optional factor and leaves all other members empty, so comparing the result
// with the host's change also proves that nothing else was set.
DiagramSettingsChange Factor(std::optional<double> S::*member, double value)
{
    DiagramSettingsChange change;
    change.*member = value;
    return change;
}

// Sets one or two optional switches; when second is the default nullptr, only the first one is
// set.
DiagramSettingsChange Switches(std::optional<bool> S::*first, bool firstValue,
                               std::optional<bool> S::*second = nullptr, bool secondValue = false)
{
    DiagramSettingsChange change;
    change.*first = firstValue;
    if (second) {
        change.*second = secondValue;
    }
    return change;
}

} // namespace

TEST_F(DiagramTest, SelectionNoticesCarryTheirMembersWithDefaults)
{
    const struct
    {
        const char* name;
        Json::Value request;
        DiagramNotice kind;
        Json::Value members;
    } kCases[] = {
        {"item selected, defaults", Request("onitemselected"), DiagramNotice::ItemSelected,
         Object({{"i", -1}, {"r", -1}, {"setasroot", 0}, {"redraw", 1}})},
        {"item selected, all given",
         Request("onitemselected", {{"i", 4}, {"r", 7}, {"setasroot", 1}, {"redraw", 0}}),
         DiagramNotice::ItemSelected, Object({{"i", 4}, {"r", 7}, {"setasroot", 1}, {"redraw", 0}})},
        {"relation selected", Request("onrelationselected", {{"i", 2}, {"r", 9}}),
         DiagramNotice::RelationSelected, Object({{"i", 2}, {"r", 9}, {"redraw", 1}})},
        {"item modified", Request("onitemmodified", {{"i", 3}, {"f", 5}}), DiagramNotice::ItemModified,
         Object({{"i", 3}, {"f", 5}, {"r", -1}, {"setasroot", 0}})},
        {"relation modified", Request("onrelationmodified", {{"r", 8}, {"i", 1}}),
         DiagramNotice::RelationModified, Object({{"r", 8}})},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so that the size check counts only this case's notice.
        m_host.notices.clear();
        EXPECT_TRUE(Ask(c.request).isNull());
        ASSERT_EQ(m_host.notices.size(), 1u);
        EXPECT_EQ(m_host.notices[0].kind, c.kind);
        EXPECT_EQ(m_host.notices[0].members, c.members);
    }
}

// The typed text is shortened until some prefix begins an index entry; an entry at the start of
// a name wins over one further inside among the same rows.
TEST_F(DiagramTest, SearchTextChoosesTheSelectedItem)
{
    const int inside = Item(u"Alte Rosenschere"_s);
    const int start = Item(u"Rosmarin"_s);
    const int other = Item(u"Zwiebel"_s);

    const struct
    {
        const char* name;
        const char* action;
        QString search;
        int requested;
        int posted;
    } kCases[] = {
        {"empty search keeps i", "onitemselected", QString(), other, other},
        {"exact start of a name", "onitemselected", u"rosmarin"_s, other, start},
        {"upper case is lowered", "onitemselected", u"ROSM"_s, other, start},
        {"shortened to two characters, start of a name wins", "onitemselected", u"roxyz"_s, other, start},
        {"only a word inside matches", "onitemselected", u"rosen"_s, other, inside},
        {"no prefix matches keeps i", "onitemselected", u"qqq"_s, other, other},
        {"wildcards are literal", "onitemselected", u"%"_s, other, other},
        {"modified notice substitutes too", "onitemmodified", u"zwie"_s, start, other},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        m_host.notices.clear();
        Ask(Request(c.action, {{"i", c.requested}, {"search", Utf8(c.search)}}));
        ASSERT_EQ(m_host.notices.size(), 1u);
        EXPECT_EQ(m_host.notices[0].members["i"], c.posted);
    }
}

TEST_F(DiagramTest, SettingsChangeOnlyWhereAValueOtherThanUnchangedCame)
{
    const struct
    {
        const char* name;
        Json::Value request;
        DiagramSettingsChange change;
    } kCases[] = {
        {"zoom only", Request("onsettingschanged", {{"zoomfact", 1.5}}), Factor(&S::zoomFactor, 1.5)},
        {"zoom 0 is unchanged", Request("onsettingschanged", {{"zoomfact", 0}}), {}},
        {"stretch", Request("onsettingschanged", {{"stretchfact", 0.8}}), Factor(&S::stretchFactor, 0.8)},
        {"categories off", Request("onsettingschanged", {{"showcategories", 0}}),
         Switches(&S::showCategories, false)},
        {"categories -1 is unchanged", Request("onsettingschanged", {{"showcategories", -1}}), {}},
        {"any other value is on", Request("onsettingschanged", {{"withcrosslinks", 2}}),
         Switches(&S::withCrossLinks, true)},
        {"count keys with a capital C",
         Request(
             "onsettingschanged",
             {{"showmorerelationCount", 1}, {"showhiddenrelationCount", 0}, {"showhiddenrelationcount", 1}}),
         Switches(&S::showMoreRelationCount, true, &S::showHiddenRelationCount, false)},
        {"note and description tags",
         Request("onsettingschanged", {{"shownotetag", 1}, {"showdescriptiontag", 0}}),
         Switches(&S::showNoteTag, true, &S::showDescriptionTag, false)},
        {"hierarchical is not a setting here", Request("onsettingschanged", {{"hierarchical", 1}}), {}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        m_host.settings.clear();
        EXPECT_TRUE(Ask(c.request).isNull());
        ASSERT_EQ(m_host.settings.size(), 1u);
        EXPECT_TRUE(m_host.settings[0] == c.change);
    }
}

TEST_F(DiagramTest, HostViewLearnsEditModeDrawingSizeAndFilesToOpen)
{
    // seteditmode without the editmode member reports false, and shellexecute with an empty file
    // opens nothing, so exactly two modes and one opened file are recorded.
    Ask(Request("seteditmode", {{"editmode", 1}}));
    Ask(Request("seteditmode"));
    Ask(Request("diagramready", {{"diagramWidth", 800}, {"diagramHeight", 600}}));
    Ask(Request("shellexecute", {{"file", "/tmp/x.pdf"}}));
    Ask(Request("shellexecute", {{"file", ""}}));
    EXPECT_EQ(m_host.editModes, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_host.ready, (std::vector<std::pair<int, int>>{{800, 600}}));
    EXPECT_EQ(m_host.opened, QStringList{u"/tmp/x.pdf"_s});
}

// Imported data decides what "shellexecute" is asked to open: a link to a launcher in the
// downloads must not run at a click.
TEST_F(DiagramTest, ShellExecuteOpensWebMailAndExtractedFilesAndAsksForOtherFiles)
{
    const int record = Record(u"Text"_s, u"text/plain"_s, "Inhalt", QString(), QByteArray(), QString());
    // The repository request writes the record out and answers its path in "f". The cases below
    // need it to be an absolute path, because that exact file is opened without asking.
    const QString extracted =
        QString::fromStdString(Ask(Request("repository", {{"id", record}}))["f"].asString());
    ASSERT_TRUE(extracted.startsWith(u'/')) << extracted.toStdString();

    struct Case
    {
        const char* name;
        QString file;
        bool agree;
        QStringList asked;
        QStringList opened;
    };

    const QString launcher = u"/home/u/Downloads/run.desktop"_s;
    const Case cases[] = {
        {"web address", u"https://example.org/a?b=1"_s, false, {}, {u"https://example.org/a?b=1"_s}},
        {"plain http", u"http://example.org/"_s, false, {}, {u"http://example.org/"_s}},
        {"mail address", u"mailto:anna@example.org"_s, false, {}, {u"mailto:anna@example.org"_s}},
        {"web address without scheme", u"www.example.org"_s, false, {}, {u"http://www.example.org"_s}},
        {"the extracted record", extracted, false, {}, {extracted}},
        {"the extracted record as file address",
         QUrl::fromLocalFile(extracted).toString(),
         false,
         {},
         {extracted}},
        {"file address elsewhere, declined",
         u"file:///home/u/Downloads/run.desktop"_s,
         false,
         {launcher},
         {}},
        {"file address elsewhere, agreed",
         u"file:///home/u/Downloads/run.desktop"_s,
         true,
         {launcher},
         {launcher}},
        {"a path that climbs out of the temporary folder",
         extracted + u"/../../home/u/Downloads/run.desktop"_s,
         false,
         {launcher},
         {}},
        {"absolute path elsewhere", u"/usr/bin/xterm"_s, false, {u"/usr/bin/xterm"_s}, {}},
        {"another machine's share",
         u"file://server/share/run.desktop"_s,
         false,
         {u"file://server/share/run.desktop"_s},
         {}},
        {"an unknown scheme", u"steam://run/1"_s, false, {u"steam://run/1"_s}, {}},
        {"a relative path", u"Downloads/run.desktop"_s, true, {}, {}},
        {"a relative file address", u"file:run.desktop"_s, true, {}, {}},
        {"a path of another system", u"C:\\Programme\\x.exe"_s, true, {}, {}},
        {"script address", u"javascript:alert(1)"_s, false, {u"javascript:alert(1)"_s}, {}},
        {"empty text", QString(), true, {}, {}},
        {"blanks", u"   "_s, true, {}, {}},
    };
    for (const Case& c : cases) {
        m_host.asked.clear();
        m_host.opened.clear();
        // Sets the fake host's answer to the question for this case, which decides whether an
        // asked file is then opened.
        m_host.agreeToOpen = c.agree;
        EXPECT_TRUE(Ask(Request("shellexecute", {{"file", Utf8(c.file)}})).isNull()) << c.name;
        EXPECT_EQ(m_host.asked, c.asked) << c.name;
        EXPECT_EQ(m_host.opened, c.opened) << c.name;
    }
}

TEST_F(DiagramTest, SaveFileWritesTheDecodedBytesWhereThePersonChose)
{
    QTemporaryDir dir;

    const struct
    {
        const char* name;
        const char* extension;
        const char* base64;
        QString path;
        int answer;
        QByteArray written;
        int filters;
    } kCases[] = {
        {"csv with line breaks in the Base64", "CSV", "YTti\r\nOzE=", dir.filePath(u"a.csv"_s), 1, "a;b;1",
         3},
        {"empty data still makes the file", "png", "", dir.filePath(u"b.png"_s), 1, "", 1},
        {"cancelled", "csv", "YQ==", QString(), 0, QByteArray(), 3},
        {"folder that does not exist", "txt", "YQ==", dir.filePath(u"no/such/c.txt"_s), 0, QByteArray(), 1},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        m_host.dialogs.clear();
        m_host.savePath = c.path;
        EXPECT_EQ(Ask(Request("savefile", {{"extension", c.extension}, {"base64data", c.base64}})), c.answer);
        // The dialog is shown exactly once in every case, including the cases that answer 0.
        ASSERT_EQ(m_host.dialogs.size(), 1u);
        const SaveFileDialogRequest& dialog = m_host.dialogs[0];
        EXPECT_EQ(dialog.title, LoadString(IDS_SAVE_AS_TITLE));
        EXPECT_EQ(dialog.defaultExtension, QString::fromLatin1(c.extension));
        ASSERT_EQ(dialog.filters.size(), c.filters);
        EXPECT_EQ(dialog.filters.last(), std::make_pair(LoadString(IDS_FILTER_ALL_FILES), u"*.*"_s));
        if (c.filters == 3) {
            EXPECT_EQ(dialog.filters[0], std::make_pair(LoadString(IDS_FILTER_CSV), u"*.csv"_s));
            EXPECT_EQ(dialog.filters[1], std::make_pair(LoadString(IDS_FILTER_TXT), u"*.txt"_s));
        }
        // Only successful saves are read back, because a failed or cancelled save leaves no file
        // to compare.
        if (c.answer == 1) {
            QFile file(c.path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.written);
        }
    }
}

TEST(DiagramWithoutHost, SaveFileAnswersZeroAndNoticesGoNowhere)
{
    CTrvDoc doc;
    // With a null host, savefile answers "0", while the notice and shellexecute answer "null" with
    // nowhere to deliver the request.
    CDiagramDispatcher dispatcher(doc, nullptr);
    EXPECT_EQ(dispatcher.Invoke(u"{\"action\":\"savefile\",\"base64data\":\"YQ==\"}"_s), u"0"_s);
    EXPECT_EQ(dispatcher.Invoke(u"{\"action\":\"onitemselected\",\"i\":1}"_s), u"null"_s);
    EXPECT_EQ(dispatcher.Invoke(u"{\"action\":\"shellexecute\",\"file\":\"x\"}"_s), u"null"_s);
}

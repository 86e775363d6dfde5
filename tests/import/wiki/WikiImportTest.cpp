// Whole imports of dumps: what becomes an item and a relation, failures and stops that leave the
// knowledge base as it was, packed dumps, and the private working folders.
#include "WikiFixture.h"
#include "import/wiki/CWikiWorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <bzlib.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Item lines come from Dump already ordered by Name, so the list is alphabetical and can be
// compared with a fixed list.
QStringList ItemNames(WikiImportTest& test, CKnowledgeDB& db)
{
    QStringList names;
    for (const QString& line : test.Dump(db)) {
        if (line.startsWith(u"item | "_s)) {
            names << line.section(u" | "_s, 1, 1);
        }
    }
    return names;
}

// bzip2 of `data` as two streams, the way multistream dumps are packed.
QByteArray Bzip2TwoStreams(const QByteArray& data)
{
    QByteArray out;
    // The first stream gets the lower half; for an odd size the second part is one byte longer,
    // e.g. 7 bytes split into 3 and 4.
    const qsizetype half = data.size() / 2;
    for (const QByteArray& part : {data.left(half), data.mid(half)}) {
        // The buffer is a little larger than the input, because bzip2 can make data that does not
        // compress slightly longer.
        QByteArray packed(part.size() + part.size() / 100 + 1024, '\0');
        auto length = static_cast<unsigned>(packed.size());
        QByteArray input = part;
        // Block size 9, no verbose output, default work factor; `length` goes in as the buffer
        // size and comes back as the packed size.
        EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &length, input.data(),
                                           static_cast<unsigned>(input.size()), 9, 0, 0),
                  BZ_OK);
        // Two complete streams placed back to back make a multistream file.
        out += packed.left(length);
    }
    return out;
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    // A file that cannot be read gives empty bytes rather than failing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(WikiImportTest, GermanPagesBecomeItemsAndRedirectsListsAndNamespacesDoNot)
{
    auto db = NewStore();
    int root = -1;
    QString error;
    // A base URL is given here so the root item gets a direct link.
    ASSERT_TRUE(Import(*db, OwnDump("dewiki.xml"), root, nullptr, u"https://de.wikipedia.org/wiki"_s, &error))
        << error.toStdString();
    EXPECT_EQ(ItemNames(*this, *db), (QStringList{u"Berlin"_s, u"Deutschland"_s, u"Liste (Datenstruktur)"_s,
                                                  u"Spree (Begriffsklärung)"_s, u"Spree (Fluss)"_s}));
    QString name;
    ASSERT_TRUE(db->GetItemName(root, name));
    EXPECT_EQ(name, u"Berlin"_s);
    QString link;
    ASSERT_TRUE(db->GetItemDirectLinkURL(root, link));
    // The link is the base, a slash and the title, followed by the same suffix the PageUrl cases
    // expect.
    EXPECT_EQ(link, u"https://de.wikipedia.org/wiki/Berlin§if"_s);
    QString description;
    ASSERT_TRUE(db->GetItemDescription(root, description));
    EXPECT_TRUE(
        description.startsWith(u"Berlin ist die Hauptstadt von Deutschland und liegt an der Spree."_s))
        << description.toStdString();
    // The triangle of the three articles that name each other; the list of the disambiguation
    // page and the lonely page add nothing.
    EXPECT_EQ(db->CountRows("Relations"), 3);
    EXPECT_NE(RelationDescription(*db, u"Berlin"_s, u"Spree (Fluss)"_s), u"(none)"_s);
    EXPECT_NE(RelationDescription(*db, u"Deutschland"_s, u"Spree (Fluss)"_s), u"(none)"_s);
    // The import also writes workspace properties: a zoom factor stored as a floating-point value
    // and a maximum level of 2.
    Json::Value zoom;
    ASSERT_TRUE(db->GetWorkspaceProperty(u"zoomfact"_s, zoom));
    EXPECT_TRUE(zoom.isDouble());
    Json::Value level;
    ASSERT_TRUE(db->GetWorkspaceProperty(u"maxlevel"_s, level));
    EXPECT_EQ(level, Json::Value(2));
}

TEST_F(WikiImportTest, ARelationListsTheSentencesItsPagesShareUnderTheirSourcePage)
{
    auto db = NewStore();
    int root = -1;
    ASSERT_TRUE(Import(*db, OwnDump("dewiki.xml"), root));
    // The third sentence comes from a page that names both.
    EXPECT_EQ(
        RelationDescription(*db, u"Berlin"_s, u"Deutschland"_s),
        u"<html><b>Berlin</b><ul><li>Berlin ist die Hauptstadt von Deutschland und liegt an der Spree.</li>"
        "</ul><b>Deutschland</b><ul><li>Deutschland ist ein Staat in Mitteleuropa mit der Hauptstadt "
        "Berlin.</li></ul><b>Spree (Fluss)</b><ul><li>Die Spree ist ein Fluss in Deutschland, der durch "
        "Berlin fließt.</li></ul></html>"_s);

    // The sentences are the dump's text: markup in them is shown, never run.
    const QString path = PathOf("script.xml");
    // The XML entities decode to a literal & in the title and to tag text inside the page text, so
    // the relation description has to escape both again.
    ASSERT_TRUE(
        Write(path, "<mediawiki><page><title>A &amp; B</title><revision><text>"
                    "A nennt [[C]] mit &lt;nowiki&gt;&lt;img src=x onerror=alert(1)&gt;&lt;/nowiki&gt; hier."
                    "</text></revision></page><page><title>C</title><revision><text>C ist da und gut."
                    "</text></revision></page></mediawiki>"));
    auto other = NewStore();
    ASSERT_TRUE(Import(*other, path, root));
    const QString description = RelationDescription(*other, u"A & B"_s, u"C"_s);
    EXPECT_TRUE(description.contains(u"<b>A &amp; B</b>"_s)) << description.toStdString();
    EXPECT_TRUE(description.contains(u"&lt;img src=x onerror=alert(1)&gt;"_s)) << description.toStdString();
    // No raw img tag may reach the HTML description; the tag text only appears escaped.
    EXPECT_FALSE(description.contains(u"<img"_s));
}

// A sentence is kept as the stretch of its page's text it came from: counted in bytes, past
// letters of several bytes, blank lines and a sentence said twice.
TEST_F(WikiImportTest, SharedSentencesAreTheirPagesTextWhateverCameBefore)
{
    const struct
    {
        const char* name;
        QByteArray text;
        QString expected;
    } kCases[] = {
        {"letters of several bytes",
         "Die Straße in Köln ist größer als jede andere.\n\n\nÄrger über [[B]] gibt es überall hier.",
         u"<li>Ärger über B gibt es überall hier.</li>"_s},
        {"said twice", "Wir nennen [[B]] hier oft. Wir nennen [[B]] hier oft.",
         u"<li>Wir nennen B hier oft.</li><li>Wir nennen B hier oft.</li>"_s},
        {"after a heading and a list",
         "== Überschrift ==\n* Eintrag eins\n* Eintrag zwei\nDanach folgt [[B|ein Ort]] im Text.",
         u"<li>Danach folgt ein Ort im Text.</li>"_s},
    };

    // Each case rewrites the same file and uses a new store. In the first case only the second
    // sentence names B, so the first sentence, with its multi-byte letters and the blank lines
    // after it, must not be included.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = PathOf("sentences.xml");
        ASSERT_TRUE(
            Write(path, "<mediawiki><page><title>A</title><revision><text>" + c.text +
                            "</text></revision></page><page><title>B</title><revision><text>"
                            "B ist ein Ort mit vielen Wörtern.</text></revision></page></mediawiki>"));
        auto db = NewStore();
        int root = -1;
        ASSERT_TRUE(Import(*db, path, root));
        const QString description = RelationDescription(*db, u"A"_s, u"B"_s);
        EXPECT_TRUE(description.contains(u"<b>A</b><ul>"_s + c.expected + u"</ul>"_s))
            << description.toStdString();
    }
}

TEST_F(WikiImportTest, LinksResolveThroughOneRedirect)
{
    // "Spree" redirects to "Spree (Fluss)", "Bundesrepublik" to "Deutschland"; both are used only
    // through their redirects, so these relations exist only when the redirects are followed.
    auto db = NewStore();
    int root = -1;
    // Uses the same dump as the first test, this time without a base URL.
    ASSERT_TRUE(Import(*db, OwnDump("dewiki.xml"), root));
    EXPECT_TRUE(RelationDescription(*db, u"Deutschland"_s, u"Spree (Fluss)"_s)
                    .contains(u"Die Spree ist ein Fluss in Deutschland, der durch Berlin fließt."_s));
    const QString chain = PathOf("chain.xml");
    ASSERT_TRUE(Write(chain, "<mediawiki>"
                             "<page><title>A</title><revision><text>A nennt hier [[C]] in einem Satz.</text>"
                             "</revision></page>"
                             "<page><title>C</title><revision><text>#REDIRECT [[D]]</text></revision></page>"
                             "<page><title>D</title><revision><text>#REDIRECT [[E]]</text></revision></page>"
                             "<page><title>E</title><revision><text>E ist das Ziel der Kette.</text>"
                             "</revision></page></mediawiki>"));
    auto other = NewStore();
    ASSERT_TRUE(Import(*other, chain, root));
    // C and D are redirects and so become no items; only the pages with text are kept.
    EXPECT_EQ(ItemNames(*this, *other), (QStringList{u"A"_s, u"E"_s}));
    // A's link goes to C, which leads to D, itself a redirect; only one redirect is followed, so
    // the link ends at no item.
    EXPECT_EQ(other->CountRows("Relations"), 0) << "a redirect to a redirect leads nowhere";
}

TEST_F(WikiImportTest, SharedTestDumps)
{
    auto db = NewStore();
    int root = -1;
    QString error;
    ASSERT_TRUE(
        Import(*db, SharedDump("tinywiki-latest-pages-articles.xml"), root, nullptr, QString(), &error))
        << error.toStdString();
    const QStringList names = ItemNames(*this, *db);
    // The redirect page is no item, and the second page of a title already seen is left out.
    EXPECT_EQ(names, (QStringList{u"Big Page"_s, u"Bodmin"_s, u"Disambiguation page"_s, u"Duplicate title"_s,
                                  u"Hello"_s, u"Toronto"_s}));

    auto history = NewStore();
    ASSERT_TRUE(Import(*history, SharedDump("mwxml-dump.xml"), root, nullptr, QString(), &error))
        << error.toStdString();
    // The history dump's talk page is skipped, which leaves one item, and it is the root.
    EXPECT_EQ(history->CountRows("Items"), 1) << "the talk page is left out";
    QString description;
    ASSERT_TRUE(history->GetItemDescription(root, description));
    EXPECT_FALSE(description.isEmpty());
    // The raw XML is read to find the first two <text elements and take up to 20 bytes after each
    // one's '>' as samples of the two revisions.
    const QByteArray xml = Read(SharedDump("mwxml-dump.xml"));
    // Only the last revision's text is the page's text, not every revision run together.
    const qsizetype first = xml.indexOf("<text");
    // The search starts past the first match; the ASSERT also fails when either search finds
    // nothing and returns -1.
    const qsizetype second = xml.indexOf("<text", first + 1);
    ASSERT_GT(second, first);
    const QString firstText = QString::fromUtf8(xml.mid(xml.indexOf('>', first) + 1, 20)).trimmed();
    const QString secondText = QString::fromUtf8(xml.mid(xml.indexOf('>', second) + 1, 20)).trimmed();
    EXPECT_TRUE(description.contains(secondText.left(10))) << description.toStdString();
    // The first revision's absence can only be checked when its opening differs from the second's.
    if (firstText.left(10) != secondText.left(10)) {
        EXPECT_FALSE(description.contains(firstText.left(10))) << description.toStdString();
    }
}

TEST_F(WikiImportTest, BadDumpsFailWithAReasonAndWriteNothing)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } kCases[] = {
        {"truncated",
         "<mediawiki><page><title>A</title><revision><text>A ist gut und schön.</text></revision>"
         "</page><page><title>B</title><revision><text>B"},
        {"mismatched tags", "<mediawiki><page><title>A</title></revision></page></mediawiki>"},
        {"empty file", ""},
        {"not a dump", "<staticIpc><ipcEntry symbol=\"A\"/></staticIpc>"},
        {"garbage", "\x01\x02\x03 kein XML"},
        {"packed and cut short", Bzip2TwoStreams(Read(OwnDump("dewiki.xml"))).left(700)},
        {"packed garbage", QByteArray("BZh91AY&SY") + QByteArray(200, 'x')},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = NewStore();
        // A row inserted beforehand lets the counts show that a failed import leaves the store
        // exactly as it was.
        ASSERT_GE(db->InsertItem(-1, u"vorher"_s, QString(), QString(), QString(), QString()), 0);
        const QString path = PathOf("bad.xml");
        ASSERT_TRUE(Write(path, c.bytes));
        // Starting from 7 proves that a failing import sets root to -1 itself.
        int root = 7;
        QString error;
        EXPECT_FALSE(Import(*db, path, root, nullptr, QString(), &error));
        EXPECT_EQ(root, -1);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(db->CountRows("Items"), 1);
        EXPECT_EQ(db->CountRows("Relations"), 0);
    }
    auto db = NewStore();
    int root = -1;
    QString error;
    // A missing file must fail too, with an error that names it.
    EXPECT_FALSE(Import(*db, PathOf("missing.xml"), root, nullptr, QString(), &error));
    EXPECT_TRUE(error.contains(u"missing.xml"_s));
}

// Every place where the import can be stopped: it ends without an error, writes nothing, and the
// next run of the same dump, which goes on from what the stopped one kept, gives the same result
// as a run that was never stopped.
TEST_F(WikiImportTest, AStopAnywhereWritesNothingAndTheNextRunEqualsACleanOne)
{
    auto clean = NewStore();
    int root = -1;
    // A run that is never stopped gives the reference result.
    ASSERT_TRUE(Import(*clean, OwnDump("dewiki.xml"), root));
    const QStringList expected = Dump(*clean);
    CStoppingProgress counting;
    {
        auto db = NewStore();
        // This run only counts the polls a full import makes; it must finish, so the count is the
        // number of places where a stop can happen.
        ASSERT_TRUE(Import(*db, OwnDump("dewiki.xml"), root, &counting));
    }
    ASSERT_GT(counting.polls, 10);
    // Limit n stops at the n-th poll, so every poll of a full run is tried once.
    for (qint64 limit = 1; limit <= counting.polls; ++limit) {
        SCOPED_TRACE(limit);
        auto db = NewStore();
        CStoppingProgress stopping;
        stopping.pollLimit = limit;
        // The error text is preset to something non-empty so the check proves a stop clears it.
        QString error = u"x"_s;
        root = 7;
        EXPECT_FALSE(Import(*db, OwnDump("dewiki.xml"), root, &stopping, QString(), &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(root, -1);
        EXPECT_EQ(db->CountRows("Items"), 0);
        // The second run uses the same store and cache, so it goes on from whatever the stopped
        // run kept.
        ASSERT_TRUE(Import(*db, OwnDump("dewiki.xml"), root));
        EXPECT_EQ(Dump(*db), expected);
    }
}

TEST_F(WikiImportTest, AKilledImportGoesOnFromItsCheckpointWithTheSameResult)
{
    const QString path = PathOf("generated.xml");
    ASSERT_TRUE(Write(path, GeneratedDump(400)));
    QStringList expected;
    {
        WikiImportTest* self = this;
        auto clean = NewStore();
        WikiImportOptions options;
        // A separate cache keeps the reference run from leaving anything in m_cache for the
        // resumed run.
        options.cacheRoot = m_dir.filePath(u"clean-cache"_s);
        CWikiImport import(*clean, nullptr, options);
        int root = -1;
        ASSERT_TRUE(import.ImportDump(path, root));
        expected = self->Dump(*clean);
    }
    // More than 400 lines, because the 400 items come with relation and workspace lines.
    ASSERT_GT(expected.size(), 400);
    // The child runs the import and dies; the parent keeps the test state and checks how the child
    // ended.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed without any clean-up half way through reading, as a crash or power cut would.
        struct Killer : IProgress
        {
            void BeginProgress(const QString&, qint64) override {}

            void SetProgress(qint64) override {}

            void SetProgressText(const QString&) override {}

            void EndProgress() override {}

            bool AbortRequested() override
            {
                if (++polls == 200) {
                    // SIGKILL cannot be caught, so no destructor, flush or clean-up runs after the
                    // 200th poll.
                    raise(SIGKILL);
                }
                return false;
            }

            int polls = 0;
        } killer;

        auto db = NewStore();
        WikiImportOptions options;
        options.cacheRoot = m_cache;
        options.checkpointPages = 30;
        CWikiImport import(*db, &killer, options);
        int root = -1;
        import.ImportDump(path, root);
        // _exit skips exit handlers and test teardown in the child, should the import ever return.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died from the kill, not by reaching _exit.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    auto db = NewStore();
    WikiImportOptions options;
    options.cacheRoot = m_cache;
    options.checkpointPages = 30;
    CWikiImport import(*db, nullptr, options);
    int root = -1;
    ASSERT_TRUE(import.ImportDump(path, root)) << import.ErrorMessage().toStdString();
    // 180 is six checkpoints of 30 pages, so the resumed run starts at a checkpoint boundary
    // rather than at the page where the child died.
    EXPECT_EQ(import.ResumedAfterPage(), 180);
    EXPECT_EQ(Dump(*db), expected);
}

TEST_F(WikiImportTest, APackedDumpGivesTheSameAsThePlainOne)
{
    for (const QString& source : {OwnDump("dewiki.xml"), SharedDump("tinywiki-latest-pages-articles.xml")}) {
        SCOPED_TRACE(source.toStdString());
        auto plain = NewStore();
        int root = -1;
        ASSERT_TRUE(Import(*plain, source, root));
        const QString packed = PathOf("dump.xml.bz2");
        // The packed file gets a .bz2 name and two streams, like real multistream dumps.
        ASSERT_TRUE(Write(packed, Bzip2TwoStreams(Read(source))));
        // IsWikiDump has to recognise the dump through the compression.
        EXPECT_TRUE(CWikiImport::IsWikiDump(packed));
        auto db = NewStore();
        QString error;
        ASSERT_TRUE(Import(*db, packed, root, nullptr, QString(), &error)) << error.toStdString();
        EXPECT_EQ(Dump(*db), Dump(*plain));
    }
}

TEST_F(WikiImportTest, TheRootElementTellsADump)
{
    const QString classification = PathOf("classification.xml");
    // An XML declaration and a comment come before a root element that is no dump; in the next
    // file a namespace prefix on the root must still count as a dump.
    ASSERT_TRUE(Write(classification, "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<staticIpc/>"));
    const QString namespaced = PathOf("namespaced.xml");
    ASSERT_TRUE(Write(namespaced, "<mw:mediawiki xmlns:mw=\"http://www.mediawiki.org/xml/export-0.10/\"/>"));

    const struct
    {
        QString path;
        bool dump;
    } kCases[] = {
        {OwnDump("dewiki.xml"), true}, {SharedDump("mwxml-dump.xml"), true}, {namespaced, true},
        {classification, false},       {PathOf("missing.xml"), false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path.toStdString());
        // A missing file is reported as no dump rather than as an error.
        EXPECT_EQ(CWikiImport::IsWikiDump(c.path), c.dump);
    }
}

TEST_F(WikiImportTest, WorkingFoldersArePrivateAndRefusedWhenNot)
{
    auto db = NewStore();
    int root = -1;
    ASSERT_TRUE(Import(*db, OwnDump("dewiki.xml"), root));
    const QString base = m_cache + u"/wikiimport"_s;

    struct stat st
    {
    };

    // lstat examines a symlink itself rather than what it points to.
    ASSERT_EQ(lstat(QFile::encodeName(base).constData(), &st), 0);
    // Only the owner may read, write or enter the base folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Each dump gets its own folder inside the base, named by Identity of the dump's path.
    const QString folder = base + u'/' + CWikiWorkFolder::Identity(OwnDump("dewiki.xml"));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).filter(u".db"_s).isEmpty())
        << "a finished import leaves no stores behind";

    // A folder that others may enter, and a link planted where the folder belongs.
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QString error;
    // With mode 0755 the folder is open to others, and the import refuses it.
    EXPECT_FALSE(Import(*db, OwnDump("dewiki.xml"), root, nullptr, QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The folder is replaced by a symlink to the test's temporary folder, which the import must
    // also refuse, naming the folder in the error.
    ASSERT_TRUE(QFile::link(m_dir.path(), folder));
    EXPECT_FALSE(Import(*db, OwnDump("dewiki.xml"), root, nullptr, QString(), &error));
    EXPECT_TRUE(error.contains(folder));
    // Both refused imports added nothing to the five items of the first import.
    EXPECT_EQ(db->CountRows("Items"), 5);
}

TEST_F(WikiImportTest, StoresLeftByAnotherDumpNeverMixIntoTheNext)
{
    auto first = NewStore();
    CStoppingProgress stopping;
    // Stopping at the 8th poll leaves the tinywiki run's working stores in m_cache.
    stopping.pollLimit = 8;
    int root = -1;
    ASSERT_FALSE(Import(*first, SharedDump("tinywiki-latest-pages-articles.xml"), root, &stopping));
    auto clean = NewStore();
    WikiImportOptions options;
    // The reference run uses its own cache, so nothing from the stopped run can reach it.
    options.cacheRoot = m_dir.filePath(u"other-cache"_s);
    CWikiImport import(*clean, nullptr, options);
    ASSERT_TRUE(import.ImportDump(OwnDump("dewiki.xml"), root));
    auto db = NewStore();
    // This run shares m_cache with the stopped tinywiki run and must still match the reference.
    ASSERT_TRUE(Import(*db, OwnDump("dewiki.xml"), root));
    EXPECT_EQ(Dump(*db), Dump(*clean));
}

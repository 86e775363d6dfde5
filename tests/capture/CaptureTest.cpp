/*
 * Runs web capture against the local fixture site and writes into an in-memory knowledge base. It
 * checks that a site map becomes a tree of items with parent-to-child relations, and that records
 * keep their text, address and a time property. It also checks that the item link follows the
 * direct-link setting, that a cancelled crawl writes nothing, and that an address list archives
 * only the listed pages. CAbortAfter is the progress sink and decides when the capture is told to
 * stop, and CaptureTest opens a fresh database for each test and builds the crawl limits. The last
 * test wraps a whole crawl in one undo bracket of a document and then undoes it.
 */
#include "FixtureSite.h"
#include "common/IProgress.h"
#include "common/StringIds.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "import/capture/CWebCapture.h"
#include "store/CKnowledgeDB.h"
#include "text/CDocMan.h"

#include <json/value.h>

#include <gtest/gtest.h>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// Progress sink that counts down on every abort check. With calls = 0 the first AbortRequested
// already answers true, and with 1000000 a capture never reaches the limit. It also keeps the
// highest position and the last text reported.
class CAbortAfter : public IProgress
{
public:
    explicit CAbortAfter(int calls)
        : m_calls(calls)
    {
    }

    void BeginProgress(const QString&, qint64) override {}

    void SetProgress(qint64 position) override { maxPosition = std::max(maxPosition, position); }

    void SetProgressText(const QString& text) override { lastText = text; }

    void EndProgress() override {}

    // The decrement comes before the test, so calls = 2 answers false, false, then true on the
    // third check.
    bool AbortRequested() override { return --m_calls < 0; }

    qint64 maxPosition = 0;
    QString lastText;

private:
    int m_calls;
};

class CaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db.SetLoginName(u"anna"_s);
        // The ":memory:" database lives only as long as db, so each test starts with an empty one.
        ASSERT_TRUE(db.Open(u":memory:"_s, true));
    }

    // The start page is tree page 0, and waitMs 0 means the crawl never pauses between requests.
    CrawlOptions Crawl(int pages, int levels, int urls)
    {
        CrawlOptions options;
        options.startAddresses = {site.Url(u"/tree/0.html"_s)};
        options.maxPages = pages;
        options.maxLevels = levels;
        options.maxUrls = urls;
        options.waitMs = 0;
        return options;
    }

    // The one relation that ends at each item, by the item's address.
    std::map<QString, RelationOfItem> Incoming(const CaptureResult& result)
    {
        std::map<QString, RelationOfItem> incoming;
        // Walks item ids from firstItem to firstItem + items − 1, so it relies on one capture's
        // items having consecutive ids. A relation whose idTo is the item is an incoming one, and
        // a second one for the same address fails the test.
        for (int item = result.firstItem; item < result.firstItem + result.items; ++item) {
            QString uri;
            EXPECT_TRUE(db.GetItem(item, nullptr, nullptr, nullptr, nullptr, &uri));
            for (const RelationOfItem& relation : db.GetRelationsOfItem(item)) {
                if (relation.idTo == item) {
                    EXPECT_EQ(incoming.count(uri), 0U) << "one parent only: " << uri.toStdString();
                    incoming[uri] = relation;
                }
            }
        }
        return incoming;
    }

    CFixtureSite site{40, 3};
    CKnowledgeDB db;
};

TEST_F(CaptureTest, SiteMapIsATreeNamedByLinkTexts)
{
    CDocMan index;
    CAbortAfter progress(1000000);
    // The crawl takes 30 pages, 3 levels and 3 links per page on a tree with fanout 3. Level 1 is
    // page 0, level 2 is pages 1 to 3 and level 3 is pages 4 to 12, which gives 13 records and
    // items and 12 relations.
    const CaptureResult result =
        CWebCapture::CaptureWebSite(db, index, Crawl(30, 3, 3), CaptureSettings{}, &progress);
    ASSERT_FALSE(result.cancelled);
    EXPECT_EQ(result.records, 13);
    EXPECT_EQ(result.items, 13);
    EXPECT_EQ(result.relations, 12);
    // The highest position reported to the progress sink must be 100.
    EXPECT_EQ(progress.maxPosition, 100);

    QString name, description, link, uri;
    ASSERT_TRUE(db.GetItem(result.firstItem, nullptr, &name, &description, &link, &uri));
    EXPECT_EQ(uri, site.Url(u"/tree/0.html"_s));
    // With default settings the item's link is the address followed by "§if", the same result that
    // direct-link choice 1 gives below.
    EXPECT_EQ(link, site.Url(u"/tree/0.html"_s) + u"§if"_s);
    // No link leads to the root, so its name comes from the page title.
    EXPECT_EQ(name, u"Seite 0"_s);
    EXPECT_FALSE(description.isEmpty());

    const auto incoming = Incoming(result);
    EXPECT_EQ(incoming.size(), 12U) << "every page but the root has one parent";
    EXPECT_EQ(incoming.count(site.Url(u"/tree/0.html"_s)), 0U);
    for (int k = 1; k <= 12; ++k) {
        const QString address = site.Url(u"/tree/%1.html"_s.arg(k));
        ASSERT_EQ(incoming.count(address), 1U) << k;
        EXPECT_EQ(incoming.at(address).name, u"Seite %1"_s.arg(k));
        QString parentUri;
        db.GetItem(incoming.at(address).idFrom, nullptr, nullptr, nullptr, nullptr, &parentUri);
        // Page k is linked from page (k − 1) / 3, as TreePage builds it; for example, k = 7 has
        // parent 2, whose children are 7, 8 and 9.
        EXPECT_EQ(parentUri, site.Url(u"/tree/%1.html"_s.arg((k - 1) / 3)));
    }
}

TEST_F(CaptureTest, RecordsCarryTextAddressAndTime)
{
    CDocMan index;
    CaptureSettings settings;
    settings.createItems = false;
    // Without items only the repository record is written, so items is 0 and firstItem is −1.
    const CaptureResult result = CWebCapture::CaptureWebSite(db, index, Crawl(1, 1, 0), settings, nullptr);
    ASSERT_EQ(result.records, 1);
    EXPECT_EQ(result.items, 0);
    EXPECT_EQ(result.firstItem, -1);
    QString content, mimeType;
    ASSERT_TRUE(db.GetRepositoryRecord(result.firstRecord, nullptr, nullptr, nullptr, &mimeType, nullptr,
                                       nullptr, nullptr, &content));
    EXPECT_EQ(mimeType, u"text/html"_s);
    EXPECT_TRUE(content.contains(u"beschreibt das Thema Nummer 0"_s));
    EXPECT_FALSE(content.contains(u"<TITLE>"_s));
    Json::Value properties;
    ASSERT_TRUE(db.GetRepositoryProperties(result.firstRecord, properties));
    EXPECT_EQ(properties["url"].asString(), site.Url(u"/tree/0.html"_s).toStdString());
    // Only a lower bound on the "lm" property is checked.
    EXPECT_GT(properties["lm"].asDouble(), 46000.0);
}

TEST_F(CaptureTest, DirectLinkChoices)
{
    // Direct link 0 leaves the item's link empty, 1 appends "§if" to the address, and 2 stores the
    // bare address.
    const struct
    {
        int directLink;
        QString suffix;
        bool empty;
    } kCases[] = {{0, {}, true}, {1, u"§if"_s, false}, {2, {}, false}};

    // All cases write into the same database, and each case reads back the firstItem of its own
    // run.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.directLink);
        CDocMan index;
        CaptureSettings settings;
        settings.directLink = c.directLink;
        const CaptureResult result =
            CWebCapture::CaptureWebSite(db, index, Crawl(1, 1, 0), settings, nullptr);
        QString link;
        ASSERT_TRUE(db.GetItem(result.firstItem, nullptr, nullptr, nullptr, &link));
        EXPECT_EQ(link, c.empty ? QString() : site.Url(u"/tree/0.html"_s) + c.suffix);
    }
}

TEST_F(CaptureTest, CancelDuringTheCrawlWritesNothing)
{
    CDocMan index;
    // The capture aborts at its first check while tree pages take 100 ms to answer, and afterwards
    // neither items nor records may remain.
    CAbortAfter progress(0);
    site.SetTreeDelayMs(100);
    const CaptureResult result =
        CWebCapture::CaptureWebSite(db, index, Crawl(30, 3, 3), CaptureSettings{}, &progress);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(db.CountRows("Items"), 0);
    EXPECT_EQ(db.CountRows("Repository"), 0);
}

TEST_F(CaptureTest, AddressListsArchiveEachPageOnly)
{
    CDocMan index;
    CrawlOptions limits;
    limits.waitMs = 0;
    // Of these five entries only the two tree pages count; the blank entry, the local file address
    // and the image yield no record.
    const QStringList addresses{site.Url(u"/tree/1.html"_s), u"  "_s, u"file:///etc/passwd"_s,
                                site.Url(u"/image.png"_s), site.Url(u"/tree/2.html"_s)};
    const CaptureResult result =
        CWebCapture::CaptureAddressList(db, index, addresses, limits, CaptureSettings{}, nullptr);
    EXPECT_EQ(result.records, 2);
    EXPECT_EQ(result.items, 2);
    EXPECT_EQ(result.relations, 0);
    // Page 4 is a child of page 1, so any request for it would mean a link was followed.
    EXPECT_EQ(site.Requests("/tree/4.html"), 0) << "no links followed";
}

TEST(CaptureSentences, CountedAsTheIndexCountsThem)
{
    // "Kurz." is not counted while both five-word sentences are, which gives 2.
    EXPECT_EQ(CWebCapture::CountSentences(u"Dies ist ein langer Satz. Kurz. Noch ein Satz mit Worten!"_s), 2);
    EXPECT_EQ(CWebCapture::CountSentences(u"Eins zwei drei vier fünf."_s), 1);
    // The same number of words ending in "z.B." yields no sentence at all.
    EXPECT_EQ(CWebCapture::CountSentences(u"Eins zwei drei vier z.B."_s), 0);
}

} // namespace

namespace {

TEST(CaptureUndo, OneRunIsOneUndoStep)
{
    // The crawl below sets no limits, and the test expects every one of the 13 pages to be
    // captured.
    CFixtureSite site{13, 3};
    CTrvDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    CrawlOptions crawl;
    crawl.startAddresses = {site.Url(u"/tree/0.html"_s)};
    crawl.waitMs = 0;
    CaptureResult result;
    {
        // The bracket opens one undo step for a site map, and Commit inside the scope records the
        // whole crawl as that single step before the bracket is destroyed.
        CUndoBracket step(doc, IDS_UNDO_SITEMAP_CREATED);
        ASSERT_TRUE(step.CanWrite());
        CDocMan index;
        result = CWebCapture::CaptureWebSite(*doc.Store(), index, crawl, CaptureSettings{}, nullptr);
        ASSERT_TRUE(step.Commit());
    }
    EXPECT_EQ(result.items, 13);
    EXPECT_EQ(doc.Store()->CountRows("Items"), 13);
    // Undoing that one step must clear items, relations and attachments alike.
    EXPECT_EQ(doc.UndoSteps(1), 1);
    EXPECT_EQ(doc.Store()->CountRows("Items"), 0);
    EXPECT_EQ(doc.Store()->CountRows("Relations"), 0);
    EXPECT_EQ(doc.Store()->CountRows("ItemAttachments"), 0);
}

} // namespace

/*
 * Captures a crawled site into the store in phases: the crawl, then indexing of each finished
 * page's best document together with the first link text that points to it, then word summaries
 * and correlation across the whole index, then a record per indexed page (and, with createItems,
 * an item with that record attached), and finally the site map between items. Progress runs 0–40
 * for the crawl, 45–55 for the index and 55–100 for writing. CRecordWriter::Write fills the
 * page-to-item table that BuildSiteMap reads, so the site map must come after Write. A cancel
 * returns at once and keeps whatever was already written.
 */
#include "import/capture/CWebCapture.h"

#include "common/IProgress.h"
#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"
#include "store/OleDate.h"
#include "text/CDocMan.h"

#include <QDateTime>
#include <QHash>

#include <json/value.h>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace {

struct IndexedText
{
    QString title;
    QString body;
};

// Picks the document with the most sentences. Starting at -1 lets the first document win even with
// zero sentences; a page without documents yields an empty title and body.
IndexedText BestText(const CrawledPage& page)
{
    IndexedText best;
    int bestSentences = -1;
    for (const CrawledPage::Document& document : page.documents) {
        const int sentences = CWebCapture::CountSentences(document.text);
        if (sentences > bestSentences) {
            bestSentences = sentences;
            best = {document.title, document.text.trimmed()};
        }
    }
    // Only the text before the first "- Wikipedia" is kept, trimmed.
    const qsizetype cut = best.title.indexOf(u"- Wikipedia"_s);
    if (cut >= 0) {
        best.title = best.title.left(cut).trimmed();
    }
    return best;
}

// The first text found for each address, pages and their links in queue order.
QHash<QString, QString> LinkTexts(const std::vector<CrawledPage>& pages)
{
    QHash<QString, QString> texts;
    for (const CrawledPage& page : pages) {
        if (page.state != CrawledPage::State::Done) {
            continue;
        }
        for (const CrawledPage::Document& document : page.documents) {
            for (const PageLink& link : document.links) {
                // Addresses are compared fully encoded here and in the callers' lookups, so the
                // same URL always gives the same key.
                const QString key = link.url.toString(QUrl::FullyEncoded);
                if (!link.text.isEmpty() && !texts.contains(key)) {
                    texts.insert(key, link.text);
                }
            }
        }
    }
    return texts;
}

// directLink 1 gives the address with "§if", 2 the bare address, and any other value an empty
// link.
QString ItemLink(const QUrl& url, int directLink)
{
    const QString address = url.toString();
    if (directLink == 1) {
        return address + u"§if"_s;
    }
    return directLink == 2 ? address : QString();
}

// Writes records and items page by page in queue order, then the site map.
class CRecordWriter
{
public:
    CRecordWriter(CKnowledgeDB& db, const CDocMan& index, const CaptureSettings& settings,
                  IProgress* progress, IPagePreview* preview, CaptureResult& result)
        : m_db(db)
        , m_index(index)
        , m_settings(settings)
        , m_progress(progress)
        , m_preview(preview)
        , m_result(result)
    {
    }

    // Nothing here sleeps: the renderer spaces out its own requests to the site. Pages are handed
    // to the renderer a few at a time, so that it can draw them side by side while the records of
    // the batch before are already written.
    void Write(const std::vector<CrawledPage>& pages, const std::vector<int>& documentOf,
               const std::vector<QString>& plainTexts)
    {
        // Only pages that reached the index (documentOf >= 0) get a record; the others keep item
        // -1.
        const int n = static_cast<int>(pages.size());
        m_itemOf.assign(pages.size(), -1);
        std::vector<int> order;
        for (int i = 0; i < n; ++i) {
            if (documentOf[i] >= 0) {
                order.push_back(i);
            }
        }
        // Pictures are requested only with a renderer and a previewImage other than 0. Abort is
        // checked before each batch's render, which can take long.
        const bool previews = m_preview && m_settings.previewImage != 0;
        for (size_t start = 0; start < order.size(); start += kPreviewBatch) {
            const size_t end = std::min(order.size(), start + kPreviewBatch);
            std::vector<IPagePreview::Picture> pictures;
            if (previews) {
                if (m_progress && m_progress->AbortRequested()) {
                    m_result.cancelled = true;
                    return;
                }
                std::vector<QUrl> urls;
                for (size_t k = start; k < end; ++k) {
                    urls.push_back(pages[order[k]].url);
                }
                pictures = m_preview->RenderPages(urls, m_settings.browserSize, m_settings.imageSize,
                                                  m_settings.thumbnailSize, m_settings.previewImage == 2);
            }
            // Ensures one picture per page of the batch, empty when previews are off or the
            // renderer returned fewer.
            pictures.resize(end - start);
            for (size_t k = start; k < end; ++k) {
                const int i = order[k];
                if (m_progress) {
                    // Progress counts by queue position: with n = 10 and i = 5, 55 + 45*5/10 = 77.
                    m_progress->SetProgress(55 + 45 * i / std::max(1, n));
                    if (m_progress->AbortRequested()) {
                        m_result.cancelled = true;
                        return;
                    }
                }
                // m_itemOf[i] is filled through the reference and stays -1 when no item is
                // created.
                WritePage(pages[i], documentOf[i], plainTexts[i], pictures[k - start], m_itemOf[i]);
            }
        }
    }

    void BuildSiteMap(const std::vector<CrawledPage>& pages, const QHash<QString, QString>& linkTexts)
    {
        QHash<QString, int> itemOfAddress;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (m_itemOf[i] >= 0) {
                itemOfAddress.insert(pages[i].url.toString(QUrl::FullyEncoded), m_itemOf[i]);
            }
        }
        // Holds every page already used as a source or target. A page found here is never made a
        // target again, so each page gets at most one parent, namely the first page in queue order
        // that links to it.
        std::set<int> linked;
        int counter = 0;
        for (size_t i = 0; i < pages.size(); ++i) {
            const int from = m_itemOf[i];
            if (from < 0) {
                continue;
            }
            for (const CrawledPage::Document& document : pages[i].documents) {
                for (const PageLink& link : document.links) {
                    const QString key = link.url.toString(QUrl::FullyEncoded);
                    const int to = itemOfAddress.value(key, -1);
                    // Links to unwritten pages, self-links and pages that already have a place in
                    // the tree are skipped.
                    if (to < 0 || to == from || linked.contains(to)) {
                        continue;
                    }
                    // counter gives each relation the next sequence number and grows with every
                    // attempt. The relation is named by the first link text found for the target.
                    if (m_db.InsertRelation(from, counter, to, 999999999, -1, 999999999, linkTexts.value(key),
                                            {}, {}, {}, {}, {}) >= 0) {
                        ++m_result.relations;
                    }
                    linked.insert(from);
                    linked.insert(to);
                    ++counter;
                }
            }
        }
    }

private:
    static constexpr size_t kPreviewBatch = 12;

    void WritePage(const CrawledPage& page, int document, const QString& plain,
                   const IPagePreview::Picture& picture, int& item)
    {
        const DocSummary summary = m_index.Evaluate(document);
        const int record = CWebCapture::WriteCapturedRecord(
            m_db, summary.name, summary.summary, plain, page.url,
            m_settings.previewImage == 2 ? picture.largePng : QByteArray(), picture.thumbnailPng);
        if (record >= 0) {
            ++m_result.records;
            if (!picture.thumbnailPng.isEmpty()) {
                ++m_result.previews;
            }
            if (m_result.firstRecord < 0) {
                m_result.firstRecord = record;
            }
        }
        // Without createItems only the record is written, and the page takes no part in the site
        // map.
        if (!m_settings.createItems) {
            return;
        }
        item = m_db.InsertItem(-1, summary.name, summary.summary, ItemLink(page.url, m_settings.directLink),
                               page.url.toString(), {});
        if (item < 0) {
            return;
        }
        ++m_result.items;
        if (m_result.firstItem < 0) {
            m_result.firstItem = item;
        }
        // The record is attached only when both item and record exist. The sequence number runs on
        // across all pages of the capture.
        if (record >= 0) {
            m_db.InsertItemAttachment(item, record, m_attachmentSequence++, {}, {});
        }
    }

    CKnowledgeDB& m_db;
    const CDocMan& m_index;
    const CaptureSettings& m_settings;
    IProgress* m_progress;
    IPagePreview* m_preview;
    CaptureResult& m_result;
    std::vector<int> m_itemOf;
    int m_attachmentSequence = 0;
};

} // namespace

int CWebCapture::CountSentences(QStringView text)
{
    int sentences = 0;
    int words = 0;
    int letters = 0;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            if (letters == 0) {
                ++words;
            }
            ++letters;
            continue;
        }
        const bool end = c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u';';
        if (end && letters > 3) {
            if (words > 3) {
                ++sentences;
            }
            words = 0;
        }
        letters = 0;
    }
    return sentences;
}

int CWebCapture::WriteCapturedRecord(CKnowledgeDB& db, const QString& name, const QString& description,
                                     const QString& text, const QUrl& url, const QByteArray& largePng,
                                     const QByteArray& thumbnailPng)
{
    Json::Value properties(Json::objectValue);
    properties["url"] = url.toString().toStdString();
    properties["lm"] = CurrentOleDate();
    return db.InsertRepositoryRecord({}, u"htm"_s, u"text/html"_s, name, description, text, largePng,
                                     thumbnailPng, {}, WriteStyledJson(properties));
}

CaptureResult CWebCapture::CaptureWebSite(CKnowledgeDB& db, CDocMan& index, const CrawlOptions& crawl,
                                          const CaptureSettings& settings, IProgress* progress,
                                          IPagePreview* preview)
{
    CaptureResult result;
    CCrawler crawler(crawl);
    if (!crawler.Run(progress, 0, 40)) {
        result.cancelled = true;
        return result;
    }
    const std::vector<CrawledPage>& pages = crawler.Pages();
    const QHash<QString, QString> linkTexts = LinkTexts(pages);

    // Index every page first: the relevant words of one page are weighed against all the others.
    std::vector<int> documentOf(pages.size(), -1);
    std::vector<QString> plainTexts(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].state != CrawledPage::State::Done) {
            continue;
        }
        const IndexedText text = BestText(pages[i]);
        // A page with neither title nor body keeps documentOf -1 and so gets no record.
        if (text.body.isEmpty() && text.title.isEmpty()) {
            continue;
        }
        const QString address = pages[i].url.toString();
        const QString linkText = linkTexts.value(pages[i].url.toString(QUrl::FullyEncoded));
        QString tagged;
        QString plain;
        // The link text goes into the index tagged as relevant words; the stored plain text
        // carries it untagged on its first line.
        if (!linkText.isEmpty()) {
            tagged += u"<RELEVANTWORDSAUTO>"_s + linkText + u"</RELEVANTWORDSAUTO>\r\n"_s;
            plain += linkText + u"\r\n"_s;
        }
        tagged += u"<TITLE>"_s + text.title + u"</TITLE>\r\n<URL>"_s + address + u"</URL>\r\n"_s + text.body;
        plain += text.title + u"\r\n"_s + address + u"\r\n"_s + text.body;
        documentOf[i] = index.AddDocument(tagged, address, address);
        plainTexts[i] = std::move(plain);
    }
    // Both passes need every page in the index before they run.
    if (!index.SummariseWords(progress, 45, 50) || !index.Correlate(progress, 50, 55)) {
        result.cancelled = true;
        return result;
    }
    CRecordWriter writer(db, index, settings, progress, preview, result);
    writer.Write(pages, documentOf, plainTexts);
    // The site map needs the items, so it runs only with createItems and after a Write that was
    // not cancelled.
    if (!result.cancelled && settings.createItems) {
        writer.BuildSiteMap(pages, linkTexts);
    }
    if (progress) {
        progress->SetProgress(100);
    }
    return result;
}

CaptureResult CWebCapture::CaptureAddressList(CKnowledgeDB& db, CDocMan& index, const QStringList& addresses,
                                              const CrawlOptions& limits, const CaptureSettings& settings,
                                              IProgress* progress, IPagePreview* preview)
{
    CrawlOptions crawl = limits;
    crawl.startAddresses.clear();
    // Blank entries are dropped, and the others are trimmed.
    for (const QString& address : addresses) {
        if (!address.trimmed().isEmpty()) {
            crawl.startAddresses << address.trimmed();
        }
    }
    // At least one page even when no address remains, with no links followed beyond the start
    // addresses.
    crawl.maxPages = std::max(1, static_cast<int>(crawl.startAddresses.size()));
    crawl.maxLevels = 1;
    crawl.maxUrls = 0;
    return CaptureWebSite(db, index, crawl, settings, progress, preview);
}

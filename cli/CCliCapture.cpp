/*
 * Runs the capture command. It parses the start addresses and crawl limits, can set up a page
 * preview, opens or creates the knowledge base, runs one web capture inside an undo bracket, and
 * then saves. A small notifier sends database access failures to the error stream. Exit code 2
 * means bad arguments or numbers, 1 means a failure or a capture that stored no records, and 0
 * means success. The root item is printed only after a successful save.
 */
#include "cli/CCliCommands.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "import/capture/CWebCapture.h"
#if defined(TRELVANE_CLI_PREVIEWS)
#include "import/capture/preview/CWebPagePreview.h"
#endif
#include "store/CKnowledgeDB.h"
#include "store/IAccessNotifier.h"
#include "text/CDocMan.h"

#include <QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Reports database access failures of the capture's document on the error stream; it holds only a
// reference, so the stream must outlive it.
class CCaptureAccessNotifier : public IAccessNotifier
{
public:
    explicit CCaptureAccessNotifier(QTextStream& err)
        : m_err(err)
    {
    }

    // The failure code is ignored; every failure prints the same message.
    void OnDatabaseNotAccessible(int) override { m_err << LoadString(IDS_DB_NOT_ACCESSIBLE) << Qt::endl; }

private:
    QTextStream& m_err;
};

} // namespace

// capture FILE.kdb URL [--pages N] [--levels N] [--urls N] [--no-robots] [--previews]: one site map run as
// one undo step, with the defaults of the program's settings; prints the root item. Previews are drawn only
// when asked: they need the browser, which main() then starts without a display.
int CCliCommands::Capture(const QStringList& args)
{
    if (args.size() < 2) {
        return Usage();
    }
    CrawlOptions crawl;
    // Several start addresses travel in the single URL argument, separated by tabs; empty pieces
    // from doubled tabs are dropped.
    crawl.startAddresses = args[1].split(u'\t', Qt::SkipEmptyParts);
    bool previews = false;
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (args[i] == u"--no-robots"_s) {
            crawl.robots = false;
            continue;
        }
        if (args[i] == u"--previews"_s) {
            previews = true;
            continue;
        }
        // Picks the field a numeric option writes to; any other argument, or a numeric option
        // given as the last argument, ends in Usage.
        int* target = args[i] == u"--pages"_s    ? &crawl.maxPages
                      : args[i] == u"--levels"_s ? &crawl.maxLevels
                      : args[i] == u"--urls"_s   ? &crawl.maxUrls
                                                 : nullptr;
        if (!target || i + 1 >= args.size()) {
            return Usage();
        }
        bool ok = false;
        *target = args[++i].toInt(&ok);
        // Page and level limits must be at least 1, while the URL limit may be 0: "--urls 0" is
        // kept, but "--pages 0" prints the bad-number message and returns 2.
        if (!ok || *target < (target == &crawl.maxUrls ? 0 : 1)) {
            m_err << LoadString(IDS_CLI_BAD_NUMBER).arg(args[i]) << Qt::endl;
            return 2;
        }
    }
    CaptureSettings settings;
    // The default preview image setting is kept only when previews were asked for; otherwise it is
    // set to 0.
    settings.previewImage = previews ? CaptureSettings{}.previewImage : 0;
    std::unique_ptr<IPagePreview> preview;
    if (previews) {
#if defined(TRELVANE_CLI_PREVIEWS)
        CWebPagePreview::Options options;
        options.startAddresses = crawl.startAddresses;
        // Deadline and wait come from the clamped crawl options, the same ones the capture itself
        // is given.
        options.deadlineMs = crawl.Clamped().timeoutMs;
        options.waitMs = crawl.Clamped().waitMs;
        preview = std::make_unique<CWebPagePreview>(std::move(options));
#else
        m_err << LoadString(IDS_CAPTURE_NO_PREVIEWS) << Qt::endl;
        return 1;
#endif
    }
    CCaptureAccessNotifier notifier(m_err);
    CTrvDoc doc;
    if (QFileInfo::exists(args[0])) {
        if (!OpenDocument(doc, notifier, args[0])) {
            return 1;
        }
    } else {
        doc.SetAccessNotifier(&notifier);
        if (!doc.OnNewDocument()) {
            m_err << LoadString(IDS_CLI_CANNOT_CREATE).arg(args[0], QString()) << Qt::endl;
            return 1;
        }
    }
    CaptureResult result;
    {
        // The whole capture, including the relation merge, lands in one undo step; returning
        // before Commit leaves that step uncommitted.
        CUndoBracket step(doc, IDS_UNDO_SITEMAP_CREATED);
        if (!step.CanWrite()) {
            return 1;
        }
        CDocMan index;
        result = CWebCapture::CaptureWebSite(*doc.Store(), index, crawl.Clamped(), settings, nullptr,
                                             preview.get());
        // A negative first item means the capture made no root, so nothing is merged and the
        // document is not marked modified.
        if (result.firstItem >= 0) {
            doc.Store()->MergeOppositeRelations(result.firstItem);
            doc.SetModifiedFlag();
        }
        if (!step.Commit()) {
            return 1;
        }
    }
    m_err << LoadString(IDS_CAPTURE_SUMMARY).arg(result.records).arg(result.items).arg(result.relations)
          << Qt::endl;
    if (previews) {
        m_err << LoadString(IDS_CAPTURE_PREVIEWS_DRAWN).arg(result.previews) << Qt::endl;
    }
    if (result.records == 0) {
        m_err << LoadString(IDS_CAPTURE_NOTHING).arg(args[1]) << Qt::endl;
    }
    // The document is saved even when nothing was captured, and the exit code is still 1 in that
    // case.
    if (!SaveDocument(doc, args[0])) {
        return 1;
    }
    m_out << result.firstItem << Qt::endl;
    return result.records > 0 ? 0 : 1;
}

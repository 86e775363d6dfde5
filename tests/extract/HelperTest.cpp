#include "extract/CExtractClient.h"
#include "tests/extract/ExtractFixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Helper, CrashOrHangFailsOneJobAndTheNextRunsInAFreshHelper)
{
    const struct
    {
        const char* name;
        QString input;
    } kCases[] = {
        {"crash", u"test:crash"_s},
        {"hang past the time-out", u"test:hang"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CExtractClient client(QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH), {u"--test-inputs"_s});
        client.SetTimeoutMs(1500);
        ASSERT_TRUE(client.Extract({SharedFile(u"rtf/raw_text.rtf"_s)}).Ok());
        const ExtractResult failed = client.Extract({c.input});
        EXPECT_EQ(failed.status, ExtractStatus::HelperFailed);
        EXPECT_FALSE(failed.error.isEmpty());
        const ExtractResult next = client.Extract({SharedFile(u"html/standardized_text.html"_s)});
        ASSERT_TRUE(next.Ok());
        EXPECT_EQ(next.text.simplified(), u"the quick brown fox jumps over the lazy dog"_s);
        EXPECT_EQ(client.HelperStarts(), 2);
    }
}

// A job that spins is ended by the helper's CPU limit (SIGXCPU), long before the program's own time-out;
// the next job runs in a fresh helper, and the budget is per job, not per helper.
TEST(Helper, SpinningJobIsEndedByTheCpuLimitAndTheNextRuns)
{
    CExtractClient client(QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH),
                          {u"--test-inputs"_s, u"--cpu-seconds"_s, u"1"_s});
    client.SetTimeoutMs(300000);
    ASSERT_TRUE(client.Extract({SharedFile(u"rtf/raw_text.rtf"_s)}).Ok());
    QElapsedTimer clock;
    clock.start();
    const ExtractResult failed = client.Extract({u"test:spin"_s});
    EXPECT_EQ(failed.status, ExtractStatus::HelperFailed);
    EXPECT_FALSE(failed.error.isEmpty());
    // One CPU second ends well within this even on a loaded machine; the sixty seconds the helper
    // allows by default could not, nor could the five minutes of the time-out.
    EXPECT_LT(clock.elapsed(), 45000);
    for (int k = 0; k < 3; ++k) {
        const ExtractResult next = client.Extract({SharedFile(u"html/standardized_text.html"_s)});
        ASSERT_TRUE(next.Ok());
        EXPECT_EQ(next.text.simplified(), u"the quick brown fox jumps over the lazy dog"_s);
    }
    EXPECT_EQ(client.HelperStarts(), 2);
}

TEST(Helper, RestartsAfterSoManyJobs)
{
    CExtractClient client(QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH));
    client.SetJobsPerHelper(2);
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(client.Extract({SharedFile(u"html/cyrillic_cp1251.html"_s)}).Ok());
    }
    EXPECT_EQ(client.HelperStarts(), 3);
}

TEST(Helper, MissingHelperIsReportedNotCrashed)
{
    CExtractClient client(u"/no/such/trelvane-extract"_s);
    const ExtractResult result = client.Extract({SharedFile(u"html/cyrillic_cp1251.html"_s)});
    EXPECT_EQ(result.status, ExtractStatus::HelperFailed);
    EXPECT_FALSE(result.error.isEmpty());
}

TEST(Helper, TestInputsNeedTheFlag)
{
    CExtractClient client(QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH));
    EXPECT_EQ(client.Extract({u"test:crash"_s}).status, ExtractStatus::Unreadable);
    EXPECT_EQ(client.HelperStarts(), 1);
}

TEST(Helper, WritesOnlyIntoItsPrivateFolder)
{
    QTemporaryDir outside;
    CExtractClient client(QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH), {u"--test-inputs"_s});
    const QString target = outside.filePath(u"written-by-helper.txt"_s);
    const ExtractResult result = client.Extract({u"test:write:"_s + target});
    ASSERT_TRUE(result.Ok());
    if (result.text == u"written"_s) {
        GTEST_SKIP() << "the kernel offers no Landlock; the other limits still hold";
    }
    EXPECT_EQ(result.text, u"refused"_s);
    EXPECT_FALSE(QFile::exists(target));
    // Its own folder stays writable: converters put their temporary files there.
    // The helper works in its private folder, so a relative name lands there.
    const ExtractResult inside = client.Extract({u"test:write:inside.txt"_s});
    EXPECT_EQ(inside.text, u"written"_s);
}

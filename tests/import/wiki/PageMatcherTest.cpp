// The sorted passes of the matching give every page the same best matches and shared sentences
// as scoring each pair directly, whatever the size of their buffer: also when a pass has to end
// early, and when one page shares sentences with more pages than the buffer holds.
#include "import/wiki/CPageMatcher.h"

#include <QTemporaryDir>

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// With links set, id is a page and pages are the pages it links to. Without it, id is a sentence
// and pages are the distinct pages that sentence names.
struct Record
{
    bool links;
    std::uint32_t id;
    std::vector<std::uint32_t> pages;
};

using Result = std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>>;

// kMatches is the number of best matches kept per page, and kShared is the largest number of
// shared sentence ids kept per match.
constexpr int kMatches = 8;
constexpr int kShared = 15;

// Pages 1 to 200; page 7 is named by one sentence in three, as a country or a year would be.
std::vector<Record> Records()
{
    // The fixed seed makes every run build the same 1500 records, so a failure can be reproduced.
    std::mt19937 random(19);
    std::vector<Record> records;
    std::uint32_t sentence = 1;
    for (int i = 0; i < 1500; ++i) {
        const std::uint32_t own = 1 + random() % 200;
        // Every fifth record is a link record from a random page to 1 to 6 random targets. The
        // targets can repeat, and each repeat adds to the score again.
        if (i % 5 == 4) {
            Record links{true, own, {}};
            for (std::uint32_t n = random() % 6 + 1; n > 0; --n) {
                links.pages.push_back(1 + random() % 200);
            }
            records.push_back(links);
            continue;
        }
        // The set removes repeats, so a sentence names its own page plus up to four others, each
        // at most once.
        std::set<std::uint32_t> pages{own};
        for (std::uint32_t n = random() % 4 + 1; n > 0; --n) {
            pages.insert(1 + random() % 200);
        }
        if (i % 3 == 0) {
            pages.insert(7);
        }
        records.push_back({false, sentence, {pages.begin(), pages.end()}});
        // Sentence ids strictly increase, with gaps of 1 to 3, so the listed shared ids are in
        // ascending order.
        sentence += 1 + random() % 3;
    }
    return records;
}

// This is the reference result. Each link adds 1 to the score of both directions of its pair, and
// each sentence adds 2 to every ordered pair of its pages and records its id as shared. For
// example, a sentence naming {3, 7} adds 2 to both (3,7) and (7,3).
Result Direct(const std::vector<Record>& records)
{
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> scores;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::set<std::uint32_t>> shared;
    for (const Record& r : records) {
        for (const std::uint32_t page : r.pages) {
            if (r.links) {
                ++scores[{r.id, page}];
                ++scores[{page, r.id}];
                continue;
            }
            for (const std::uint32_t other : r.pages) {
                if (other != page) {
                    scores[{page, other}] += 2;
                    shared[{page, other}].insert(r.id);
                }
            }
        }
    }
    std::map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint32_t>>> byPage;
    for (const auto& [pair, score] : scores) {
        byPage[pair.first].emplace_back(score, pair.second);
    }
    Result result;
    for (auto& [page, candidates] : byPage) {
        std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            // Candidates are ordered by higher score first, with ties going to the lower page
            // number. The matcher must reproduce exactly this order.
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        candidates.resize(std::min<std::size_t>(candidates.size(), kMatches));
        for (const auto& [score, other] : candidates) {
            const std::set<std::uint32_t>& s = shared[{page, other}];
            std::vector<std::uint32_t> listed(s.begin(), s.end());
            // The set yields ascending ids, so the kShared lowest sentence ids are kept.
            listed.resize(std::min<std::size_t>(listed.size(), kShared));
            result[page].emplace_back(other, listed);
        }
    }
    return result;
}

} // namespace

TEST(PageMatcher, PassesOfAnyBufferSizeGiveWhatScoringEachPairGives)
{
    const std::vector<Record> records = Records();
    const Result expected = Direct(records);
    // This check guarantees that page 7's top match shares at least one sentence, so the
    // comparison also covers the lists of shared ids.
    ASSERT_GT(expected.at(7).front().second.size(), 0U);
    QTemporaryDir dir;
    for (const std::size_t buffer :
         {std::size_t{16}, std::size_t{100}, std::size_t{2000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(buffer);
        CPageMatcher matcher(dir.filePath(u"pairs.bin"_s), kMatches, kShared, buffer);
        for (const Record& r : records) {
            if (r.links) {
                matcher.AddLinks(r.id, r.pages);
            } else {
                matcher.AddSentence(r.id, r.pages);
            }
        }
        matcher.FinishWriting();
        Result got;
        int passes = 0;
        std::uint32_t last = 0;
        // Pass returns the first page of the next pass, and the loop ends at kEnd. The pages it
        // reports must keep rising across passes, which the check on last enforces.
        for (std::uint32_t first = 0; first != CPageMatcher::kEnd; ++passes) {
            first = matcher.Pass(
                first,
                [&](std::uint32_t page, const std::vector<CPageMatcher::Match>& matches) {
                    EXPECT_GT(page, last);
                    last = page;
                    for (const CPageMatcher::Match& m : matches) {
                        got[page].emplace_back(m.other, m.shared);
                    }
                },
                [] {});
        }
        EXPECT_EQ(got, expected);
        // Only the largest buffer holds all the pairs of this data. The three smaller ones must
        // split the work into several passes and still give the same result.
        EXPECT_EQ(passes > 1, buffer < 20000U) << passes;
        matcher.Remove();
        // Remove deletes the pairs file, so the next buffer size starts from nothing.
        EXPECT_FALSE(QFile::exists(dir.filePath(u"pairs.bin"_s)));
    }
}

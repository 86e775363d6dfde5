#include "import/wiki/CPageMatcher.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/wiki/CDumpSource.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// A record of the file is a header word, a number and a list of pages: a sentence with the pages
// it names, or a page with some of the pages it links to.
constexpr std::uint32_t kLinkRecord = 0x80000000U;
// A page with more links is written as several records; they add up the same.
constexpr std::size_t kMaxLinksPerRecord = 4096;
constexpr std::size_t kWriteWords = std::size_t{1} << 18;
constexpr std::size_t kReadWords = std::size_t{1} << 20;

constexpr std::uint32_t kWeightTag = 0x80000000U;
constexpr std::uint32_t kLinkTag = kWeightTag | 1U;
constexpr std::uint64_t kSentenceWeight = 2;

std::uint64_t WeightOf(std::uint32_t tag)
{
    return (tag & kWeightTag) != 0 ? tag & ~kWeightTag : kSentenceWeight;
}

} // namespace

CPageMatcher::CPageMatcher(QString path, int maxMatches, int maxShared, std::size_t bufferPairs)
    : m_path(std::move(path))
    , m_file(m_path)
    , m_maxMatches(maxMatches)
    , m_maxShared(maxShared)
    , m_bufferPairs(std::max<std::size_t>(bufferPairs, 16))
    , m_capacity(m_bufferPairs)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Fail(m_file.errorString());
    }
    m_out.reserve(kWriteWords + kMaxLinksPerRecord + 2);
}

CPageMatcher::~CPageMatcher() = default;

void CPageMatcher::Fail(const QString& reason) const
{
    throw CWikiError(LoadString(IDS_WIKI_WORK_STORE_FAILED).arg(m_path, reason));
}

void CPageMatcher::AddSentence(std::uint32_t sentence, std::span<const std::uint32_t> pages)
{
    if (pages.size() < 2) {
        return;
    }
    m_out.push_back(static_cast<std::uint32_t>(pages.size()));
    m_out.push_back(sentence);
    m_out.insert(m_out.end(), pages.begin(), pages.end());
    m_lastPage = std::max(m_lastPage, *std::max_element(pages.begin(), pages.end()));
    if (m_out.size() >= kWriteWords) {
        Flush();
    }
}

void CPageMatcher::AddLinks(std::uint32_t from, std::span<const std::uint32_t> targets)
{
    while (!targets.empty()) {
        const std::span<const std::uint32_t> part =
            targets.first(std::min(targets.size(), kMaxLinksPerRecord));
        m_out.push_back(kLinkRecord | static_cast<std::uint32_t>(part.size()));
        m_out.push_back(from);
        m_out.insert(m_out.end(), part.begin(), part.end());
        m_lastPage = std::max({m_lastPage, from, *std::max_element(part.begin(), part.end())});
        if (m_out.size() >= kWriteWords) {
            Flush();
        }
        targets = targets.subspan(part.size());
    }
}

void CPageMatcher::Flush()
{
    const auto bytes = static_cast<qint64>(m_out.size()) * qint64{sizeof(std::uint32_t)};
    if (m_file.write(reinterpret_cast<const char*>(m_out.data()), bytes) != bytes) {
        Fail(m_file.errorString());
    }
    m_out.clear();
}

void CPageMatcher::FinishWriting()
{
    Flush();
    if (!m_file.flush()) {
        Fail(m_file.errorString());
    }
    m_file.close();
    m_out = std::vector<std::uint32_t>();
}

void CPageMatcher::Remove()
{
    m_file.close();
    QFile::remove(m_path);
}

// Reads the file from its start, one record at a time, through a buffer of fixed size (larger
// only for a record that does not fit, which a sentence with thousands of links could make).
template <typename Visit> void CPageMatcher::ForEachRecord(const Visit& visit, const Poll& poll)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(file.errorString());
    }
    std::vector<std::uint32_t> buffer(kReadWords);
    std::size_t pos = 0;
    std::size_t end = 0;
    bool atEnd = false;
    const auto have = [&](std::size_t words) {
        while (end - pos < words && !atEnd) {
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(pos),
                      buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin());
            end -= pos;
            pos = 0;
            if (buffer.size() < words) {
                buffer.resize(words);
            }
            const qint64 got =
                file.read(reinterpret_cast<char*>(buffer.data() + end),
                          static_cast<qint64>(buffer.size() - end) * qint64{sizeof(std::uint32_t)});
            if (got < 0 || got % static_cast<qint64>(sizeof(std::uint32_t)) != 0) {
                Fail(file.errorString());
            }
            atEnd = got == 0;
            end += static_cast<std::size_t>(got) / sizeof(std::uint32_t);
        }
        return end - pos >= words;
    };
    std::size_t records = 0;
    while (have(1)) {
        const std::uint32_t header = buffer[pos];
        const std::size_t count = header & ~kLinkRecord;
        if (!have(2 + count)) {
            Fail(file.errorString());
        }
        visit((header & kLinkRecord) != 0, buffer[pos + 1],
              std::span<const std::uint32_t>(buffer.data() + pos + 2, count));
        pos += 2 + count;
        if (++records % 16384 == 0) {
            poll();
        }
    }
}

std::uint32_t CPageMatcher::Pass(std::uint32_t first, const Sink& sink, const Poll& poll)
{
    m_first = first;
    // The range the last pass managed, stretched or shrunk to fill the buffer to the same mark:
    // a buffer that fills up costs a selection of the pairs to keep and the reading of pairs
    // that are thrown away.
    m_cut = m_width == 0
                ? kEnd
                : static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{first} + m_width, kEnd));
    m_capacity = m_bufferPairs;
    m_pairs.clear();
    if (m_pairs.capacity() > m_capacity) {
        m_pairs = std::vector<Pair>();
    }
    m_pairs.reserve(m_capacity);
    const auto inRange = [this](std::uint32_t page) { return page >= m_first && page < m_cut; };
    ForEachRecord(
        [&](bool links, std::uint32_t id, std::span<const std::uint32_t> pages) {
            if (links) {
                for (const std::uint32_t target : pages) {
                    Add(id, target, kLinkTag);
                    Add(target, id, kLinkTag);
                }
                return;
            }
            // Every page the sentence names shares it with every other one.
            for (const std::uint32_t page : pages) {
                for (std::size_t j = 0; j < pages.size() && inRange(page); ++j) {
                    if (pages[j] != page) {
                        Add(page, pages[j], id);
                    }
                }
            }
        },
        poll);
    const std::uint64_t width = m_cut == kEnd ? 0 : m_cut - m_first;
    if (width > 0) {
        const std::uint64_t mark = m_bufferPairs * 7 / 10;
        m_width = std::max<std::uint64_t>(1, width * mark / std::max<std::uint64_t>(m_pairs.size(), 1));
    }
    Deliver(sink);
    m_pairs.clear();
    return m_cut > m_lastPage ? kEnd : m_cut;
}

void CPageMatcher::Add(std::uint32_t page, std::uint32_t other, std::uint32_t tag)
{
    if (page < m_first || page >= m_cut) {
        return;
    }
    m_pairs.push_back({page, other, tag});
    if (m_pairs.size() >= m_capacity) {
        MakeRoom();
    }
}

// The buffer is full: the range ends at the page that leaves it a quarter free, and the pairs of
// the pages after it wait for the next pass. A page that fills it alone keeps its pairs in short.
void CPageMatcher::MakeRoom()
{
    const std::size_t keep = m_capacity * 3 / 4;
    const auto middle = m_pairs.begin() + static_cast<std::ptrdiff_t>(keep);
    std::nth_element(m_pairs.begin(), middle, m_pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.page < b.page; });
    m_cut = std::min(m_cut, std::max(middle->page, m_first + 1));
    std::erase_if(m_pairs, [this](const Pair& p) { return p.page >= m_cut; });
    if (m_cut > m_first + 1) {
        return;
    }
    CompactPairs();
    // Only a page that shares something with more pages than the buffer holds gets here.
    if (m_pairs.size() >= keep) {
        m_capacity *= 2;
        m_pairs.reserve(m_capacity);
    }
}

// Each pair of pages keeps the sentences it would list and one sum of the weight of the rest.
void CPageMatcher::CompactPairs()
{
    std::sort(m_pairs.begin(), m_pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(a.page, a.other, a.tag) < std::tie(b.page, b.other, b.tag);
    });
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_pairs.size();) {
        const Pair head = m_pairs[i];
        std::uint64_t rest = 0;
        int sentences = 0;
        for (; i < m_pairs.size() && m_pairs[i].page == head.page && m_pairs[i].other == head.other; ++i) {
            if ((m_pairs[i].tag & kWeightTag) == 0 && sentences < m_maxShared) {
                m_pairs[out++] = m_pairs[i];
                ++sentences;
            } else {
                rest += WeightOf(m_pairs[i].tag);
            }
        }
        if (rest > 0) {
            m_pairs[out++] = {head.page, head.other,
                              kWeightTag | static_cast<std::uint32_t>(std::min<std::uint64_t>(rest, kMaxId))};
        }
    }
    m_pairs.resize(out);
}

// Sorted by page, other page and tag, each page's pairs lie together with each other page's
// sentences lowest first; the scores decide, and the lower page number among equal scores.
void CPageMatcher::Deliver(const Sink& sink)
{
    std::sort(m_pairs.begin(), m_pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(a.page, a.other, a.tag) < std::tie(b.page, b.other, b.tag);
    });

    struct Candidate
    {
        std::uint64_t score;
        std::uint32_t other;
        std::size_t from;
        std::size_t shared;
    };

    std::vector<Candidate> candidates;
    std::vector<Match> matches;
    for (std::size_t i = 0; i < m_pairs.size();) {
        const std::uint32_t page = m_pairs[i].page;
        candidates.clear();
        while (i < m_pairs.size() && m_pairs[i].page == page) {
            Candidate c{0, m_pairs[i].other, i, 0};
            for (; i < m_pairs.size() && m_pairs[i].page == page && m_pairs[i].other == c.other; ++i) {
                c.score += WeightOf(m_pairs[i].tag);
                if ((m_pairs[i].tag & kWeightTag) == 0 && c.shared < static_cast<std::size_t>(m_maxShared)) {
                    ++c.shared;
                }
            }
            candidates.push_back(c);
        }
        const auto best =
            static_cast<std::ptrdiff_t>(std::min(candidates.size(), static_cast<std::size_t>(m_maxMatches)));
        std::partial_sort(candidates.begin(), candidates.begin() + best, candidates.end(),
                          [](const Candidate& a, const Candidate& b) {
                              return a.score != b.score ? a.score > b.score : a.other < b.other;
                          });
        matches.resize(static_cast<std::size_t>(best));
        for (std::size_t m = 0; m < matches.size(); ++m) {
            const Candidate& c = candidates[m];
            matches[m].other = c.other;
            matches[m].shared.clear();
            for (std::size_t k = 0; k < c.shared; ++k) {
                matches[m].shared.push_back(m_pairs[c.from + k].tag);
            }
        }
        sink(page, matches);
    }
}

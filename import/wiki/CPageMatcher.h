#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Scores every pair of pages in sorted passes instead of a look-up per page and sentence: first
// the pages each sentence names and the pages each page links to are written to a compact file,
// in the order the working stores hold them; then each pass reads the file once, keeps the pairs
// of one range of pages in a buffer of fixed size, sorts them and hands out each page's best
// matches with the sentences it shares with them. The buffer never grows with the dump: when it
// fills, the range ends earlier and the next pass goes on from there.
// Throws CWikiError when the file cannot be written or read.
class CPageMatcher
{
public:
    struct Match
    {
        std::uint32_t other = 0;
        // The sentences both pages have, lowest first, at most as many as a relation lists.
        std::vector<std::uint32_t> shared;
    };

    static constexpr std::uint32_t kEnd = UINT32_MAX;
    // Sentence and page numbers must stay below this.
    static constexpr std::uint32_t kMaxId = 0x7FFFFFFF;

    // `bufferPairs`: how many pairs one pass holds (12 bytes each).
    CPageMatcher(QString path, int maxMatches, int maxShared, std::size_t bufferPairs);
    ~CPageMatcher();
    CPageMatcher(const CPageMatcher&) = delete;
    CPageMatcher& operator=(const CPageMatcher&) = delete;

    // Writing the file. A sentence names its own page and the pages its links lead to, each once;
    // a sentence naming one page alone says nothing about pairs and may be left out.
    void AddSentence(std::uint32_t sentence, std::span<const std::uint32_t> pages);
    // Each entry is one link of `from`; a page linked twice is listed twice.
    void AddLinks(std::uint32_t from, std::span<const std::uint32_t> targets);
    void FinishWriting();

    using Sink = std::function<void(std::uint32_t page, const std::vector<Match>& matches)>;
    using Poll = std::function<void()>;

    // One pass: every page from `first` on up to the returned page (exclusive) gets its matches
    // through `sink`, in page order; pages without any are skipped. kEnd when the pass reached
    // the last page. `poll` is called now and then, and may throw to stop.
    std::uint32_t Pass(std::uint32_t first, const Sink& sink, const Poll& poll);

    // Removes the file.
    void Remove();

private:
    // Which page, with which other page, and why: a sentence number (counts 2), or, with the top
    // bit set, a weight (a link counts 1; several links or dropped sentences add up).
    struct Pair
    {
        std::uint32_t page;
        std::uint32_t other;
        std::uint32_t tag;
    };

    void Flush();
    void Add(std::uint32_t page, std::uint32_t other, std::uint32_t tag);
    void MakeRoom();
    void CompactPairs();
    void Deliver(const Sink& sink);
    template <typename Visit> void ForEachRecord(const Visit& visit, const Poll& poll);
    [[noreturn]] void Fail(const QString& reason) const;

    QString m_path;
    QFile m_file;
    int m_maxMatches;
    int m_maxShared;
    std::size_t m_bufferPairs;
    // Larger than the buffer only while one page has more pairs than the buffer holds.
    std::size_t m_capacity;
    std::vector<std::uint32_t> m_out;
    std::vector<Pair> m_pairs;
    std::uint32_t m_first = 0;
    std::uint32_t m_cut = kEnd;
    // The highest page named in the file.
    std::uint32_t m_lastPage = 0;
    // How many pages the next pass tries at first; 0 for all.
    std::uint64_t m_width = 0;
};

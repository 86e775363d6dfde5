#include "common/IProgress.h"
#include "text/CDocMan.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <sys/mman.h>
#include <unordered_map>

namespace {

constexpr std::uint64_t kHashBasis = 0xCBF29CE484222325ULL;
constexpr std::uint64_t kHashPrime = 0x100000001B3ULL;

std::uint64_t Extend(std::uint64_t hash, std::uint32_t word) { return (hash ^ (word + 1)) * kHashPrime; }

bool Report(IProgress* progress, int from, int to, size_t done, size_t total)
{
    if (!progress) {
        return true;
    }
    const qint64 span = to - from;
    progress->SetProgress(from +
                          (total ? span * static_cast<qint64>(done) / static_cast<qint64>(total) : span));
    return !progress->AbortRequested();
}

// The search's own large buffers are mapped one by one, so freeing them returns the memory instead of
// leaving holes in the heap beneath the records that stay; small ones come from the heap as usual.
template <typename T> struct ScratchAllocator
{
    using value_type = T;
    static constexpr size_t kMapped = size_t{64} * 1024;

    ScratchAllocator() = default;

    // Implicit: the containers convert it when they rebind it to their own element type.
    template <typename U>
    ScratchAllocator(const ScratchAllocator<U>& /*other*/) // NOLINT(google-explicit-constructor)
    {
    }

    T* allocate(size_t n)
    {
        if (n * sizeof(T) < kMapped) {
            return std::allocator<T>().allocate(n);
        }
        void* memory =
            mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, size_t n)
    {
        if (n * sizeof(T) < kMapped) {
            std::allocator<T>().deallocate(memory, n);
        } else {
            munmap(memory, n * sizeof(T));
        }
    }

    template <typename U> bool operator==(const ScratchAllocator<U>& /*other*/) const { return true; }
};

template <typename T> using Scratch = std::vector<T, ScratchAllocator<T>>;

bool Contains(const std::vector<RelevantWord>& sorted, int word)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), word,
                                     [](const RelevantWord& r, int w) { return r.word < w; });
    return it != sorted.end() && it->word == word;
}

// The flat index of a document's first token among all tokens.
Scratch<size_t> FirstTokens(const std::vector<CDoc>& docs)
{
    Scratch<size_t> first(docs.size() + 1, 0);
    for (size_t d = 0; d < docs.size(); ++d) {
        first[d + 1] = first[d] + docs[d].tokens.size();
    }
    return first;
}

int WordAt(const CDoc& doc, size_t pos)
{
    return static_cast<int>(doc.tokens[pos] / CWordContext::kFormsPerWord);
}

// The hash of the length words from pos, or 0 when they run past the end or across a line break.
std::uint64_t PhraseHash(const CDoc& doc, size_t pos, int length)
{
    if (pos + static_cast<size_t>(length) > doc.tokens.size()) {
        return 0;
    }
    std::uint64_t hash = kHashBasis;
    for (int k = 0; k < length; ++k) {
        const int word = WordAt(doc, pos + static_cast<size_t>(k));
        if (word == CWordContext::kLineBreak || word == CWordContext::kOverflow) {
            return 0;
        }
        hash = Extend(hash, static_cast<std::uint32_t>(word));
    }
    return hash == 0 ? 1 : hash;
}

// Phrase hashes (never 0) to phrase numbers, open addressing in one array kept at most three quarters full.
class PhraseTable
{
public:
    // The number stored for hash, or number stored now; true when it was new.
    std::pair<int, bool> Insert(std::uint64_t hash, int number)
    {
        if (4 * (m_used + 1) > 3 * m_slots.size()) {
            Grow();
        }
        Slot& slot = Find(m_slots, hash);
        if (slot.hash == hash) {
            return {slot.number, false};
        }
        slot = {hash, number};
        ++m_used;
        return {number, true};
    }

    int Size() const { return static_cast<int>(m_used); }

private:
    struct Slot
    {
        std::uint64_t hash = 0;
        int number = 0;
    };

    static Slot& Find(Scratch<Slot>& table, std::uint64_t hash)
    {
        const size_t mask = table.size() - 1;
        size_t i = static_cast<size_t>((hash ^ (hash >> 31)) * 0x9E3779B97F4A7C15ULL >> 20) & mask;
        while (table[i].hash != 0 && table[i].hash != hash) {
            i = (i + 1) & mask;
        }
        return table[i];
    }

    void Grow()
    {
        Scratch<Slot> table(std::max<size_t>(1024, 2 * m_slots.size()));
        for (const Slot& slot : m_slots) {
            if (slot.hash != 0) {
                Find(table, slot.hash) = slot;
            }
        }
        m_slots.swap(table);
    }

    Scratch<Slot> m_slots;
    size_t m_used = 0;
};

} // namespace

bool CDocMan::SummariseWords(IProgress* progress, int from, int to)
{
    m_phrases.clear();
    const Scratch<size_t> first = FirstTokens(m_docs);
    const std::vector<WordFactor> factors = WordFactors();
    const size_t total = first.back();
    // Window starts are the positions whose word is relevant in its document. A phrase starting there
    // is counted wherever else it occurs, also outside windows and in short documents.
    Scratch<bool> isStart(total, false);
    Scratch<bool> startWords(static_cast<size_t>(m_words.WordCount()), false);
    for (size_t d = 0; d < m_docs.size(); ++d) {
        CDoc& doc = m_docs[d];
        doc.phrases.clear();
        if (doc.tokens.size() >= static_cast<size_t>(kWindow)) {
            const std::vector<RelevantWord> base = BaseRelevance(doc, factors);
            for (size_t p = 0; p + kWindow <= doc.tokens.size(); ++p) {
                const int word = WordAt(doc, p);
                if (Contains(base, word)) {
                    isStart[first[d] + p] = true;
                    startWords[static_cast<size_t>(word)] = true;
                }
            }
        }
        if (!Report(progress, from, (from + to) / 2, d + 1, m_docs.size())) {
            return false;
        }
    }

    // Most word pairs occur once. Two bit sets over a slice of their hashes pass on only the pairs that
    // may occur twice, so the search below starts at a fraction of all positions.
    // About eight bits per token keep the false passes rare; a small import gets a small sketch.
    int sketchBits = 16;
    while (sketchBits < 24 && (size_t{1} << sketchBits) < 8 * total) {
        ++sketchBits;
    }
    Scratch<bool> seen(size_t{1} << sketchBits, false);
    Scratch<bool> twice(size_t{1} << sketchBits, false);
    auto slot = [sketchBits](std::uint64_t hash) { return static_cast<size_t>(hash >> (64 - sketchBits)); };
    for (size_t d = 0; d < m_docs.size(); ++d) {
        for (size_t p = 0; p < m_docs[d].tokens.size(); ++p) {
            if (startWords[static_cast<size_t>(WordAt(m_docs[d], p))]) {
                const std::uint64_t pair = PhraseHash(m_docs[d], p, 2);
                if (pair != 0) {
                    (seen[slot(pair)] ? twice : seen)[slot(pair)] = true;
                }
            }
        }
    }
    seen = Scratch<bool>();

    // The positions still in the race, kept in groups whose phrases of the current length are equal.
    // Each length refines the groups by one more word and drops the members left alone, so equal
    // phrases are found by their words, and the entries need no hash. The first grouping, by the
    // first word, is a counting sort.
    struct Entry
    {
        std::uint32_t doc;
        std::uint32_t pos;
    };

    Scratch<std::uint32_t> groupEnd(static_cast<size_t>(m_words.WordCount()) + 1, 0);
    Scratch<bool> candidate(total, false);
    for (size_t d = 0; d < m_docs.size(); ++d) {
        for (size_t p = 0; p < m_docs[d].tokens.size(); ++p) {
            const int word = WordAt(m_docs[d], p);
            const std::uint64_t pair =
                startWords[static_cast<size_t>(word)] ? PhraseHash(m_docs[d], p, 2) : 0;
            if (pair != 0 && twice[slot(pair)]) {
                candidate[first[d] + p] = true;
                ++groupEnd[static_cast<size_t>(word) + 1];
            }
        }
    }
    twice = Scratch<bool>();
    std::partial_sum(groupEnd.begin(), groupEnd.end(), groupEnd.begin());
    Scratch<Entry> entries(groupEnd.back());
    {
        Scratch<std::uint32_t> next(groupEnd.begin(), groupEnd.end() - 1);
        for (size_t d = 0; d < m_docs.size(); ++d) {
            for (size_t p = 0; p < m_docs[d].tokens.size(); ++p) {
                if (candidate[first[d] + p]) {
                    entries[next[static_cast<size_t>(WordAt(m_docs[d], p))]++] = {
                        static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(p)};
                }
            }
        }
    }
    candidate = Scratch<bool>();
    groupEnd.erase(groupEnd.begin());
    groupEnd.erase(std::unique(groupEnd.begin(), groupEnd.end()), groupEnd.end());

    struct Keyed
    {
        std::uint32_t word;
        Entry entry;
    };

    Scratch<const std::uint32_t*> tokens(m_docs.size());
    for (size_t d = 0; d < m_docs.size(); ++d) {
        tokens[d] = m_docs[d].tokens.data();
    }
    constexpr size_t kAhead = 8;
    Scratch<std::uint8_t> longest(total, 0);
    Scratch<std::uint32_t> refined;
    Scratch<Keyed> group;
    for (int length = 2; length <= kWindow && !entries.empty(); ++length) {
        size_t kept = 0;
        size_t begin = 0;
        refined.clear();
        for (const std::uint32_t end : groupEnd) {
            group.clear();
            for (size_t i = begin; i < end && end - begin >= 2; ++i) {
                // The groups jump from document to document: ask for a later entry's word early.
                if (i + kAhead < end) {
                    const Entry ahead = entries[i + kAhead];
                    __builtin_prefetch(tokens[ahead.doc] + ahead.pos + length - 1);
                }
                const Entry e = entries[i];
                const size_t at = e.pos + static_cast<size_t>(length) - 1;
                const int word = at < first[e.doc + 1] - first[e.doc]
                                     ? static_cast<int>(tokens[e.doc][at] / CWordContext::kFormsPerWord)
                                     : CWordContext::kLineBreak;
                if (word != CWordContext::kLineBreak && word != CWordContext::kOverflow) {
                    group.push_back({static_cast<std::uint32_t>(word), e});
                }
            }
            begin = end;
            std::sort(group.begin(), group.end(),
                      [](const Keyed& a, const Keyed& b) { return a.word < b.word; });
            for (size_t i = 0; i < group.size();) {
                size_t j = i + 1;
                while (j < group.size() && group[j].word == group[i].word) {
                    ++j;
                }
                if (j - i >= 2) {
                    for (size_t k = i; k < j; ++k) {
                        const Entry e = group[k].entry;
                        longest[first[e.doc] + e.pos] = static_cast<std::uint8_t>(length);
                        entries[kept++] = e;
                    }
                    refined.push_back(static_cast<std::uint32_t>(kept));
                }
                i = j;
            }
        }
        entries.resize(kept);
        groupEnd.swap(refined);
    }
    entries = Scratch<Entry>();
    // One flat table instead of a node per phrase: its memory goes back whole when the search ends. A
    // first pass numbers the phrases, so their records are made at their final size.
    PhraseTable phraseByHash;
    for (size_t d = 0; d < m_docs.size(); ++d) {
        for (size_t p = 0; p < m_docs[d].tokens.size(); ++p) {
            if (isStart[first[d] + p] && longest[first[d] + p] >= 2) {
                phraseByHash.Insert(PhraseHash(m_docs[d], p, longest[first[d] + p]), phraseByHash.Size());
            }
        }
    }
    m_phrases.resize(static_cast<size_t>(phraseByHash.Size()));
    Scratch<int> found;
    for (size_t d = 0; d < m_docs.size(); ++d) {
        found.clear();
        for (size_t p = 0; p < m_docs[d].tokens.size(); ++p) {
            if (isStart[first[d] + p] && longest[first[d] + p] >= 2) {
                const int length = longest[first[d] + p];
                const int number = phraseByHash.Insert(PhraseHash(m_docs[d], p, length), -1).first;
                CPhrase& phrase = m_phrases[static_cast<size_t>(number)];
                if (phrase.length == 0) {
                    phrase = {static_cast<int>(d), static_cast<int>(p), length, 0, 0};
                }
                found.push_back(number);
            }
        }
        std::sort(found.begin(), found.end());
        size_t distinct = 0;
        for (size_t i = 0; i < found.size(); ++i) {
            distinct += i == 0 || found[i] != found[i - 1] ? 1 : 0;
        }
        std::vector<std::pair<int, int>>& phrases = m_docs[d].phrases;
        phrases.reserve(distinct);
        for (size_t i = 0; i < found.size();) {
            size_t j = i;
            while (j < found.size() && found[j] == found[i]) {
                ++j;
            }
            CPhrase& phrase = m_phrases[static_cast<size_t>(found[i])];
            phrase.occurrences += static_cast<qint64>(j - i);
            ++phrase.docCount;
            phrases.emplace_back(found[i], static_cast<int>(j - i));
            i = j;
        }
    }
    return Report(progress, from, to, 1, 1);
}

QString CDocMan::PhraseText(int number) const
{
    if (number < 0 || number >= PhraseCount()) {
        return {};
    }
    const CPhrase& phrase = m_phrases[static_cast<size_t>(number)];
    const CDoc& doc = m_docs[static_cast<size_t>(phrase.doc)];
    QStringList words;
    for (int k = 0; k < phrase.length; ++k) {
        const std::uint32_t token = doc.tokens[static_cast<size_t>(phrase.pos) + static_cast<size_t>(k)];
        words.append(m_words.Word(static_cast<int>(token / CWordContext::kFormsPerWord))
                         .forms.value(static_cast<qsizetype>(token % CWordContext::kFormsPerWord)));
    }
    return words.join(u' ');
}

bool CDocMan::Correlate(IProgress* progress, int from, int to)
{
    const std::vector<WordFactor> factors = WordFactors();
    for (size_t d = 0; d < m_docs.size(); ++d) {
        CorrelateOne(m_docs[d], factors);
        if (!Report(progress, from, to, d + 1, m_docs.size())) {
            return false;
        }
    }
    return true;
}

void CDocMan::CorrelateOne(CDoc& doc, const std::vector<WordFactor>& factors)
{
    std::vector<RelevantWord> relevant = BaseRelevance(doc, factors);
    double length = 0.0;
    for (const std::uint32_t token : doc.tokens) {
        length += token / CWordContext::kFormsPerWord != CWordContext::kLineBreak ? 1.0 : 0.0;
    }
    for (const auto& [number, count] : doc.phrases) {
        const CPhrase& phrase = m_phrases[static_cast<size_t>(number)];
        CWordData record;
        record.docCount = phrase.docCount;
        record.occurrences = phrase.occurrences;
        const auto raised = static_cast<float>(1.1 * Relevance(record, count, length));
        if (raised <= 0.0F) {
            continue;
        }
        const CDoc& first = m_docs[static_cast<size_t>(phrase.doc)];
        for (int k = 0; k < phrase.length; ++k) {
            const int word = WordAt(first, static_cast<size_t>(phrase.pos) + static_cast<size_t>(k));
            if (!factors[static_cast<size_t>(word)].weighted) {
                continue;
            }
            auto it = std::lower_bound(relevant.begin(), relevant.end(), word,
                                       [](const RelevantWord& r, int w) { return r.word < w; });
            if (it == relevant.end() || it->word != word) {
                relevant.insert(it, {word, raised});
            } else {
                it->relevance = std::max(it->relevance, raised);
            }
        }
    }
    relevant.shrink_to_fit();
    doc.relevant = std::move(relevant);
}

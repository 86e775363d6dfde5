#include "common/IProgress.h"
#include "text/CDocMan.h"

#include <algorithm>
#include <iterator>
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

bool Contains(const std::vector<RelevantWord>& sorted, int word)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), word,
                                     [](const RelevantWord& r, int w) { return r.word < w; });
    return it != sorted.end() && it->word == word;
}

// A window start: the hash of the phrase so far and the longest length seen at least twice.
struct Candidate
{
    int doc;
    int pos;
    std::uint64_t hash;
    int longest;
    bool start;
};

int WordAt(const CDoc& doc, int pos)
{
    return static_cast<int>(doc.tokens[static_cast<size_t>(pos)] / CWordContext::kFormsPerWord);
}

// The window starts were appended in document and position order.
bool IsWindowStart(const std::vector<Candidate>& starts, size_t count, int doc, int pos)
{
    const auto end = starts.begin() + static_cast<std::ptrdiff_t>(count);
    const auto it = std::lower_bound(starts.begin(), end, std::make_pair(doc, pos),
                                     [](const Candidate& c, const std::pair<int, int>& key) {
                                         return std::make_pair(c.doc, c.pos) < key;
                                     });
    return it != end && it->doc == doc && it->pos == pos && it->start;
}

} // namespace

bool CDocMan::SummariseWords(IProgress* progress, int from, int to)
{
    m_phrases.clear();
    // Window starts are the positions whose word is relevant in its document; a phrase starting there
    // is counted wherever else it occurs, also outside windows and in short documents.
    std::vector<Candidate> alive;
    std::vector<bool> startWords(static_cast<size_t>(m_words.WordCount()), false);
    for (size_t d = 0; d < m_docs.size(); ++d) {
        CDoc& doc = m_docs[d];
        doc.phrases.clear();
        const int size = static_cast<int>(doc.tokens.size());
        if (size >= kWindow) {
            const std::vector<RelevantWord> base = BaseRelevance(doc);
            for (int p = 0; p + kWindow <= size; ++p) {
                const int word = WordAt(doc, p);
                if (Contains(base, word)) {
                    startWords[static_cast<size_t>(word)] = true;
                    alive.push_back({static_cast<int>(d), p,
                                     Extend(kHashBasis, static_cast<std::uint32_t>(word)), 0, true});
                }
            }
        }
        if (!Report(progress, from, (from + to) / 2, d + 1, m_docs.size())) {
            return false;
        }
    }
    const size_t startCount = alive.size();
    for (size_t d = 0; d < m_docs.size(); ++d) {
        const CDoc& doc = m_docs[d];
        const int size = static_cast<int>(doc.tokens.size());
        for (int p = 0; p + 1 < size; ++p) {
            const int word = WordAt(doc, p);
            if (startWords[static_cast<size_t>(word)] &&
                !IsWindowStart(alive, startCount, static_cast<int>(d), p)) {
                alive.push_back(
                    {static_cast<int>(d), p, Extend(kHashBasis, static_cast<std::uint32_t>(word)), 0, false});
            }
        }
    }
    // Longer phrases are counted only where the one a word shorter occurred twice, so the counts stay
    // about as many as the repeated phrases.
    std::vector<Candidate> longest;
    for (int length = 2; length <= kWindow && !alive.empty(); ++length) {
        std::unordered_map<std::uint64_t, int> counts;
        counts.reserve(alive.size());
        std::vector<Candidate> next;
        for (Candidate& c : alive) {
            const CDoc& doc = m_docs[static_cast<size_t>(c.doc)];
            const std::uint32_t word = c.pos + length - 1 < static_cast<int>(doc.tokens.size())
                                           ? static_cast<std::uint32_t>(WordAt(doc, c.pos + length - 1))
                                           : CWordContext::kLineBreak;
            if (word == CWordContext::kLineBreak || word == CWordContext::kOverflow) {
                if (c.longest > 0 && c.start) {
                    longest.push_back(c);
                }
                continue;
            }
            c.hash = Extend(c.hash, word);
            ++counts[c.hash];
            next.push_back(c);
        }
        alive.clear();
        for (Candidate& c : next) {
            if (counts[c.hash] >= 2) {
                c.longest = length;
                alive.push_back(c);
            } else if (c.longest > 0 && c.start) {
                longest.push_back(c);
            }
        }
    }
    std::copy_if(alive.begin(), alive.end(), std::back_inserter(longest),
                 [](const Candidate& c) { return c.start; });
    std::sort(longest.begin(), longest.end(), [](const Candidate& a, const Candidate& b) {
        return a.doc != b.doc ? a.doc < b.doc : a.pos < b.pos;
    });
    std::unordered_map<std::uint64_t, int> phraseByHash;
    int lastDoc = -1;
    std::unordered_map<int, int> inDoc;
    auto flush = [&] {
        if (lastDoc >= 0) {
            CDoc& doc = m_docs[static_cast<size_t>(lastDoc)];
            doc.phrases.assign(inDoc.begin(), inDoc.end());
            std::sort(doc.phrases.begin(), doc.phrases.end());
        }
        inDoc.clear();
    };
    for (const Candidate& c : longest) {
        if (c.doc != lastDoc) {
            flush();
            lastDoc = c.doc;
        }
        const CDoc& doc = m_docs[static_cast<size_t>(c.doc)];
        std::uint64_t hash = kHashBasis;
        for (int k = 0; k < c.longest; ++k) {
            hash = Extend(hash, doc.tokens[static_cast<size_t>(c.pos + k)] / CWordContext::kFormsPerWord);
        }
        auto [it, isNew] = phraseByHash.try_emplace(hash, static_cast<int>(m_phrases.size()));
        if (isNew) {
            CPhrase phrase;
            for (int k = 0; k < c.longest; ++k) {
                const std::uint32_t token = doc.tokens[static_cast<size_t>(c.pos + k)];
                const int word = static_cast<int>(token / CWordContext::kFormsPerWord);
                const CWordData& data = m_words.Word(word);
                if (k > 0) {
                    phrase.text += u' ';
                }
                phrase.text += data.forms.value(static_cast<qsizetype>(token % CWordContext::kFormsPerWord));
                if (std::find(phrase.words.begin(), phrase.words.end(), word) == phrase.words.end()) {
                    phrase.words.push_back(word);
                    m_words.Word(word).phrases.push_back(it->second);
                }
            }
            m_phrases.push_back(std::move(phrase));
        }
        CPhrase& phrase = m_phrases[static_cast<size_t>(it->second)];
        ++phrase.occurrences;
        if (inDoc[it->second]++ == 0) {
            ++phrase.docCount;
        }
    }
    flush();
    return Report(progress, from, to, 1, 1);
}

bool CDocMan::Correlate(IProgress* progress, int from, int to)
{
    for (size_t d = 0; d < m_docs.size(); ++d) {
        CorrelateOne(m_docs[d]);
        if (!Report(progress, from, to, d + 1, m_docs.size())) {
            return false;
        }
    }
    return true;
}

void CDocMan::CorrelateOne(CDoc& doc)
{
    std::vector<RelevantWord> relevant = BaseRelevance(doc);
    double length = 0.0;
    for (const std::uint32_t token : doc.tokens) {
        length += token / CWordContext::kFormsPerWord != CWordContext::kLineBreak ? 1.0 : 0.0;
    }
    for (const auto& [number, count] : doc.phrases) {
        const CPhrase& phrase = m_phrases[static_cast<size_t>(number)];
        CWordData record;
        record.docCount = phrase.docCount;
        record.occurrences = phrase.occurrences;
        const double raised = 1.1 * Relevance(record, count, length);
        if (raised <= 0.0) {
            continue;
        }
        for (const int word : phrase.words) {
            if (m_words.Word(word).weight <= 0.0) {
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
    doc.relevant = std::move(relevant);
}

#include "common/IProgress.h"
#include "text/CDocMan.h"

#include <QStringList>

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

// The flat index of a document's first token among all tokens.
std::vector<size_t> FirstTokens(const std::vector<CDoc>& docs)
{
    std::vector<size_t> first(docs.size() + 1, 0);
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

} // namespace

bool CDocMan::SummariseWords(IProgress* progress, int from, int to)
{
    m_phrases.clear();
    const std::vector<size_t> first = FirstTokens(m_docs);
    const size_t total = first.back();
    // Window starts are the positions whose word is relevant in its document. A phrase starting there
    // is counted wherever else it occurs, also outside windows and in short documents.
    std::vector<bool> isStart(total, false);
    std::vector<bool> startWords(static_cast<size_t>(m_words.WordCount()), false);
    for (size_t d = 0; d < m_docs.size(); ++d) {
        CDoc& doc = m_docs[d];
        doc.phrases.clear();
        if (doc.tokens.size() >= static_cast<size_t>(kWindow)) {
            const std::vector<RelevantWord> base = BaseRelevance(doc);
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

    // Longer phrases are counted only where the one a word shorter occurred twice. Each position still
    // in the race carries its phrase's hash, extended by one word per length; sorting by hash finds
    // the repeated ones without any map.
    struct Entry
    {
        std::uint64_t hash;
        std::uint32_t doc;
        std::uint32_t pos;
    };

    // Most word pairs occur once. Two bit sets over a slice of their hashes pass on only the pairs that
    // may occur twice, so the entries below start at a fraction of all positions.
    constexpr int kSketchBits = 24;
    std::vector<bool> seen(size_t{1} << kSketchBits, false);
    std::vector<bool> twice(size_t{1} << kSketchBits, false);
    auto slot = [](std::uint64_t hash) { return static_cast<size_t>(hash >> (64 - kSketchBits)); };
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
    seen = std::vector<bool>();
    std::vector<Entry> entries;
    for (size_t d = 0; d < m_docs.size(); ++d) {
        for (size_t p = 0; p < m_docs[d].tokens.size(); ++p) {
            const int word = WordAt(m_docs[d], p);
            const std::uint64_t pair =
                startWords[static_cast<size_t>(word)] ? PhraseHash(m_docs[d], p, 2) : 0;
            if (pair != 0 && twice[slot(pair)]) {
                entries.push_back({Extend(kHashBasis, static_cast<std::uint32_t>(word)),
                                   static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(p)});
            }
        }
    }
    twice = std::vector<bool>();
    std::vector<std::uint8_t> longest(total, 0);
    for (int length = 2; length <= kWindow && !entries.empty(); ++length) {
        size_t kept = 0;
        for (const Entry& e : entries) {
            const CDoc& doc = m_docs[e.doc];
            const size_t at = e.pos + static_cast<size_t>(length) - 1;
            if (at >= doc.tokens.size()) {
                continue;
            }
            const int word = WordAt(doc, at);
            if (word != CWordContext::kLineBreak && word != CWordContext::kOverflow) {
                entries[kept++] = {Extend(e.hash, static_cast<std::uint32_t>(word)), e.doc, e.pos};
            }
        }
        entries.resize(kept);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
        kept = 0;
        for (size_t i = 0; i < entries.size();) {
            size_t j = i;
            while (j < entries.size() && entries[j].hash == entries[i].hash) {
                ++j;
            }
            for (size_t k = i; j - i >= 2 && k < j; ++k) {
                longest[first[entries[k].doc] + entries[k].pos] = static_cast<std::uint8_t>(length);
                entries[kept++] = entries[k];
            }
            i = j;
        }
        entries.resize(kept);
    }
    entries = std::vector<Entry>();
    std::unordered_map<std::uint64_t, int> phraseByHash;
    std::vector<int> found;
    for (size_t d = 0; d < m_docs.size(); ++d) {
        found.clear();
        for (size_t p = 0; p < m_docs[d].tokens.size(); ++p) {
            if (isStart[first[d] + p] && longest[first[d] + p] >= 2) {
                found.push_back(RecordPhrase(m_docs[d], p, longest[first[d] + p], phraseByHash));
            }
        }
        std::sort(found.begin(), found.end());
        std::vector<std::pair<int, int>>& phrases = m_docs[d].phrases;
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

// The phrase record of the length words from pos, made on first sight.
int CDocMan::RecordPhrase(const CDoc& doc, size_t pos, int length,
                          std::unordered_map<std::uint64_t, int>& byHash)
{
    auto [it, isNew] = byHash.try_emplace(PhraseHash(doc, pos, length), static_cast<int>(m_phrases.size()));
    if (isNew) {
        m_phrases.push_back({doc.number, static_cast<int>(pos), length, 0, 0});
    }
    return it->second;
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
        const auto raised = static_cast<float>(1.1 * Relevance(record, count, length));
        if (raised <= 0.0F) {
            continue;
        }
        const CDoc& first = m_docs[static_cast<size_t>(phrase.doc)];
        for (int k = 0; k < phrase.length; ++k) {
            const int word = WordAt(first, static_cast<size_t>(phrase.pos) + static_cast<size_t>(k));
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

/*
 * Derives how a document is shown and what it is related to. Evaluate picks a name (the title,
 * else a word chosen by its position, else the most frequent weighted word) and a summary (the
 * highest-scoring sentence, else the opening of the body), and Bounded cuts the summary to
 * kMaxSummary characters. TopWords and SimilarDocuments rank each document's relevant list. All of
 * them read doc.relevant, which Lookup searches by binary search, so that list must stay sorted by
 * word number.
 */
#include "text/CDocMan.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// Cuts at a word boundary so that the text stays within max characters.
QString Bounded(QStringView text, int max)
{
    // Only the start can end up in the summary: no need to simplify a whole long text.
    QString simple = text.first(std::min<qsizetype>(text.size(), qsizetype{4} * max)).toString().simplified();
    if (simple.size() <= max) {
        return simple;
    }
    // Takes the last space at index max-1 or earlier, so the kept part plus the ellipsis is at
    // most max characters.
    qsizetype cut = simple.lastIndexOf(u' ', max - 1);
    // A break in the first half, or none (lastIndexOf gives -1), would waste too much, so the cut
    // falls mid-word instead. With max 100 and the last space at 30, the result is the first 99
    // characters and an ellipsis.
    if (cut <= max / 2) {
        cut = max - 1;
    }
    simple.truncate(cut);
    return simple + u'\u2026';
}

double Lookup(const std::vector<RelevantWord>& sorted, int word)
{
    // A word missing from sorted scores 0.
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), word,
                                     [](const RelevantWord& r, int w) { return r.word < w; });
    return (it != sorted.end() && it->word == word) ? it->relevance : 0.0;
}

// The quotient of a token by kFormsPerWord is its word number; the remainder is the form.
int WordOf(std::uint32_t token) { return static_cast<int>(token / CWordContext::kFormsPerWord); }

} // namespace

DocSummary CDocMan::Evaluate(int number) const
{
    DocSummary result;
    // An out-of-range number gives an empty name and summary.
    if (number < 0 || number >= DocumentCount()) {
        return result;
    }
    const CDoc& doc = m_docs[static_cast<size_t>(number)];
    result.name = doc.title;
    if (result.name.isEmpty()) {
        // Each fallback returns -1 when it finds nothing, which leaves the name empty.
        int word = MostRelevantByPosition(doc);
        if (word < 0) {
            word = MostFrequent(doc);
        }
        result.name = word < 0 ? QString() : WordText(word);
    }
    QStringView begin = doc.Body();
    // Leading whitespace and '>' marks are skipped only for the fallback opening; sentence offsets
    // still index the unmodified body.
    while (!begin.isEmpty() && (begin.front().isSpace() || begin.front() == u'>')) {
        begin = begin.mid(1);
    }
    double bestScore = doc.sentenceOffsets.empty() ? 0.0 : SentenceScore(doc, 0);
    size_t best = 0;
    // Only a strictly higher score replaces the best, so ties keep the earlier sentence. A
    // document without sentences keeps best at 0 and uses its opening.
    for (size_t s = 1; s < doc.sentenceOffsets.size(); ++s) {
        const double score = SentenceScore(doc, s);
        if (score > bestScore) {
            bestScore = score;
            best = s;
        }
    }
    // The opening of the text unless a later sentence scores higher than the first.
    result.summary = best > 0 ? SentenceText(doc, best) : Bounded(begin, kMaxSummary);
    return result;
}

QString CDocMan::SentenceText(const CDoc& doc, size_t sentence) const
{
    // Each sentence runs to the start of the next one; the last runs to the end of the body.
    const qsizetype start = doc.sentenceOffsets[sentence];
    const qsizetype end =
        sentence + 1 < doc.sentenceOffsets.size() ? doc.sentenceOffsets[sentence + 1] : doc.Body().size();
    return Bounded(doc.Body().sliced(start, end - start), kMaxSummary);
}

double CDocMan::SentenceScore(const CDoc& doc, size_t sentence) const
{
    // Indexed with the same sentence number as sentenceOffsets, so sentenceTokens needs an entry
    // for each sentence; the last sentence's tokens run up to tagStart.
    const size_t start = doc.sentenceTokens[sentence];
    const size_t end = sentence + 1 < doc.sentenceTokens.size() ? doc.sentenceTokens[sentence + 1]
                                                                : static_cast<size_t>(doc.tagStart);
    double score = 0.0;
    int length = 0;
    for (size_t t = start; t < end; ++t) {
        const int word = WordOf(doc.tokens[t]);
        if (word != CWordContext::kLineBreak) {
            score += Lookup(doc.relevant, word);
            ++length;
        }
    }
    // Line breaks neither score nor count. Past 30 words the sum is damped, so a long sentence
    // can't win just by holding more words: with 50 words it is divided by (50-30)/10+1 = 3.
    if (length > 30) {
        score /= (length - 30) / 10.0 + 1.0;
    }
    return score;
}

// The document on its own: occurrences near the fifth token count most, so the word that opens a text
// names it rather than the one it repeats.
int CDocMan::MostRelevantByPosition(const CDoc& doc) const
{
    // With x = (p-4)/kWidth, the weight exp(-x*x) is 1 at p = 4 and halves four tokens away: at p
    // = 0 and p = 8, x*x = ln 2, which gives 0.5.
    static const double kWidth = 8.0 / (2.0 * std::sqrt(std::log(2.0)));
    // Beyond this the bell's weight is below 1e-12 and cannot change the choice.
    constexpr size_t kReach = 64;
    // Counts the non-break tokens of the whole text, but Relevance gets at most 8 of them.
    double length = 0.0;
    for (const std::uint32_t token : doc.tokens) {
        length += WordOf(token) != CWordContext::kLineBreak ? 1.0 : 0.0;
    }
    std::unordered_map<int, double> weights;
    for (size_t p = 0; p < std::min(doc.tokens.size(), kReach); ++p) {
        const int word = WordOf(doc.tokens[p]);
        if (word != CWordContext::kLineBreak) {
            const double x = (static_cast<double>(p) - 4.0) / kWidth;
            weights[word] += std::exp(-x * x);
        }
    }
    int best = -1;
    double bestRelevance = 0.0;
    for (const auto& [word, tf] : weights) {
        const double relevance = Relevance(m_words.Word(word), tf, std::min(length, 8.0));
        // Only a positive relevance can win, and equal ones go to the lower word number, so the
        // result doesn't depend on the map's iteration order.
        if (relevance > bestRelevance || (relevance == bestRelevance && relevance > 0.0 && word < best)) {
            best = word;
            bestRelevance = relevance;
        }
    }
    // With no early word above 0, takes the top entry of doc.relevant; on ties max_element keeps
    // the first, which is the lowest word number.
    if (best < 0 && !doc.relevant.empty()) {
        best = std::max_element(
                   doc.relevant.begin(), doc.relevant.end(),
                   [](const RelevantWord& a, const RelevantWord& b) { return a.relevance < b.relevance; })
                   ->word;
    }
    return best;
}

// The last resort for a name: the most frequent word that is no stop word.
int CDocMan::MostFrequent(const CDoc& doc) const
{
    std::unordered_map<int, int> counts;
    int best = -1;
    for (const std::uint32_t token : doc.tokens) {
        const int word = WordOf(token);
        // A word replaces best only when its count rises strictly above best's, so on equal counts
        // the word that got there first stays.
        if (m_words.Word(word).weight > 0.0 && ++counts[word] > (best < 0 ? 0 : counts[best])) {
            best = word;
        }
    }
    return best;
}

std::vector<RelevantWord> CDocMan::TopWords(int number, int max) const
{
    if (number < 0 || number >= DocumentCount() || max <= 0) {
        return {};
    }
    std::vector<RelevantWord> words = m_docs[static_cast<size_t>(number)].relevant;
    // Highest relevance first, then the lower word number, so the order is the same on every call.
    const auto byRelevance = [](const RelevantWord& a, const RelevantWord& b) {
        return a.relevance != b.relevance ? a.relevance > b.relevance : a.word < b.word;
    };
    const size_t keep = std::min(words.size(), static_cast<size_t>(max));
    std::partial_sort(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(keep), words.end(),
                      byRelevance);
    words.resize(keep);
    return words;
}

QString CDocMan::WordText(int word) const
{
    if (word < 0 || word >= m_words.WordCount()) {
        return {};
    }
    // value(0) returns an empty string when the word has no forms.
    return m_words.Word(word).forms.value(0);
}

std::vector<int> CDocMan::SimilarDocuments(int number, int minShared, int max) const
{
    if (number < 0 || number >= DocumentCount()) {
        return {};
    }
    constexpr int kTop = 10;
    // Each document is compared by its top ten words, so count ranges from 0 to 10.
    std::vector<RelevantWord> mine = TopWords(number, kTop);
    std::vector<std::pair<int, int>> shared;
    for (int other = 0; other < DocumentCount(); ++other) {
        if (other == number) {
            continue;
        }
        int count = 0;
        for (const RelevantWord& w : TopWords(other, kTop)) {
            count += std::any_of(mine.begin(), mine.end(),
                                 [&](const RelevantWord& m) { return m.word == w.word; });
        }
        if (count >= minShared) {
            // The negated count makes the ascending sort put the most shared first, with ties
            // going to the lower document number. A minShared of 0 or less keeps every other
            // document.
            shared.emplace_back(-count, other);
        }
    }
    std::sort(shared.begin(), shared.end());
    std::vector<int> result;
    for (size_t k = 0; k < shared.size() && static_cast<int>(k) < max; ++k) {
        result.push_back(shared[k].second);
    }
    return result;
}

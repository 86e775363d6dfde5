// The relevant-word index beside a plain C++ TF-IDF over the same generated texts: time and the
// memory each adds on top of the texts themselves.
#include "bench/ProcessMemory.h"
#include "text/CDocMan.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kVocabulary = 20000;

// The seed is fixed at 7, and each word has 2 to 4 syllables out of 20, for example "ka" + "bri".
// Words are appended without a uniqueness check, so the 20,000 entries can include duplicates.
std::vector<std::string> MakeVocabulary()
{
    static const char* const kSyllables[] = {"ka",  "lo",  "mi",  "ne",  "ru",  "sa",  "te",
                                             "vo",  "zu",  "bri", "dan", "fel", "gor", "hin",
                                             "jas", "kor", "lum", "mar", "nis", "pol"};
    std::vector<std::string> words;
    std::mt19937 random(7);
    while (static_cast<int>(words.size()) < kVocabulary) {
        std::string word;
        const int syllables = 2 + static_cast<int>(random() % 3);
        for (int s = 0; s < syllables; ++s) {
            word += kSyllables[random() % 20];
        }
        words.push_back(word);
    }
    return words;
}

// Texts of 150 to 250 words in sentences of about a dozen, word frequencies following Zipf's law.
const std::vector<std::string>& Texts(int count)
{
    // Sets are cached per count, and references into an unordered_map stay valid when it rehashes.
    // A count of 0 leaves an empty entry that is rebuilt, still empty, on every call.
    static std::unordered_map<int, std::vector<std::string>> cache;
    auto& texts = cache[count];
    if (!texts.empty()) {
        return texts;
    }
    const std::vector<std::string> vocabulary = MakeVocabulary();
    std::vector<double> weights(kVocabulary);
    for (int i = 0; i < kVocabulary; ++i) {
        // Weight 1/(i+1): word 0 is twice as likely as word 1 and ten times as likely as word 9.
        weights[static_cast<size_t>(i)] = 1.0 / (i + 1);
    }
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    // The seed is the count itself, so the 10,000-text set does not begin with the 1,000-text set.
    std::mt19937 random(static_cast<unsigned>(count));
    for (int d = 0; d < count; ++d) {
        std::string text;
        const int words = 150 + static_cast<int>(random() % 100);
        for (int w = 0; w < words; ++w) {
            std::string word = vocabulary[static_cast<size_t>(zipf(random))];
            // Capitals at word 0, 12, 24 and so on, and a period after word 11, 23 and so on, give
            // sentences of 12 words. A final partial sentence has no period.
            if (w % 12 == 0) {
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            }
            text += word;
            text += (w % 12 == 11) ? ". " : " ";
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// The floor: split at blanks, lower-case, strip punctuation, count, weigh tf × idf, keep the top five.
std::vector<std::vector<int>> PlainTfIdf(const std::vector<std::string>& texts)
{
    // Ids are given in order of first appearance. documentFrequency grows alongside the map and is
    // indexed by the same ids.
    std::unordered_map<std::string, int> vocabulary;
    std::vector<int> documentFrequency;
    std::vector<std::vector<std::pair<int, int>>> terms(texts.size());
    for (size_t d = 0; d < texts.size(); ++d) {
        std::vector<int> ids;
        const std::string& text = texts[d];
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && text[i] == ' ') {
                ++i;
            }
            std::string word;
            while (i < text.size() && text[i] != ' ') {
                const char c = text[i++];
                // Only alphanumeric characters are kept, so "Kabri." becomes "kabri".
                if (std::isalnum(static_cast<unsigned char>(c))) {
                    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
            }
            // Trailing blanks at the end of a text leave an empty word, which is skipped.
            if (word.empty()) {
                continue;
            }
            auto [it, added] = vocabulary.try_emplace(word, static_cast<int>(vocabulary.size()));
            if (added) {
                documentFrequency.push_back(0);
            }
            ids.push_back(it->second);
        }
        // After sorting, each run of equal ids becomes one (id, count) entry. Document frequency
        // therefore rises once per document, however often the word occurs in it.
        std::sort(ids.begin(), ids.end());
        for (size_t k = 0; k < ids.size();) {
            size_t j = k;
            while (j < ids.size() && ids[j] == ids[k]) {
                ++j;
            }
            terms[d].emplace_back(ids[k], static_cast<int>(j - k));
            ++documentFrequency[static_cast<size_t>(ids[k])];
            k = j;
        }
    }
    std::vector<std::vector<int>> top(texts.size());
    const double n = static_cast<double>(texts.size());
    for (size_t d = 0; d < texts.size(); ++d) {
        int length = 0;
        for (const auto& term : terms[d]) {
            // The length counts every kept word. A text with no terms skips the scoring loop, so
            // it never divides by zero.
            length += term.second;
        }
        std::vector<std::pair<double, int>> scores;
        for (const auto& [id, tf] : terms[d]) {
            // The score is negated so the ascending partial_sort puts the highest tf-idf first,
            // and equal scores fall back to the smaller id. For example, tf 3 of 200 words with df
            // 10 of 1000 texts scores 0.015 × ln 100 ≈ 0.069. A word found in every text scores 0.
            scores.emplace_back(-(static_cast<double>(tf) / length) *
                                    std::log(n / documentFrequency[static_cast<size_t>(id)]),
                                id);
        }
        const size_t keep = std::min<size_t>(5, scores.size());
        std::partial_sort(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(keep), scores.end());
        for (size_t k = 0; k < keep; ++k) {
            top[d].push_back(scores[k].second);
        }
    }
    return top;
}

// Reports the memory added as (peak − baseline) / 1024, in MiB.
void Memory(benchmark::State& state, long before)
{
    state.counters["added_MiB"] = static_cast<double>(benchmem::PeakKiB() - before) / 1024.0;
}

void BM_FloorPlainTfIdf(benchmark::State& state)
{
    // The texts are built and cached before the baseline is taken, so their memory is excluded.
    const auto& texts = Texts(static_cast<int>(state.range(0)));
    benchmem::ResetPeak();
    const long before = benchmem::ResidentKiB();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainTfIdf(texts));
    }
    Memory(state, before);
}

void BM_RelevantWords(benchmark::State& state)
{
    const auto& utf8 = Texts(static_cast<int>(state.range(0)));
    // The conversion to QString also happens before the baseline, so the copies do not count as
    // the index's memory.
    QStringList texts;
    for (const std::string& text : utf8) {
        texts.append(QString::fromStdString(text));
    }
    benchmem::ResetPeak();
    const long before = benchmem::ResidentKiB();
    for (auto _ : state) {
        // The index is rebuilt from scratch in every iteration, in this order: add every document,
        // summarise, correlate, then query each document.
        CDocMan index(WordLanguage::English);
        for (const QString& text : std::as_const(texts)) {
            index.AddDocument(text);
        }
        index.SummariseWords();
        index.Correlate();
        for (int d = 0; d < index.DocumentCount(); ++d) {
            benchmark::DoNotOptimize(index.TopWords(d, 5));
            benchmark::DoNotOptimize(index.Evaluate(d));
        }
    }
    Memory(state, before);
}

} // namespace

// Both sizes run a single iteration each.
BENCHMARK(BM_FloorPlainTfIdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RelevantWords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

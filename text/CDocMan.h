#pragma once

#include "text/CWordContext.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class IProgress;

struct RelevantWord
{
    int word = -1;
    // Single precision: a document keeps one per relevant word, and the ranking needs no more.
    float relevance = 0.0F;
};

// One document of the index. Holds word numbers, not texts; the text the summary is cut from is the
// caller's, shared, not copied.
struct CDoc
{
    QString title;
    QString url;
    QString name;
    QString source;
    qsizetype bodyOffset = 0;

    QStringView Body() const { return QStringView(source).mid(bodyOffset); }

    int number = -1;
    std::vector<std::uint32_t> tokens;
    // Offsets into body where each sentence starts, with the token that starts it.
    std::vector<std::uint32_t> sentenceOffsets;
    std::vector<std::uint32_t> sentenceTokens;
    int bodyTokens = 0;
    int titleStart = 0;
    int bodyStart = 0;
    int tagStart = 0;
    int tagKind = 0;
    // Sorted by word number.
    std::vector<RelevantWord> relevant;
    // Phrase number and its count in this document.
    std::vector<std::pair<int, int>> phrases;
};

// A phrase that occurs at least twice; its words are read from its first occurrence, so a record
// costs no copy of text.
struct CPhrase
{
    int doc = 0;
    int pos = 0;
    int length = 0;
    int docCount = 0;
    qint64 occurrences = 0;
};

struct DocSummary
{
    QString name;
    QString summary;
};

// The relevant-word index over the documents of one import run: add every document, then
// SummariseWords(), Correlate(), and Evaluate() each document.
class CDocMan
{
public:
    static constexpr int kWindow = 10;
    // The summary is cut at a word boundary within this many characters.
    static constexpr int kMaxSummary = 400;

    explicit CDocMan(WordLanguage language = WordLanguage::German, const QString& userFolder = {});
    ~CDocMan();

    // Returns the document's number. Leading tags in angle brackets ("TITLE"/"TITEL", "URL",
    // "RELEVANTWORDSAUTO"/"RELEVANTEWORTEAUTO", "RELEVANTWORDS"/"RELEVANTEWORTE") are read and removed.
    int AddDocument(const QString& text, const QString& name = {}, const QString& url = {});

    // Finds the phrases. Progress runs from percent `from` to `to`; false when aborted.
    bool SummariseWords(IProgress* progress = nullptr, int from = 0, int to = 100);
    // Computes every document's relevant words; false when aborted.
    bool Correlate(IProgress* progress = nullptr, int from = 0, int to = 100);
    // The name (the title, else the most relevant word) and the summary of one document.
    DocSummary Evaluate(int doc) const;

    // The document's relevant words, most relevant first, at most max of them.
    std::vector<RelevantWord> TopWords(int doc, int max) const;
    // The form of a word the documents used most often (its first form).
    QString WordText(int word) const;
    // Documents sharing at least minShared of their ten most relevant words with doc, most shared
    // first, at most max of them.
    std::vector<int> SimilarDocuments(int doc, int minShared = 3, int max = 10) const;

    int DocumentCount() const { return static_cast<int>(m_docs.size()); }

    const CDoc& Document(int doc) const { return m_docs[static_cast<size_t>(doc)]; }

    const CWordContext& Words() const { return m_words; }

    int PhraseCount() const { return static_cast<int>(m_phrases.size()); }

    const CPhrase& Phrase(int number) const { return m_phrases[static_cast<size_t>(number)]; }

    // The phrase as the document wrote it first, words joined by blanks.
    QString PhraseText(int number) const;

    // The relevance formula for one word given its counts; exposed for the worked examples of the tests.
    double Relevance(const CWordData& word, double tf, double length) const;

private:
    // The part of a word's relevance that does not depend on the document; scale 0 when the word
    // cannot be relevant.
    struct WordFactor
    {
        double scale = 0.0;
        double background = 0.0;
        int kind = 0;
        bool weighted = false;
    };

    WordFactor Factor(const CWordData& word) const;
    double Relevance(const WordFactor& factor, double tf, double length) const;
    // Every word's factor, for the passes over all documents.
    std::vector<WordFactor> WordFactors() const;
    void Tokenise(CDoc& doc, QStringView text, int kind, bool body);
    void CountWords(const CDoc& doc);
    std::vector<RelevantWord> BaseRelevance(const CDoc& doc, const std::vector<WordFactor>& factors) const;
    void CorrelateOne(CDoc& doc, const std::vector<WordFactor>& factors);
    QString SentenceText(const CDoc& doc, size_t sentence) const;
    double SentenceScore(const CDoc& doc, size_t sentence) const;
    int MostRelevantByPosition(const CDoc& doc) const;
    int MostFrequent(const CDoc& doc) const;

    CWordContext m_words;
    std::vector<CDoc> m_docs;
    std::vector<CPhrase> m_phrases;
    qint64 m_totalTokens = 0;
};

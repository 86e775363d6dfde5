/*
 * Tests for CDocMan's relevant-word index: documents are added, SummariseWords() finds repeated
 * phrases, Correlate() weighs each word per document, and TopWords(), Evaluate(),
 * SimilarDocuments() and the phrase accessors are then checked. Several tests compare relevances
 * with values worked by hand, and others cover empty input, stems, tags, user stop words and
 * dictionaries, and aborting through IProgress. In each test, AddDocument() calls come first, then
 * SummariseWords() where phrases matter, then Correlate() before any query. The last test hashes
 * every answer over 400 generated texts, so any change in phrase numbering, weights, names or
 * summaries fails it.
 */
#include "common/IProgress.h"
#include "text/CDocMan.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Joins count copies of word with single blanks, e.g. ("kiwi", 3) gives "kiwi kiwi kiwi"; a count
// of 0 gives an empty string.
QString Words(const QString& word, int count)
{
    QStringList list;
    for (int k = 0; k < count; ++k) {
        list.append(word);
    }
    return list.join(u' ');
}

// Searches the document's top 100 words, comparing text without regard to case; a word weighted 0
// and a word not listed both give 0.0, which the EXPECT_EQ checks rely on.
double RelevanceOf(const CDocMan& index, int doc, const QString& word)
{
    for (const RelevantWord& w : index.TopWords(doc, 100)) {
        if (index.WordText(w.word).compare(word, Qt::CaseInsensitive) == 0) {
            return w.relevance;
        }
    }
    return 0.0;
}

// Progress stub that grants a fixed number of AbortRequested() calls before asking to stop, and
// records the last position it was given.
class CAbortAfter : public IProgress
{
public:
    explicit CAbortAfter(int calls)
        : m_left(calls)
    {
    }

    void BeginProgress(const QString&, qint64) override {}

    void SetProgress(qint64 position) override { m_last = position; }

    void SetProgressText(const QString&) override {}

    void EndProgress() override {}

    // Pre-decrement: with calls = 2, the first two calls leave 1 and 0 and return false, and the
    // third leaves -1 and returns true.
    bool AbortRequested() override { return --m_left < 0; }

    // Stays -1 until SetProgress() is called; it is public so the test can read it.
    qint64 m_last = -1;

private:
    int m_left;
};

} // namespace

// Worked by hand: N = 3 documents, T = 3 + 11 + 13 = 27 tokens.
//   "apple" only in doc 0: tf 2, L 3, O 2, df 1: f = 2/3 - 5 * 2/27 = 0.296296;
//   relevance = (-ln(1/3))^1.5 * 1 * f = 1.151508 * 0.296296 = 0.341188.
//   "pear" in every document: -ln(3/3) = 0, so 0.
//   "kiwi" 10 of doc 1's 11 tokens, all of its occurrences: 10/11 - 5 * 10/26 < 0, so 0.
//   "cherry" from a RELEVANTWORDS tag in doc 2 (13 tokens): f = 3 * 1/13; relevance = 1.151508 * 0.230769.
TEST(RelevantWords, WeightsOfThreeTextsWorkedByHand)
{
    CDocMan index(WordLanguage::English);
    index.AddDocument(u"apple apple pear"_s);
    // One "pear" and ten "kiwi" make the 11 tokens counted for document 1.
    index.AddDocument(u"pear "_s + Words(u"kiwi"_s, 10));
    // The tagged "cherry", one "pear" and eleven "mango" make the 13 tokens counted for document
    // 2.
    index.AddDocument(u"<RELEVANTWORDS>cherry</RELEVANTWORDS>pear "_s + Words(u"mango"_s, 11));
    ASSERT_TRUE(index.SummariseWords());
    ASSERT_TRUE(index.Correlate());
    EXPECT_NEAR(RelevanceOf(index, 0, u"apple"_s), 0.341188, 1e-5);
    EXPECT_EQ(RelevanceOf(index, 0, u"pear"_s), 0.0);
    EXPECT_EQ(RelevanceOf(index, 1, u"kiwi"_s), 0.0);
    EXPECT_NEAR(RelevanceOf(index, 2, u"cherry"_s), 1.151508 * 3.0 / 13.0, 1e-5);
    // A document without any relevant word is still named, by its most frequent word.
    EXPECT_EQ(index.Evaluate(1).name, u"kiwi"_s);
    EXPECT_EQ(index.Evaluate(0).name, u"apple"_s);
}

TEST(RelevantWords, SingleDocumentStillHasAMostRelevantWord)
{
    CDocMan index(WordLanguage::English);
    // Five tokens, two of them forms of "zebra"; "and" and "the" are expected to weigh nothing.
    index.AddDocument(u"Zebra zebra stripes and the"_s);
    ASSERT_TRUE(index.SummariseWords());
    ASSERT_TRUE(index.Correlate());
    const auto top = index.TopWords(0, 5);
    ASSERT_FALSE(top.empty());
    // Both spellings occur, and the reported text is the first form written, "Zebra".
    EXPECT_EQ(index.WordText(top.front().word), u"Zebra"_s);
    // Alone, a word's share decides: ln(2)^1.5 * 2/5.
    EXPECT_NEAR(top.front().relevance, 0.230833, 1e-5);
    EXPECT_EQ(RelevanceOf(index, 0, u"and"_s), 0.0);
    EXPECT_EQ(index.Evaluate(0).name, u"Zebra"_s);
}

TEST(RelevantWords, EmptyDocumentsAndSetsGiveNothingButNoFault)
{
    // With no documents at all, the queries for documents 0 and 3 must give empty results, not
    // fail.
    CDocMan none(WordLanguage::German);
    EXPECT_TRUE(none.SummariseWords());
    EXPECT_TRUE(none.Correlate());
    EXPECT_TRUE(none.Evaluate(0).name.isEmpty());
    EXPECT_TRUE(none.TopWords(3, 5).empty());

    CDocMan blanks(WordLanguage::German);
    blanks.AddDocument(QString());
    // Blanks, line breaks and punctuation only; the next document holds only German stop words, so
    // no document gets a word or a name.
    blanks.AddDocument(u"  \n\r\n . , ; "_s);
    blanks.AddDocument(u"der die das und"_s);
    EXPECT_TRUE(blanks.SummariseWords());
    EXPECT_TRUE(blanks.Correlate());
    for (int d = 0; d < blanks.DocumentCount(); ++d) {
        // Marks each failure with the document number.
        SCOPED_TRACE(d);
        EXPECT_TRUE(blanks.TopWords(d, 5).empty());
        const DocSummary summary = blanks.Evaluate(d);
        EXPECT_TRUE(summary.name.isEmpty());
    }
}

TEST(RelevantWords, WordFormsAreGroupedByStem)
{
    CDocMan index(WordLanguage::English);
    index.AddDocument(u"connection connections connected. Other words here."_s);
    // A second document keeps the stem out of some documents; as "pear" showed, a word found in
    // every document weighs 0.
    index.AddDocument(Words(u"filler"_s, 30));
    ASSERT_TRUE(index.Correlate());
    const auto top = index.TopWords(0, 1);
    ASSERT_EQ(top.size(), 1u);
    const CWordData& word = index.Words().Word(top.front().word);
    // Forms are listed in order of first appearance, and occurrences count all three forms
    // together.
    EXPECT_EQ(word.forms, (QStringList{u"connection"_s, u"connections"_s, u"connected"_s}));
    EXPECT_EQ(word.occurrences, 3);
}

TEST(RelevantWords, TagsTitleAndSummary)
{
    CDocMan index(WordLanguage::English);
    const QString sentence = u"The reactor coolant loop failed twice during the reactor test."_s;
    // The TITLE tag gives the name and the URL tag the document's url; the expected summary is the
    // sentence holding "reactor" twice.
    index.AddDocument(u"<TITLE>Report</TITLE><URL>http://x/</URL>Minutes of the meeting. "_s + sentence +
                      u" Lunch was served."_s);
    // Twenty repetitions put "minutes", "meeting", "lunch" and "served" into both documents, so
    // only the reactor sentence's words stay relevant.
    index.AddDocument(Words(u"minutes meeting lunch served"_s, 20));
    ASSERT_TRUE(index.SummariseWords());
    ASSERT_TRUE(index.Correlate());
    const DocSummary summary = index.Evaluate(0);
    EXPECT_EQ(summary.name, u"Report"_s);
    EXPECT_EQ(index.Document(0).url, u"http://x/"_s);
    EXPECT_EQ(summary.summary, sentence);
}

TEST(RelevantWords, SummaryLengthIsBounded)
{
    CDocMan index(WordLanguage::English);
    // 2000 words give a text far longer than kMaxSummary; the bound allows one character beyond
    // it.
    index.AddDocument(Words(u"longword"_s, 2000));
    index.AddDocument(u"other"_s);
    ASSERT_TRUE(index.Correlate());
    const DocSummary summary = index.Evaluate(0);
    EXPECT_LE(summary.summary.size(), CDocMan::kMaxSummary + 1);
    EXPECT_FALSE(summary.summary.isEmpty());
}

TEST(RelevantWords, RepeatedPhrasesAreFoundOnlyInLongEnoughDocuments)
{
    CDocMan index(WordLanguage::English);
    // The three-word phrase occurs twice here and once in the three-word document 1, which is
    // expected to record no phrase.
    index.AddDocument(u"quantum flux capacitor one two three. The quantum flux capacitor again four five."_s);
    index.AddDocument(u"quantum flux capacitor"_s);
    for (int k = 0; k < 5; ++k) {
        index.AddDocument(Words(u"filler"_s, 40));
    }
    ASSERT_TRUE(index.SummariseWords());
    ASSERT_GE(index.PhraseCount(), 1);
    EXPECT_EQ(index.PhraseText(0), u"quantum flux capacitor"_s);
    EXPECT_TRUE(index.Document(1).phrases.empty());
    ASSERT_TRUE(index.Correlate());
    EXPECT_GT(RelevanceOf(index, 0, u"flux"_s), 0.0);
}

TEST(RelevantWords, UserStopWordsAndDictionaryChangeWeights)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The user stop list holds a comment line and "Zebra"; eng.dic below gives "stripe" the weight
    // 2.5.
    QFile stop(QDir(dir.path()).filePath(u"eng_user_stop.txt"_s));
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.write("# mine\nZebra\n");
    stop.close();
    QFile dic(QDir(dir.path()).filePath(u"eng.dic"_s));
    ASSERT_TRUE(dic.open(QIODevice::WriteOnly));
    dic.write("stripe\t2.5\n");
    dic.close();
    CDocMan index(WordLanguage::English, dir.path());
    index.AddDocument(u"zebra zebra zebra stripes"_s);
    ASSERT_TRUE(index.Correlate());
    // The stop word applies in spite of the case difference; "stripes" gets ln(2)^1.5 times the
    // dictionary weight 2.5 times its share of 1 in 4 tokens.
    EXPECT_EQ(RelevanceOf(index, 0, u"zebra"_s), 0.0);
    EXPECT_NEAR(RelevanceOf(index, 0, u"stripes"_s), std::pow(std::log(2.0), 1.5) * 2.5 / 4.0, 1e-6);
}

TEST(RelevantWords, SimilarDocumentsShareRelevantWords)
{
    CDocMan index(WordLanguage::English);
    // Documents 0 and 1 share three words; document 2 shares none with any other, and the filler
    // documents keep df below the document count.
    index.AddDocument(u"violin cello viola orchestra"_s);
    index.AddDocument(u"violin cello viola concert"_s);
    index.AddDocument(u"tractor harvest wheat field"_s);
    for (int k = 0; k < 4; ++k) {
        index.AddDocument(Words(u"filler"_s, 40));
    }
    ASSERT_TRUE(index.Correlate());
    EXPECT_EQ(index.SimilarDocuments(0), std::vector<int>{1});
    EXPECT_TRUE(index.SimilarDocuments(2).empty());
}

TEST(RelevantWords, ProgressStopsWhenAborted)
{
    CDocMan index(WordLanguage::English);
    for (int k = 0; k < 5; ++k) {
        index.AddDocument(u"some text"_s);
    }
    // Correlate() sees the abort on its third AbortRequested() call; the last position reported
    // must lie within the 10 to 60 range passed.
    CAbortAfter abort(2);
    EXPECT_FALSE(index.Correlate(&abort, 10, 60));
    EXPECT_GE(abort.m_last, 10);
    EXPECT_LE(abort.m_last, 60);
}

namespace {

// Texts over a small vocabulary, so that many phrases repeat at every length up to beyond a window:
// sentence ends, line breaks, capitals, stop words and numbers, titles and word tags, short texts.
QStringList GeneratedTexts(int count)
{
    static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vo"};
    QStringList vocabulary = {u"the"_s, u"and"_s, u"of"_s, u"42"_s};
    // Fixed seed, so every run generates the same texts, which the stored digest depends on.
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t range) {
        // Linear congruential step wrapping modulo 2^32; shifting by 8 drops the weaker low bits
        // before the range is applied.
        state = state * 1664525U + 1013904223U;
        return (state >> 8) % range;
    };
    while (vocabulary.size() < 64) {
        QString word;
        // Two or three syllables per word.
        for (std::uint32_t s = 0, n = 2 + next(2); s < n; ++s) {
            word += QLatin1StringView(kSyllables[next(8)]);
        }
        vocabulary.append(word);
    }
    // Twelve words inserted before a word with a chance of 1 in 23, so long phrases repeat across
    // texts.
    const QString run = u"lomi kane rusa tevo mika losa neru vote kalo mine ruka sate"_s;
    QStringList texts;
    for (int d = 0; d < count; ++d) {
        QString text;
        // About 1 text in 5 gets a title, and about 1 in 7 a RELEVANTWORDS tag.
        if (next(5) == 0) {
            text += u"<TITLE>"_s + vocabulary[static_cast<qsizetype>(next(64))] + u"</TITLE>"_s;
        }
        if (next(7) == 0) {
            text +=
                u"<RELEVANTWORDS>"_s + vocabulary[static_cast<qsizetype>(next(64))] + u"</RELEVANTWORDS>"_s;
        }
        // About 1 text in 6 is short (0 to 8 words); the others have 10 to 119.
        const std::uint32_t words = next(6) == 0 ? next(9) : 10 + next(110);
        for (std::uint32_t w = 0; w < words; ++w) {
            if (next(23) == 0) {
                text += run + u' ';
            }
            // Zipf-like: low numbers far more often.
            QString word = vocabulary[static_cast<qsizetype>(next(1 + next(64)))];
            // Words 0, 11, 22 and so on are capitalised; each follows the ". " written after words
            // 10, 21 and so on.
            if (w % 11 == 0) {
                word[0] = word[0].toUpper();
            }
            text += word;
            // About 1 break in 37 is a line feed instead of a blank.
            text += w % 11 == 10 ? u". "_s : (next(37) == 0 ? u"\n"_s : u" "_s);
        }
        texts.append(text);
    }
    return texts;
}

// Everything the index answers, as text.
QString Answers(const CDocMan& index)
{
    // One line per phrase, then one per document, so that the digest covers every query.
    QString out;
    for (int p = 0; p < index.PhraseCount(); ++p) {
        const CPhrase& phrase = index.Phrase(p);
        out += u"P%1 %2 %3 %4 %5 %6 %7\n"_s.arg(p)
                   .arg(index.PhraseText(p))
                   .arg(phrase.doc)
                   .arg(phrase.pos)
                   .arg(phrase.length)
                   .arg(phrase.docCount)
                   .arg(phrase.occurrences);
    }
    for (int d = 0; d < index.DocumentCount(); ++d) {
        out += u"D%1"_s.arg(d);
        for (const auto& [number, count] : index.Document(d).phrases) {
            out += u" %1x%2"_s.arg(number).arg(count);
        }
        for (const RelevantWord& w : index.TopWords(d, 8)) {
            // Nine significant digits, so even small changes in a weight alter the text and its
            // digest.
            out += u" "_s + index.WordText(w.word) + u'=' +
                   QString::number(static_cast<double>(w.relevance), 'g', 9);
        }
        const DocSummary summary = index.Evaluate(d);
        out += u" |"_s + summary.name + u'|' + summary.summary + u'|';
        for (const int other : index.SimilarDocuments(d, 2, 5)) {
            out += u" ~%1"_s.arg(other);
        }
        out += u'\n';
    }
    return out;
}

} // namespace

// The phrase search groups equal phrases by their words and the word lookup runs on its own table;
// the answers over a generated set must stay those of the straightforward search and hash map they
// replaced: phrase numbers, counts, relevances to the last bit, names, summaries, similar texts.
TEST(RelevantWords, GeneratedSetKeepsTheAnswersOfTheStraightforwardSearch)
{
    CDocMan index(WordLanguage::English);
    for (const QString& text : GeneratedTexts(400)) {
        index.AddDocument(text);
    }
    ASSERT_TRUE(index.SummariseWords());
    ASSERT_TRUE(index.Correlate());
    const QString answers = Answers(index);
    // Over 100 phrases make sure the grouped phrase search has real work to do.
    EXPECT_GT(index.PhraseCount(), 100);
    EXPECT_TRUE(answers.contains(u"lomi kane rusa tevo mika losa neru vote kalo mine"_s));
    // The SHA-256 digest, in hex, of the UTF-8 answers; any change in the answers changes it.
    const QByteArray digest = QCryptographicHash::hash(answers.toUtf8(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(digest.toStdString(), "b8f3b1ac2e90ef8dc00749340dc50bf6108de787582ce745ad54aa006f8964ce");
}

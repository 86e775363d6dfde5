/*
 * Turns each added text into one list of word tokens (title, then body, then tag words), adds its
 * word counts to corpus totals, and scores a word's relevance in one document against those
 * totals. AddDocument() reads and strips the leading tags, calls Tokenise() once per section and
 * then CountWords(). Factor() and WordFactors() compute the part of a score that is the same for
 * every document. BaseRelevance() adds the document's own counts. Factors depend on docCount and
 * m_totalTokens, which grow with each AddDocument(), so they must be computed only after the last
 * document is added.
 */
#include "text/CDocMan.h"

#include "common/IProgress.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// kind -1 and -2 mark the title and address; a positive kind is passed to Tokenise() for the tag
// words, and a document keeps the largest one it meets.
struct LeadingTag
{
    QString name;
    int kind;
};

// The tag names a document may start with; kind -1 for the title, -2 for the address.
const LeadingTag kLeadingTags[] = {
    {u"TITLE"_s, -1},
    {u"TITEL"_s, -1},
    {u"URL"_s, -2},
    {u"RELEVANTWORDSAUTO"_s, 1},
    {u"RELEVANTEWORTEAUTO"_s, 1},
    {u"RELEVANTWORDS"_s, 2},
    {u"RELEVANTEWORTE"_s, 2},
};

bool IsSentenceEnd(QChar c) { return c == u'.' || c == u'!' || c == u'?'; }

} // namespace

CDocMan::CDocMan(WordLanguage language, const QString& userFolder)
    : m_words(language, userFolder)
{
}

CDocMan::~CDocMan() = default;

int CDocMan::AddDocument(const QString& text, const QString& name, const QString& url)
{
    CDoc doc;
    doc.number = DocumentCount();
    doc.name = name;
    doc.url = url;
    QStringView rest(text);
    QString tagWords;
    for (;;) {
        rest = rest.trimmed();
        const LeadingTag* found = nullptr;
        for (const LeadingTag& tag : kLeadingTags) {
            // The open tag ends in '>', so a name matches only in full, with case ignored.
            const QString open = u'<' + tag.name + u'>';
            if (rest.startsWith(open, Qt::CaseInsensitive) &&
                (!found || tag.name.size() > found->name.size())) {
                found = &tag;
            }
        }
        if (!found) {
            break;
        }
        // Skips '<', the name and '>': the name's length plus 2.
        rest = rest.mid(found->name.size() + 2);
        const QString close = u"</"_s + found->name + u'>';
        const qsizetype end = rest.indexOf(close, 0, Qt::CaseInsensitive);
        // Without a closing tag the content runs to the end of the text, and rest becomes empty
        // (see below), so the body is empty.
        const QStringView content = end < 0 ? rest : rest.first(end);
        if (found->kind == -1) {
            doc.title = content.trimmed().toString();
        } else if (found->kind == -2) {
            // A url passed by the caller takes precedence over a URL tag.
            doc.url = doc.url.isEmpty() ? content.trimmed().toString() : doc.url;
        } else {
            // All tag words share one kind: with both RELEVANTWORDSAUTO (1) and RELEVANTWORDS (2),
            // every tag word is tokenised as kind 2.
            tagWords += content;
            tagWords += u' ';
            doc.tagKind = std::max(doc.tagKind, found->kind);
        }
        rest = end < 0 ? QStringView() : rest.mid(end + close.size());
    }
    doc.source = text;
    // rest points into text, so its offset from text's start is where the body begins; an empty
    // rest means an empty body.
    doc.bodyOffset = rest.isEmpty() ? text.size() : rest.data() - text.constData();
    // Tokens are laid out as title, body, tags; titleStart stays 0 and bodyStart/tagStart mark the
    // section boundaries.
    Tokenise(doc, doc.title, 0, false);
    doc.bodyStart = static_cast<int>(doc.tokens.size());
    Tokenise(doc, doc.Body(), 0, true);
    doc.tagStart = static_cast<int>(doc.tokens.size());
    // Counts line-break tokens as well as words.
    doc.bodyTokens = doc.tagStart - doc.bodyStart;
    Tokenise(doc, tagWords, doc.tagKind, false);
    // Ten thousand documents keep their tokens to the end: no room to spare.
    doc.tokens.shrink_to_fit();
    doc.sentenceOffsets.shrink_to_fit();
    doc.sentenceTokens.shrink_to_fit();
    CountWords(doc);
    m_docs.push_back(std::move(doc));
    return DocumentCount() - 1;
}

void CDocMan::Tokenise(CDoc& doc, QStringView text, int kind, bool body)
{
    const qsizetype n = text.size();
    bool sentenceOpen = false;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        // A lone '\r' or '\n' is a break, and "\r\n" gives a single one: its '\r' falls through to
        // the blank skip below.
        if (c == u'\n' || (c == u'\r' && (i + 1 >= n || text[i + 1] != u'\n'))) {
            doc.tokens.push_back(CWordContext::kLineBreak * CWordContext::kFormsPerWord);
            sentenceOpen = false;
            ++i;
            continue;
        }
        if (c <= u' ') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && text[i] > u' ') {
            ++i;
        }
        qsizetype first = start;
        qsizetype last = i;
        // Punctuation is trimmed from both ends: "(end)." yields "end", and its trailing '.'
        // closes the sentence. A chunk with no letters or digits, such as "?!", adds no token but
        // can still close the sentence.
        while (first < last && !text[first].isLetterOrNumber()) {
            ++first;
        }
        bool ends = false;
        while (last > first && !text[last - 1].isLetterOrNumber()) {
            ends = ends || IsSentenceEnd(text[last - 1]);
            --last;
        }
        if (first < last) {
            if (body && !sentenceOpen) {
                // The offset is where the chunk starts, leading punctuation included, relative to
                // the text passed in (the body, for body text).
                doc.sentenceOffsets.push_back(static_cast<std::uint32_t>(start));
                doc.sentenceTokens.push_back(static_cast<std::uint32_t>(doc.tokens.size()));
                sentenceOpen = true;
            }
            doc.tokens.push_back(m_words.Token(text.sliced(first, last - first), kind));
        }
        if (ends) {
            sentenceOpen = false;
        }
    }
}

void CDocMan::CountWords(const CDoc& doc)
{
    std::vector<std::uint32_t> words;
    words.reserve(doc.tokens.size());
    for (const std::uint32_t token : doc.tokens) {
        // Dividing a token by kFormsPerWord gives its word number.
        const std::uint32_t word = token / CWordContext::kFormsPerWord;
        if (word != CWordContext::kLineBreak) {
            words.push_back(word);
        }
    }
    // Line breaks are excluded from the total, but title and tag words are included.
    m_totalTokens += static_cast<qint64>(words.size());
    std::sort(words.begin(), words.end());
    for (size_t i = 0; i < words.size();) {
        size_t j = i;
        while (j < words.size() && words[j] == words[i]) {
            ++j;
        }
        CWordData& data = m_words.Word(static_cast<int>(words[i]));
        // Sorting groups equal words, so docCount rises once per document and occurrences by the
        // run length. For words [3,3,7], word 3 gets +1 document and +2 occurrences.
        ++data.docCount;
        data.occurrences += static_cast<qint64>(j - i);
        i = j;
    }
}

CDocMan::WordFactor CDocMan::Factor(const CWordData& word) const
{
    const qint64 n = DocumentCount();
    WordFactor factor;
    factor.kind = word.kind;
    factor.weighted = word.weight > 0.0;
    if (m_totalTokens <= 0 || n <= 0 || word.weight <= 0.0) {
        return factor;
    }
    // background is five times the word's share of all tokens in the corpus.
    factor.background = 5.0 * static_cast<double>(word.occurrences) / static_cast<double>(m_totalTokens);
    const double df = std::max(word.docCount, 1);
    // -ln(df/n). With n=10 and df=1 this is about 2.303, giving scale 2.303^1.5 ≈ 3.49 times the
    // weight. A word found in every document gets rarity 0 and so scale 0.
    const double rarity = n > 1 ? -std::log(df / static_cast<double>(n)) : std::log(2.0);
    if (rarity > 0.0) {
        factor.scale = std::pow(rarity, 1.5) * word.weight;
    }
    return factor;
}

double CDocMan::Relevance(const WordFactor& factor, double tf, double length) const
{
    if (length <= 0.0 || factor.scale <= 0.0 || tf <= 0.0) {
        return 0.0;
    }
    // Example for kind 0: tf 4 and length 200 give share 0.02. With background 0.01, f is 0.01,
    // and with scale 3.49 the relevance is 0.0349. Any kind other than 0, 1 or 2 leaves f at 0.
    const double share = tf / length;
    double f = 0.0;
    if (factor.kind == 0) {
        // One document alone has nothing to be weighed against: its own share decides.
        f = DocumentCount() > 1 ? share - factor.background : share;
    } else if (factor.kind == 1) {
        f = 1.05 * share;
    } else if (factor.kind == 2) {
        f = 3.0 * share;
    }
    return f > 0.0 ? factor.scale * f : 0.0;
}

double CDocMan::Relevance(const CWordData& word, double tf, double length) const
{
    return Relevance(Factor(word), tf, length);
}

std::vector<CDocMan::WordFactor> CDocMan::WordFactors() const
{
    // Indexed by word number, which is how BaseRelevance() looks entries up.
    std::vector<WordFactor> factors(static_cast<size_t>(m_words.WordCount()));
    for (int w = 0; w < m_words.WordCount(); ++w) {
        factors[static_cast<size_t>(w)] = Factor(m_words.Word(w));
    }
    return factors;
}

std::vector<RelevantWord> CDocMan::BaseRelevance(const CDoc& doc,
                                                 const std::vector<WordFactor>& factors) const
{
    std::vector<std::uint32_t> words;
    words.reserve(doc.tokens.size());
    for (const std::uint32_t token : doc.tokens) {
        const std::uint32_t word = token / CWordContext::kFormsPerWord;
        if (word != CWordContext::kLineBreak) {
            words.push_back(word);
        }
    }
    std::sort(words.begin(), words.end());
    // The length is all word tokens of the document (title, body and tags) without line breaks.
    const double length = static_cast<double>(words.size());
    // Kept per document to the end: gathered here, then copied at its exact size.
    std::vector<RelevantWord> result;
    result.reserve(words.size());
    for (size_t i = 0; i < words.size();) {
        size_t j = i;
        while (j < words.size() && words[j] == words[i]) {
            ++j;
        }
        const int number = static_cast<int>(words[i]);
        const double relevance =
            Relevance(factors[static_cast<size_t>(number)], static_cast<double>(j - i), length);
        if (relevance > 0.0) {
            result.push_back({number, static_cast<float>(relevance)});
        }
        i = j;
    }
    // The result comes out sorted by word number, as CDoc::relevant expects.
    return {result.begin(), result.end()};
}

/*
 * Maps the word forms of a text to numbered tokens grouped by word, where a word is every form
 * that shares one stem in the chosen language. The constructor loads stop words and an optional
 * dictionary of weights. Token then hashes each exact form into an open-addressing table over a
 * pool of UTF-16 text, and only a form not seen before goes through NewForm, which lower-cases and
 * stems it to find or create its word. A token is the word number times kFormsPerWord plus the
 * form's index within the word, so dividing by kFormsPerWord gives the word back.
 */
#include "text/CWordContext.h"

#include "text/CTextDecoder.h"

#include <QDir>
#include <QFile>

#include <libstemmer.h>

using namespace Qt::StringLiterals;

namespace {

// libstemmer's algorithm name; any value outside the listed languages also gets German.
const char* StemmerName(WordLanguage language)
{
    switch (language) {
    case WordLanguage::English:
        return "english";
    case WordLanguage::French:
        return "french";
    case WordLanguage::Spanish:
        return "spanish";
    case WordLanguage::Italian:
        return "italian";
    case WordLanguage::German:
        break;
    }
    return "german";
}

// True for text made only of digits, dots, commas and hyphens, such as "1,5" or "1914-1918"; such
// words get weight 0.
bool IsNumber(const QString& word)
{
    for (const QChar c : word) {
        if (!c.isDigit() && c != u'.' && c != u',' && c != u'-') {
            return false;
        }
    }
    return true;
}

} // namespace

void CWordContext::StemmerDelete::operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }

// The stop lists are read before the dictionary, and the files in userFolder only when a folder is
// given; a missing file adds nothing. Stop words are lower-cased to match the lower-case form that
// NewWord checks.
CWordContext::CWordContext(WordLanguage language, const QString& userFolder)
    : m_language(language)
    , m_stemmer(sb_stemmer_new(StemmerName(language), "UTF_8"))
{
    const QString stem = FileStem(language);
    for (const QString& word : ReadWordFile(u":/trelvane/words/"_s + stem + u"_stop.txt"_s)) {
        m_stopWords.insert(word.toLower());
    }
    if (!userFolder.isEmpty()) {
        const QDir folder(userFolder);
        for (const QString& word : ReadWordFile(folder.filePath(stem + u"_user_stop.txt"_s))) {
            m_stopWords.insert(word.toLower());
        }
        LoadDictionary(folder.filePath(stem + u".dic"_s));
    }
    // The two reserved words come first, so word numbers from NewWord start after them; both weigh
    // 0, and the line break's only form is a line feed.
    m_words.resize(2);
    m_words[kLineBreak].forms.append(u"\n"_s);
    m_words[kLineBreak].weight = 0.0;
    m_words[kOverflow].weight = 0.0;
}

CWordContext::~CWordContext() = default;

QString CWordContext::FileStem(WordLanguage language)
{
    switch (language) {
    case WordLanguage::English:
        return u"eng"_s;
    case WordLanguage::French:
        return u"fren"_s;
    case WordLanguage::Spanish:
        return u"span"_s;
    case WordLanguage::Italian:
        return u"ital"_s;
    case WordLanguage::German:
        break;
    }
    return u"deu"_s;
}

// Lines are split at LF and trimmed, which also drops the CR of Windows files; blank lines and
// lines starting with "#" are left out. A file that cannot be opened gives an empty list.
QStringList CWordContext::ReadWordFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList words;
    const QString text = CTextDecoder::DecodeWithBom(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#')) {
            words.append(line.toString());
        }
    }
    return words;
}

// Each line is a word with an optional tab and weight, and no tab means 1.0. A weight that does
// not parse or is negative drops the line. Keys are stems, so one entry covers every form of its
// word.
void CWordContext::LoadDictionary(const QString& path)
{
    for (const QString& line : ReadWordFile(path)) {
        const qsizetype tab = line.indexOf(u'\t');
        const QString word = (tab < 0 ? line : line.left(tab)).trimmed().toLower();
        bool ok = true;
        const double weight = tab < 0 ? 1.0 : line.mid(tab + 1).trimmed().toDouble(&ok);
        if (!word.isEmpty() && ok && weight >= 0.0) {
            m_dictionary.insert(Stem(word), weight);
        }
    }
}

// Without a stemmer, or when the library returns null, the word is its own stem.
QString CWordContext::Stem(const QString& lower)
{
    if (!m_stemmer) {
        return lower;
    }
    const QByteArray utf8 = lower.toUtf8();
    const sb_symbol* stem = sb_stemmer_stem(
        m_stemmer.get(), reinterpret_cast<const sb_symbol*>(utf8.constData()), static_cast<int>(utf8.size()));
    if (!stem) {
        return lower;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(stem), sb_stemmer_length(m_stemmer.get()));
}

// FNV-1a over the UTF-16 units, folded to 32 bits. Lookup is case-sensitive, so "House" and
// "house" are separate forms of one word. The slot is looked up again after growth because
// GrowForms replaces the vector the reference points into. A word keeps the highest kind it has
// been seen with.
std::uint32_t CWordContext::Token(QStringView form, int kind)
{
    const std::u16string_view key(form.utf16(), static_cast<size_t>(form.size()));
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (const char16_t c : key) {
        h = (h ^ c) * 0x100000001B3ULL;
    }
    const auto hash = static_cast<std::uint32_t>(h ^ (h >> 32));
    FormSlot* slot = &FindForm(key, hash);
    if (slot->token == kNoToken) {
        const std::uint32_t token = NewForm(form.toString());
        // Keeps the table at most three quarters full so that FindForm always meets an empty slot:
        // with 1024 slots, adding the 769th form doubles the table to 2048.
        if (4 * (m_formCount + 1) > 3 * m_formSlots.size()) {
            GrowForms();
            slot = &FindForm(key, hash);
        }
        *slot = {hash, token, static_cast<std::uint32_t>(m_formPool.size()),
                 static_cast<std::uint32_t>(key.size())};
        m_formPool.append(key);
        ++m_formCount;
    }
    CWordData& word = m_words[slot->token / kFormsPerWord];
    if (kind > word.kind) {
        word.kind = kind;
    }
    return slot->token;
}

// Linear probing from a multiplicative scramble of the hash. The mask needs a power-of-two size,
// which 1024 and each doubling keep. Returns either the slot holding form or the empty slot where
// it belongs.
CWordContext::FormSlot& CWordContext::FindForm(std::u16string_view form, std::uint32_t hash)
{
    if (m_formSlots.empty()) {
        m_formSlots.resize(1024);
    }
    const size_t mask = m_formSlots.size() - 1;
    size_t i = (hash * size_t{0x9E3779B1}) & mask;
    for (;;) {
        FormSlot& slot = m_formSlots[i];
        if (slot.token == kNoToken ||
            (slot.hash == hash && slot.length == form.size() &&
             std::u16string_view(m_formPool).substr(slot.offset, slot.length) == form)) {
            return slot;
        }
        i = (i + 1) & mask;
    }
}

// Swaps in a table twice the size and reinserts each used slot with its stored hash, so no text is
// hashed again; pool offsets stay valid because the pool is untouched.
void CWordContext::GrowForms()
{
    std::vector<FormSlot> old(m_formSlots.size() * 2);
    old.swap(m_formSlots);
    for (const FormSlot& slot : old) {
        if (slot.token != kNoToken) {
            FindForm(std::u16string_view(m_formPool).substr(slot.offset, slot.length), slot.hash) = slot;
        }
    }
}

// A lower-case form seen before reuses its word without stemming again; forms of the overflow word
// are not remembered, so each one is stemmed again. Once a word has kFormsPerWord distinct forms,
// a new form shares index 0 with the word's first form.
std::uint32_t CWordContext::NewForm(const QString& form)
{
    const QString lower = form.toLower();
    int number = m_byForm.value(lower, -1);
    if (number < 0) {
        const QString key = Stem(lower);
        number = m_byStem.value(key, -1);
        if (number < 0) {
            number = NewWord(key, lower);
        }
        if (number != kOverflow) {
            m_byForm.insert(lower, number);
        }
    }
    CWordData& word = m_words[static_cast<size_t>(number)];
    qsizetype formIndex = word.forms.indexOf(form);
    if (formIndex < 0) {
        formIndex = 0;
        if (word.forms.size() < static_cast<qsizetype>(kFormsPerWord)) {
            word.forms.append(form);
            formIndex = word.forms.size() - 1;
        }
    }
    return static_cast<std::uint32_t>(number) * kFormsPerWord + static_cast<std::uint32_t>(formIndex);
}

// Once kMaxWords words exist, every new stem falls into the overflow word. Stop words, one-letter
// words and numbers weigh 0; other words take their stem's dictionary weight, or 1.0 when it has
// none.
int CWordContext::NewWord(const QString& key, const QString& lower)
{
    if (WordCount() >= kMaxWords) {
        return kOverflow;
    }
    CWordData word;
    if (m_stopWords.contains(lower) || lower.size() < 2 || IsNumber(lower)) {
        word.weight = 0.0;
    } else {
        word.weight = m_dictionary.value(key, 1.0);
    }
    m_words.push_back(std::move(word));
    const int number = WordCount() - 1;
    m_byStem.insert(key, number);
    return number;
}

#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sb_stemmer;

enum class WordLanguage {
    German = 1,
    English = 2,
    French = 3,
    Spanish = 4,
    Italian = 5,
};

// One word of the relevant-word index: every form of it the documents used, grouped by stem.
struct CWordData
{
    QStringList forms;
    double weight = 1.0;
    // 0 ordinary text, 1 from a "RELEVANTWORDSAUTO" tag, 2 from a "RELEVANTWORDS" tag.
    int kind = 0;
    int docCount = 0;
    qint64 occurrences = 0;
};

// Numbers words and keeps their records. A token is word number × 1024 + form index in 32 bits; the
// numbers are capped so that the product never overflows: words beyond the cap share one record of
// weight 0, forms beyond 1024 count as the first form.
class CWordContext
{
public:
    static constexpr std::uint32_t kFormsPerWord = 1024;
    static constexpr int kMaxWords = static_cast<int>(UINT32_MAX / kFormsPerWord);
    // Reserved numbers: the line break token and the shared record of words beyond the cap.
    static constexpr int kLineBreak = 0;
    static constexpr int kOverflow = 1;

    // Reads the shipped stop words of the language, then from userFolder (when not empty) the user's stop
    // words and the dictionary; files that cannot be read are skipped.
    explicit CWordContext(WordLanguage language, const QString& userFolder = {});
    ~CWordContext();
    CWordContext(const CWordContext&) = delete;
    CWordContext& operator=(const CWordContext&) = delete;

    // The token of one cleaned word as it stands in the text.
    std::uint32_t Token(QStringView form, int kind);

    int WordCount() const { return static_cast<int>(m_words.size()); }

    CWordData& Word(int number) { return m_words[static_cast<size_t>(number)]; }

    const CWordData& Word(int number) const { return m_words[static_cast<size_t>(number)]; }

    bool IsStopWord(const QString& lowerForm) const { return m_stopWords.contains(lowerForm); }

    WordLanguage Language() const { return m_language; }

    // The file stem of a language's word files ("deu", "eng", "fren", "span", "ital").
    static QString FileStem(WordLanguage language);
    // Words of a word file (see resources/words/README.md): one entry per line, "#" comments.
    static QStringList ReadWordFile(const QString& path);

private:
    int NewWord(const QString& key, const QString& lower);
    std::uint32_t NewForm(const QString& form);

    // Every form seen, as written, to its token: one lookup without a copy for all but the first use.
    // Open addressing over one array, the forms' characters in one pool: a lookup touches a slot and
    // the characters it compares, not a chain of nodes.
    struct FormSlot
    {
        std::uint32_t hash = 0;
        std::uint32_t token = kNoToken;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    static constexpr std::uint32_t kNoToken = UINT32_MAX;
    FormSlot& FindForm(std::u16string_view form, std::uint32_t hash);
    void GrowForms();

    std::vector<FormSlot> m_formSlots;
    std::u16string m_formPool;
    size_t m_formCount = 0;
    QString Stem(const QString& lower);
    void LoadDictionary(const QString& path);

    WordLanguage m_language;
    std::vector<CWordData> m_words;
    // Stem to number, and the lower-case form to number so that the stemmer runs once per form.
    QHash<QString, int> m_byStem;
    QHash<QString, int> m_byForm;
    QSet<QString> m_stopWords;
    QHash<QString, double> m_dictionary;

    struct StemmerDelete
    {
        void operator()(sb_stemmer* s) const;
    };

    std::unique_ptr<sb_stemmer, StemmerDelete> m_stemmer;
};

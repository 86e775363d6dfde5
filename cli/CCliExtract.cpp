/*
 * Implements two commands on the extraction helper. Extract prints one document's text and can
 * save its preview image. Words indexes several files and prints the most relevant words of each.
 * Words builds a single index over all files, with the chosen language and the user's word folder,
 * before any ranking is read.
 */
#include "cli/CCliCommands.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "extract/CExtractClient.h"
#include "text/CDocMan.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// How many top words Words prints for each file.
constexpr int kWordsShown = 5;

// The user's own word files live where the program keeps its data.
QString UserWordFolder()
{
    // A fixed subfolder of the generic writable data location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Zentrika/Trelvane"_s;
}

// Matches a word-file stem against the five listed languages; without a match it returns false and
// leaves *language unchanged.
bool LanguageByStem(const QString& stem, WordLanguage* language)
{
    for (const WordLanguage candidate : {WordLanguage::German, WordLanguage::English, WordLanguage::French,
                                         WordLanguage::Spanish, WordLanguage::Italian}) {
        if (CWordContext::FileStem(candidate) == stem) {
            *language = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

int CCliCommands::Extract(const QStringList& args)
{
    QStringList rest = args;
    QString previewPath;
    const qsizetype flag = rest.indexOf(u"--preview"_s);
    if (flag >= 0) {
        if (flag + 1 >= rest.size()) {
            return Usage();
        }
        // The value is taken before the flag is removed, because removing the flag first would
        // shift the value down to index flag.
        previewPath = rest.takeAt(flag + 1);
        rest.removeAt(flag);
    }
    if (rest.size() != 1) {
        return Usage();
    }
    CExtractClient client;
    const ExtractResult result = client.Extract({rest[0]});
    if (!result.Ok()) {
        m_err << result.error << Qt::endl;
        return 1;
    }
    m_out << result.text;
    // A final newline is added only when the text lacks one.
    if (!result.text.endsWith(u'\n')) {
        m_out << Qt::endl;
    }
    m_out.flush();
    if (previewPath.isEmpty()) {
        return 0;
    }
    // The text has already been printed at this point; a missing preview still makes the exit code
    // 1.
    if (result.previewPng.isEmpty()) {
        m_err << LoadString(IDS_CLI_NO_PREVIEW).arg(rest[0]) << Qt::endl;
        return 1;
    }
    QFile out(previewPath);
    // A short write counts as a failure as well.
    if (!out.open(QIODevice::WriteOnly) || out.write(result.previewPng) != result.previewPng.size()) {
        m_err << LoadString(IDS_CLI_EXPORT_FAILED).arg(previewPath) << Qt::endl;
        return 1;
    }
    return 0;
}

int CCliCommands::Words(const QStringList& args)
{
    QStringList files = args;
    WordLanguage language = WordLanguage::German;
    const qsizetype flag = files.indexOf(u"--language"_s);
    if (flag >= 0) {
        if (flag + 1 >= files.size()) {
            return Usage();
        }
        // Same order as in Extract: the value first, then the flag.
        const QString stem = files.takeAt(flag + 1);
        files.removeAt(flag);
        if (!LanguageByStem(stem, &language)) {
            m_err << LoadString(IDS_CLI_UNKNOWN_LANGUAGE).arg(stem) << Qt::endl;
            return 2;
        }
    }
    if (files.isEmpty()) {
        return Usage();
    }
    CExtractClient client;
    CDocMan index(language, UserWordFolder());
    int failures = 0;
    // A failed extraction is counted, but its file is still added with whatever text the result
    // holds; the listing below relies on that order when it names document doc by files[doc].
    for (const QString& file : std::as_const(files)) {
        const ExtractResult result = client.Extract({file});
        if (!result.Ok()) {
            m_err << result.error << Qt::endl;
            ++failures;
        }
        index.AddDocument(result.text, QFileInfo(file).fileName(), file);
    }
    // Summarising and correlating run once, after all files are added, and TopWords is read only
    // after both.
    index.SummariseWords();
    index.Correlate();
    for (int doc = 0; doc < index.DocumentCount(); ++doc) {
        m_out << files[doc] << Qt::endl;
        for (const RelevantWord& word : index.TopWords(doc, kWordsShown)) {
            // Each word line is a two-space indent, the word, a tab and the relevance with six
            // decimals.
            m_out << u"  "_s << index.WordText(word.word) << u'\t' << QString::number(word.relevance, 'f', 6)
                  << Qt::endl;
        }
    }
    // Returns 1 when any file failed, even though every file is still listed.
    return failures == 0 ? 0 : 1;
}

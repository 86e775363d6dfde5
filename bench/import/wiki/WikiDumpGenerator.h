/*
 * Generates the dump with no randomness: Title names page i after two of the 30 words plus its
 * number, Sentence derives each sentence from a seed built from the page and sentence index,
 * PageText assembles one page's wikitext from these, and WriteDump wraps each page in export XML
 * after Escape. Every link target, redirect target and category is computed from the page index
 * and the total page count, so a link always names a page the same dump contains. `pages` must be
 * positive, because link targets are taken modulo it.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes a German-like MediaWiki dump of `pages` pages (about 3.7 KB of XML each): infoboxes with
// coordinates, sentences with links and piped links, references, headings, lists, a table,
// categories, interlanguage links, and one page in ten a redirect. Deterministic for a given size.
namespace wikibench {

inline const char* const kWords[] = {"Stadt",   "Fluss",  "Berg",     "Geschichte", "Kirche", "Bahnhof",
                                     "Schule",  "Verein", "Gemeinde", "Landkreis",  "Burg",   "Brücke",
                                     "Kloster", "Museum", "Rathaus",  "Hafen",      "Insel",  "Wald",
                                     "Straße",  "Markt",  "Mühle",    "Turm",       "Garten", "Schloss",
                                     "Bezirk",  "Region", "Zeitung",  "Sprache",    "Musik",  "Theater"};
inline const char* const kFiller[] = {
    "der",      "die",      "das",     "und",      "liegt",      "im",     "Norden",    "von",
    "wurde",    "erstmals", "erwähnt", "ist",      "seit",       "dem",    "Jahr",      "eine",
    "wichtige", "Rolle",    "für",     "Umgebung", "zahlreiche", "Bauten", "prägen",    "heute",
    "noch",     "Bild",     "des",     "Ortes",    "mit",        "seinen", "Einwohnern"};

// Picks the first word from i modulo 30 and the second from i divided by 30, then appends i, so
// titles stay unique even where the word pair repeats. For example, 45 gives "Hafen Fluss 45" and
// 0 gives "Stadt Stadt 0".
inline QByteArray Title(long i)
{
    const auto n = static_cast<unsigned long>(i);
    return QByteArray(kWords[n % 30]) + ' ' + kWords[(n / 30) % 30] + ' ' + QByteArray::number(i);
}

// The ampersand is replaced first; replacing it last would turn the "&lt;" and "&gt;" just written
// into "&amp;lt;" and "&amp;gt;". Quotes are left as they are, which is enough for element text.
inline QByteArray Escape(QByteArray text)
{
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

// The seed mixes the page and the sentence index, so each (page, s) pair always yields the same
// sentence. Each word then advances x by one multiply-and-add step.
inline QByteArray Sentence(long page, int s, long pages)
{
    QByteArray out;
    unsigned long x =
        static_cast<unsigned long>(page) * 2654435761UL + static_cast<unsigned long>(s) * 40503UL;
    // A sentence has 12 to 19 words, chosen by the seed before the first step.
    const int words = 12 + static_cast<int>(x % 8);
    for (int w = 0; w < words; ++w) {
        x = x * 6364136223846793005UL + 1442695040888963407UL;
        if (w > 0) {
            out += ' ';
        }
        // Words 3, 9 and 15 are links, so a sentence carries two or three of them. Word 0 is never
        // a link, so it is always a lower-case filler word.
        if (w % 6 == 3) {
            // The target lies in [0, pages), so it names a page of this dump, and sometimes a
            // redirect.
            const long target = static_cast<long>((x >> 20) % static_cast<unsigned long>(pages));
            // The low bit picks a plain link; otherwise a piped link shows one of the 30 words as
            // its label.
            out += (x & 1) ? "[[" + Title(target) + "]]"
                           : "[[" + Title(target) + "|" + kWords[(x >> 8) % 30] + "]]";
        } else {
            out += kFiller[(x >> 33) % 31];
        }
    }
    // Upper-cases the first letter by subtracting 32, which works only for ASCII a to z. Every
    // filler word starts with such a letter.
    out[0] = static_cast<char>(out[0] >= 'a' && out[0] <= 'z' ? out[0] - 32 : out[0]);
    return out + '.';
}

inline QByteArray PageText(long i, long pages)
{
    // Every tenth page (9, 19, 29 and so on) is only a redirect to the page before it. That page
    // is never a redirect itself, because its index ends in 8.
    if (i % 10 == 9) {
        return "#WEITERLEITUNG [[" + Title(i - 1) + "]]";
    }
    // Coordinates and population come from i. For i = 12: latitude 47 + 4 = "51" followed by "."
    // and "12", longitude "9.5", and population 1000 + 444 = 1444. The multiplication runs before
    // the modulo, so the population stays below 91000.
    QByteArray t = "{{Infobox Ort\n|Name = " + Title(i) +
                   "\n|Breitengrad = " + QByteArray::number(47 + i % 8) + "." + QByteArray::number(i % 97) +
                   "\n|Längengrad = " + QByteArray::number(6 + i % 9) +
                   ".5\n|Einwohner = " + QByteArray::number(1000 + i * 37 % 90000) + "\n}}\n";
    // The region link goes to page (13i + 5) modulo pages.
    t += "'''" + Title(i) + "''' ist ein Ort in der [[" + Title((i * 13 + 5) % pages) + "|Region]].";
    t += "<ref>Quelle: ''Ortsbuch'', S. " + QByteArray::number(i % 300) + ".</ref> ";
    // Sentence indices 0 to 19 are split across the lead, the history section and the list, so no
    // sentence repeats within a page.
    for (int s = 0; s < 8; ++s) {
        t += Sentence(i, s, pages) + ' ';
    }
    t += "\n\n== Geschichte ==\n";
    for (int s = 8; s < 16; ++s) {
        // Only the fourth history sentence (s == 11) is followed by the named reference.
        t += Sentence(i, s, pages) + (s == 11 ? "<ref name=\"a\">Chronik</ref> " : " ");
    }
    t += "\n\n== Sehenswürdigkeiten ==\n";
    for (int s = 16; s < 20; ++s) {
        t += "* " + Sentence(i, s, pages) + '\n';
    }
    t += "\n{| class=\"wikitable\"\n! Jahr !! Einwohner\n|-\n| 1900 || 1200\n|-\n| 2000 || 3400\n|}\n";
    t += "\n== Weblinks ==\n* [https://www.example.org/ort/" + QByteArray::number(i) + " Offizielle Seite]\n";
    t += "\n[[Kategorie:Ort in " + QByteArray(kWords[i % 30]) + "]]\n[[Kategorie:" + kWords[(i / 7) % 30] +
         "]]\n[[en:Place " + QByteArray::number(i) + "]]\n";
    return t;
}

// Returns false only when the file cannot be opened for writing. Any existing file is truncated.
inline bool WriteDump(const QString& path, long pages)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(
        "<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.10/\" version=\"0.10\" xml:lang=\"de\">\n"
        "  <siteinfo><sitename>Benchwiki</sitename></siteinfo>\n");
    for (long i = 0; i < pages; ++i) {
        // Page ids start at 1 and revision ids at 100000, so neither is ever 0. The title and the
        // text are both escaped, because wikitext contains '<' and '&'.
        file.write(
            "  <page>\n    <title>" + Escape(Title(i)) + "</title>\n    <ns>0</ns>\n    <id>" +
            QByteArray::number(i + 1) + "</id>\n    <revision>\n      <id>" + QByteArray::number(i + 100000) +
            "</id>\n      <timestamp>2024-01-01T00:00:00Z</timestamp>\n      <contributor><username>Bench"
            "</username><id>1</id></contributor>\n      <model>wikitext</model>\n      <format>text/x-wiki"
            "</format>\n      <text bytes=\"0\" xml:space=\"preserve\">" +
            Escape(PageText(i, pages)) + "</text>\n    </revision>\n  </page>\n");
    }
    file.write("</mediawiki>\n");
    return true;
}

} // namespace wikibench

/*
 * Builds one family record from its GEDCOM lines, fed to ApplyLine in file order. Level-1 lines
 * set the spouse and child identifiers, the marriage and divorce flags and the note. Level-2 lines
 * give the dates and places of those events and continue the note. Description turns the collected
 * values into HTML. A repeated line overwrites the earlier value, except children, which are
 * appended, and the flags, which only ever turn on.
 */
#include "import/gedcom/CGedcomFamily.h"

using namespace Qt::StringLiterals;
using namespace gedcom;

namespace {

// Any of these four tags counts as a marriage, and they all share one date and place, so the last
// one in the file wins.
bool IsMarriageTag(QByteArrayView tag)
{
    return TagIs(tag, "MARR") || TagIs(tag, "MARB") || TagIs(tag, "MARC") || TagIs(tag, "MARL");
}

// Like the marriage tags, these four feed a single divorce flag, date and place.
bool IsDivorceTag(QByteArrayView tag)
{
    return TagIs(tag, "ANUL") || TagIs(tag, "DIV") || TagIs(tag, "DIVF") || TagIs(tag, "MARS");
}

// An event line says the event happened unless it points elsewhere or says "N"; an empty value
// counts as yes.
bool SaysYes(QByteArrayView value) { return !IsCrossReference(value) && !TagIs(value, "N"); }

} // namespace

void CGedcomFamily::ApplyLine(const GedcomLine& line)
{
    if (line.level == 2) {
        ApplyEventLine(line);
        return;
    }
    if (line.level != 1) {
        return;
    }
    if (TagIs(line.tag, "HUSB") || TagIs(line.tag, "WIFE") || TagIs(line.tag, "CHIL")) {
        const QByteArrayView id = CrossReferenceId(line.value);
        // A value with no cross-reference identifier leaves the spouse or child unset.
        if (id.isEmpty()) {
            return;
        }
        if (TagIs(line.tag, "CHIL")) {
            // Kept in file order, and a repeated child is appended again.
            m_children.append(line.TextOf(id));
        } else {
            (TagIs(line.tag, "HUSB") ? m_husband : m_wife) = line.TextOf(id);
        }
    } else if (IsMarriageTag(line.tag)) {
        // Once set, the flag stays set, so a later "N" line cannot clear it.
        m_married = m_married || SaysYes(line.value);
    } else if (IsDivorceTag(line.tag)) {
        m_divorced = m_divorced || SaysYes(line.value);
    } else if (TagIs(line.tag, "NOTE") && !IsCrossReference(line.value)) {
        // A NOTE that points to another record is skipped; a second inline NOTE replaces the
        // first.
        m_note = line.Text();
    }
}

// Level-2 lines: the dates and places of marriage and divorce events, and note continuations.
void CGedcomFamily::ApplyEventLine(const GedcomLine& line)
{
    const bool date = TagIs(line.tag, "DATE");
    if (date || TagIs(line.tag, "PLAC")) {
        const bool marriage = IsMarriageTag(line.parentTag);
        // A DATE or PLAC under any other event is ignored.
        if (!marriage && !IsDivorceTag(line.parentTag)) {
            return;
        }
        if (date) {
            (marriage ? m_marriageDate : m_divorceDate) = ReadDate(line.Text());
        } else {
            (marriage ? m_marriagePlace : m_divorcePlace) = NormalisePlace(line.Text());
        }
    } else if (TagIs(line.parentTag, "NOTE")) {
        // Any other level-2 line under NOTE is added to the note text.
        AppendContinuation(m_note, line);
    }
}

QString CGedcomFamily::Description(const DescriptionTexts& texts) const
{
    QString html;
    // A date or place alone is enough to show the event, even without the flag.
    AppendEvent(html, texts.marriage, m_married || m_marriageDate.IsValid() || !m_marriagePlace.isEmpty(),
                m_marriageDate, m_marriagePlace, texts);
    AppendEvent(html, texts.divorce, m_divorced || m_divorceDate.IsValid() || !m_divorcePlace.isEmpty(),
                m_divorceDate, m_divorcePlace, texts);
    AppendNote(html, m_note);
    return WrapHtml(html);
}

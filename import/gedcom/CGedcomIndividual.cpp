/*
 * Builds one person record from its GEDCOM lines, fed in file order. Level-1 lines give the name,
 * sex and note. Level-2 lines give the name parts, the dates and places of birth and death, the
 * burial place and the note continuations. Description and DisplayName then read what was
 * collected.
 */
#include "import/gedcom/CGedcomIndividual.h"

using namespace Qt::StringLiterals;
using namespace gedcom;

void CGedcomIndividual::ApplyLine(const GedcomLine& line)
{
    if (line.level == 2) {
        ApplyEventLine(line);
        return;
    }
    if (line.level != 1) {
        return;
    }
    if (TagIs(line.tag, "NAME")) {
        m_name = line.Text();
    } else if (TagIs(line.tag, "SEX")) {
        // Kept as written; IsMan and IsWoman test only its first letter.
        m_sex = line.Text();
    } else if (TagIs(line.tag, "NOTE") && !IsCrossReference(line.value)) {
        m_note = line.Text();
    }
}

// Level-2 lines: name parts, and the dates, places and note continuations of their parent.
void CGedcomIndividual::ApplyEventLine(const GedcomLine& line)
{
    // Name parts are taken under any parent, and a later one replaces an earlier one.
    if (TagIs(line.tag, "GIVN")) {
        m_givenName = line.Text();
    } else if (TagIs(line.tag, "SURN")) {
        m_surname = line.Text();
    } else if (TagIs(line.tag, "DATE")) {
        // A date under any other event is dropped.
        if (TagIs(line.parentTag, "BIRT")) {
            m_birthDate = ReadDate(line.Text());
        } else if (TagIs(line.parentTag, "DEAT")) {
            m_deathDate = ReadDate(line.Text());
        }
    } else if (TagIs(line.tag, "PLAC")) {
        // Burial keeps only a place, never a date.
        QString* place = TagIs(line.parentTag, "BIRT")   ? &m_birthPlace
                         : TagIs(line.parentTag, "DEAT") ? &m_deathPlace
                         : TagIs(line.parentTag, "BURI") ? &m_burialPlace
                                                         : nullptr;
        if (place) {
            *place = NormalisePlace(line.Text());
        }
    } else if (TagIs(line.parentTag, "NOTE")) {
        AppendContinuation(m_note, line);
    }
}

QString CGedcomIndividual::Description(const DescriptionTexts& texts) const
{
    QString html;
    AppendEvent(html, texts.born, m_birthDate.IsValid() || !m_birthPlace.isEmpty(), m_birthDate, m_birthPlace,
                texts);
    AppendEvent(html, texts.died, m_deathDate.IsValid() || !m_deathPlace.isEmpty(), m_deathDate, m_deathPlace,
                texts);
    // An empty GedcomDate stands for the burial date, so only the place can show.
    AppendEvent(html, texts.buried, !m_burialPlace.isEmpty(), GedcomDate(), m_burialPlace, texts);
    AppendNote(html, m_note);
    return WrapHtml(html);
}

QString CGedcomIndividual::DisplayName() const
{
    // With no NAME, given name "Ann" and an empty surname give "Ann ", which the trim turns into
    // "Ann"; when both parts are empty, the lone blank trims to an empty name.
    QString name = m_name.isEmpty() ? m_givenName + u' ' + m_surname : m_name;
    name.replace(u'/', u' ');
    name.replace(u'_', u' ');
    name = name.trimmed();
    // Twice over, as the names of the file have always been cleaned: a run of up to four blanks
    // ends as one.
    name.replace("  "_L1, " "_L1);
    // For example, "John /Smith/" becomes "John  Smith " and is trimmed to "John  Smith". The
    // first pass then leaves "John Smith".
    name.replace("  "_L1, " "_L1);
    return name;
}

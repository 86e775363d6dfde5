#pragma once

#include "import/gedcom/CGedcomRecord.h"
#include "import/gedcom/GedcomText.h"

// A person of the file (INDI): names, sex, note, birth, death and burial.
class CGedcomIndividual : public CGedcomRecord
{
public:
    explicit CGedcomIndividual(QString id)
        : CGedcomRecord(Kind::Individual, std::move(id))
    {
    }

    void ApplyLine(const gedcom::GedcomLine& line) override;
    // Birth, death, burial and note, each on a line of its own, inside "<html>...</html>".
    QString Description(const gedcom::DescriptionTexts& texts) const override;
    // The NAME value, or given name and surname; slashes and underscores become blanks.
    QString DisplayName() const;

    bool IsMan() const { return m_sex.startsWith(u'M', Qt::CaseInsensitive); }

    bool IsWoman() const { return m_sex.startsWith(u'F', Qt::CaseInsensitive); }

    const QString& Name() const { return m_name; }

    const QString& Sex() const { return m_sex; }

    const QString& Note() const { return m_note; }

    const gedcom::GedcomDate& BirthDate() const { return m_birthDate; }

    const gedcom::GedcomDate& DeathDate() const { return m_deathDate; }

    const QString& BirthPlace() const { return m_birthPlace; }

    const QString& DeathPlace() const { return m_deathPlace; }

    const QString& BurialPlace() const { return m_burialPlace; }

private:
    void ApplyEventLine(const gedcom::GedcomLine& line);

    QString m_name;
    QString m_givenName;
    QString m_surname;
    QString m_sex;
    QString m_note;
    gedcom::GedcomDate m_birthDate;
    gedcom::GedcomDate m_deathDate;
    QString m_birthPlace;
    QString m_deathPlace;
    QString m_burialPlace;
};

#pragma once

#include "import/gedcom/CGedcomRecord.h"
#include "import/gedcom/GedcomText.h"

#include <QStringList>

// A family of the file (FAM): the spouses' and children's identifiers, marriage, divorce, note.
class CGedcomFamily : public CGedcomRecord
{
public:
    explicit CGedcomFamily(QString id)
        : CGedcomRecord(Kind::Family, std::move(id))
    {
    }

    void ApplyLine(const gedcom::GedcomLine& line) override;
    // Marriage, divorce and note, each on a line of its own, inside "<html>...</html>".
    QString Description(const gedcom::DescriptionTexts& texts) const override;

    const QString& Husband() const { return m_husband; }

    const QString& Wife() const { return m_wife; }

    // In file order.
    const QStringList& Children() const { return m_children; }

    bool Married() const { return m_married; }

    bool Divorced() const { return m_divorced; }

    const gedcom::GedcomDate& MarriageDate() const { return m_marriageDate; }

    const gedcom::GedcomDate& DivorceDate() const { return m_divorceDate; }

    const QString& MarriagePlace() const { return m_marriagePlace; }

    const QString& DivorcePlace() const { return m_divorcePlace; }

    const QString& Note() const { return m_note; }

private:
    void ApplyEventLine(const gedcom::GedcomLine& line);

    QString m_husband;
    QString m_wife;
    QStringList m_children;
    bool m_married = false;
    gedcom::GedcomDate m_marriageDate;
    QString m_marriagePlace;
    bool m_divorced = false;
    gedcom::GedcomDate m_divorceDate;
    QString m_divorcePlace;
    QString m_note;
};

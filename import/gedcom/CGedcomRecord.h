#pragma once

#include <QString>

namespace gedcom {
struct DescriptionTexts;
struct GedcomLine;
} // namespace gedcom

// A record of a GEDCOM file that the import keeps: an individual or a family, under its
// cross-reference identifier (without the "@"s).
class CGedcomRecord
{
public:
    enum class Kind { Individual = 1, Family = 2 };

    CGedcomRecord(Kind kind, QString id)
        : m_kind(kind)
        , m_id(std::move(id))
    {
    }

    virtual ~CGedcomRecord() = default;
    CGedcomRecord(const CGedcomRecord&) = delete;
    CGedcomRecord& operator=(const CGedcomRecord&) = delete;

    Kind RecordKind() const { return m_kind; }

    const QString& Id() const { return m_id; }

    // Takes one line of level 1 or 2 of the record; lines it does not know change nothing.
    virtual void ApplyLine(const gedcom::GedcomLine& line) = 0;
    // The HTML description of the record, or empty when there is nothing to say.
    virtual QString Description(const gedcom::DescriptionTexts& texts) const = 0;

private:
    Kind m_kind;
    QString m_id;
};

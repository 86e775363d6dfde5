#pragma once

#include "import/gedcom/CGedcomRecord.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// The records of one file by cross-reference identifier. It owns its records. Visiting goes in
// the order the identifiers first appeared in the file, so the first person of the file comes
// first.
class CGedcomRecordMap
{
public:
    // Takes `record` under its identifier and returns it. A record whose identifier the map
    // already holds replaces the earlier one in its place: the later definition wins.
    CGedcomRecord* Add(std::unique_ptr<CGedcomRecord> record);
    // Null when no record has `id`.
    CGedcomRecord* Find(const QString& id) const;

    const std::vector<std::unique_ptr<CGedcomRecord>>& Records() const { return m_records; }

    qsizetype Count(CGedcomRecord::Kind kind) const;

    // Hands every record to the caller, in visiting order; the map is empty afterwards.
    std::vector<std::unique_ptr<CGedcomRecord>> TakeAll();

    void Clear();

private:
    std::vector<std::unique_ptr<CGedcomRecord>> m_records;
    // Each record's place in m_records, counted from 1; 0 is no record.
    QHash<QString, size_t> m_index;
};

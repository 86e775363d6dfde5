#pragma once

#include "import/gedcom/CGedcomRecordMap.h"

#include <QByteArrayView>
#include <QString>

namespace gedcom {
struct GedcomLine;
} // namespace gedcom

// Reads a GEDCOM file into its individuals and families. Only the lines the import uses are
// kept; everything else of the file is passed over. Bad lines are skipped silently.
class CGedcom
{
public:
    // Lines longer than this many characters are skipped.
    static constexpr qsizetype kMaxLineLength = 1024;

    enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE, Ansel };

    // Reads the whole file and parses it; false when it cannot be opened or read, and the
    // records are then empty.
    bool Load(const QString& path);
    // Parses a file's bytes: UTF-16 when a byte-order mark or the zero bytes of the first
    // character say so, UTF-8 with a byte-order mark or when the UTF-8 detection of the CSV
    // reader says so, ANSEL when the header declares it, otherwise Windows-1252.
    void Parse(QByteArrayView bytes);

    const CGedcomRecordMap& Records() const { return m_records; }

    // The records for a caller that consumes them one by one, in visiting order.
    std::vector<std::unique_ptr<CGedcomRecord>> TakeRecords() { return m_records.TakeAll(); }

    Encoding DetectedEncoding() const { return m_encoding; }

private:
    void ParseLines(QByteArrayView bytes, bool utf8);
    // Starts the record a level-0 line opens, or none.
    CGedcomRecord* StartRecord(const gedcom::GedcomLine& line);

    CGedcomRecordMap m_records;
    Encoding m_encoding = Encoding::Ansi;
};

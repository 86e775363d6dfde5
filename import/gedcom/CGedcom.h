#pragma once

#include "import/gedcom/CGedcomRecordMap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <functional>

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

    // The lines of a file as the reader splits them: UTF-8 or Windows-1252 bytes, converted from
    // UTF-16 or ANSEL into a copy of their own.
    struct Lines
    {
        QByteArray converted;
        QByteArrayView bytes;
        bool utf8 = false;
    };

    // Detects the encoding as Parse does and gives the lines to read; `bytes` must outlive them
    // unless they were converted.
    Lines Decode(QByteArrayView bytes);
    // The records of Decode's lines into Records(), as Parse.
    void Parse(const Lines& lines);
    // The identifier of every record the lines hold, numbered from 0 in the order they first
    // appear, which is the order Records() visits. `replaced` turns true when a later record takes
    // the identifier of an earlier one.
    static QHash<QString, int> RecordPlaces(const Lines& lines, bool& replaced);
    // Hands every record to `take` once its last line is read, in file order, without keeping
    // them; a record whose identifier comes again is handed over each time. Stops early and
    // returns false when `take` does.
    static bool StreamRecords(const Lines& lines,
                              const std::function<bool(std::unique_ptr<CGedcomRecord>)>& take);

private:
    void ParseLines(QByteArrayView bytes, bool utf8);

    CGedcomRecordMap m_records;
    Encoding m_encoding = Encoding::Ansi;
};

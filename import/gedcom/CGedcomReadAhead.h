#pragma once

#include "import/gedcom/CGedcomRecord.h"
#include "import/gedcom/GedcomText.h"

#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A record as the import writes it, with the texts that take no knowledge base to make.
struct GedcomPrepared
{
    std::unique_ptr<CGedcomRecord> record;
    // A person's display name; empty for a family.
    QString name;
    QString description;
    // Places of records (see CGedcom::RecordPlaces): the record's own, and of a family those of
    // its husband, wife and children, -1 where no record of the file has the identifier.
    int place = -1;
    int husband = -1;
    int wife = -1;
    std::vector<int> children;
};

// Reads a GEDCOM file on a thread of its own while the caller writes what was read: the records
// come in the order the import visits them, a few hundred at a time, and only a few such batches
// wait at any time. That thread touches nothing but the file, its records and this object, so the
// knowledge base stays on the caller's thread. A file in which an identifier starts more than one
// record is read whole first, as the later record takes the earlier one's place.
class CGedcomReadAhead
{
public:
    // Reads the file at `path`.
    CGedcomReadAhead(const QString& path, const gedcom::DescriptionTexts& texts);
    // Reads `bytes`, which must outlive this object.
    CGedcomReadAhead(QByteArrayView bytes, const gedcom::DescriptionTexts& texts);
    // Stops the reading and waits for its thread.
    ~CGedcomReadAhead();
    CGedcomReadAhead(const CGedcomReadAhead&) = delete;
    CGedcomReadAhead& operator=(const CGedcomReadAhead&) = delete;

    // Waits until the records are counted (each identifier once); false when the file could not
    // be read. Rethrows what the reading threw.
    bool WaitForCount(qint64& count);
    // The next records; empty after the last. Rethrows what the reading threw. `spent`, the
    // records the caller is done with, are freed on the reading thread, where they were made.
    std::vector<GedcomPrepared> Next(std::vector<GedcomPrepared> spent = {});

private:
    using Batch = std::vector<GedcomPrepared>;

    void Start();
    void Read();
    // False when the reading is to stop.
    bool Hand(Batch batch);
    // Ends the reading, also when the file could not be read (before the records are counted).
    void Finish(std::exception_ptr error);

    QString m_path;
    QByteArrayView m_bytes;
    gedcom::DescriptionTexts m_texts;
    bool m_fromFile = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_ready;
    std::vector<Batch> m_spent;
    qint64 m_count = -1;
    bool m_counted = false;
    bool m_done = false;
    bool m_stopping = false;
    std::exception_ptr m_error;
    std::thread m_reader;
};

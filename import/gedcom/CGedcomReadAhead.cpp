/*
 * Reads and decodes a whole GEDCOM file or buffer on a thread of its own. The thread counts the
 * records, then turns each record into a prepared batch entry with its name, description and the
 * places of the identifiers it refers to. The main thread calls WaitForCount, then calls Next
 * until it gets an empty batch. Each Next hands back the previous batch so that the reading thread
 * frees it. One mutex and one condition variable guard all the shared state: the queue of ready
 * batches, the spent batches, the count, the done and stopping flags, and any error.
 */
#include "import/gedcom/CGedcomReadAhead.h"

#include "import/gedcom/CGedcom.h"
#include "import/gedcom/CGedcomFamily.h"
#include "import/gedcom/CGedcomIndividual.h"

#include <QFile>

#include <utility>

using namespace gedcom;

namespace {

// Records per batch, and batches that may wait: enough to keep both threads busy, few enough that
// the records never pile up while the writing is the slower part.
constexpr size_t kBatchSize = 512;
constexpr size_t kBatchesAhead = 8;

// A place is the identifier's index in `places`, or -1 when the identifier is not there. The
// children vector has one entry per child of the family, empty identifiers included, in the same
// order as Children().
GedcomPrepared Prepare(std::unique_ptr<CGedcomRecord> record, const DescriptionTexts& texts,
                       const QHash<QString, int>& places)
{
    GedcomPrepared prepared;
    const auto placeOf = [&places](const QString& id) { return places.value(id, -1); };
    prepared.place = placeOf(record->Id());
    if (record->RecordKind() == CGedcomRecord::Kind::Individual) {
        prepared.name = static_cast<const CGedcomIndividual&>(*record).DisplayName();
    } else {
        const auto& family = static_cast<const CGedcomFamily&>(*record);
        prepared.husband = placeOf(family.Husband());
        prepared.wife = placeOf(family.Wife());
        prepared.children.reserve(static_cast<size_t>(family.Children().size()));
        for (const QString& child : family.Children()) {
            prepared.children.push_back(placeOf(child));
        }
    }
    prepared.description = record->Description(texts);
    prepared.record = std::move(record);
    return prepared;
}

} // namespace

CGedcomReadAhead::CGedcomReadAhead(const QString& path, const DescriptionTexts& texts)
    : m_path(path)
    , m_texts(texts)
    , m_fromFile(true)
{
    // The thread starts here, after every member it reads has been initialised.
    Start();
}

CGedcomReadAhead::CGedcomReadAhead(QByteArrayView bytes, const DescriptionTexts& texts)
    : m_bytes(bytes)
    , m_texts(texts)
{
    // The bytes are only viewed, so the caller's buffer must outlive the reading.
    Start();
}

CGedcomReadAhead::~CGedcomReadAhead()
{
    {
        std::lock_guard lock(m_mutex);
        // Setting this wakes a Hand call that is waiting for room, so the join below cannot block
        // forever on a full queue.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_reader.join();
}

void CGedcomReadAhead::Start()
{
    m_reader = std::thread([this] { Read(); });
}

bool CGedcomReadAhead::WaitForCount(qint64& count)
{
    std::unique_lock lock(m_mutex);
    // Returns once the records are counted, or once the reading ends without counting. If the file
    // could not be opened or read, this returns false with no exception.
    m_changed.wait(lock, [this] { return m_counted || m_done; });
    if (!m_counted && m_error) {
        std::rethrow_exception(m_error);
    }
    count = m_count;
    return m_counted;
}

std::vector<GedcomPrepared> CGedcomReadAhead::Next(std::vector<GedcomPrepared> spent)
{
    Batch batch;
    {
        std::unique_lock lock(m_mutex);
        // Once the reading has finished, no thread is left to free spent batches, so they are
        // dropped here on return.
        if (!spent.empty() && !m_done) {
            m_spent.push_back(std::move(spent));
        }
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        // Ready batches are drained first; the error, if any, is thrown only after the last of
        // them.
        if (m_ready.empty()) {
            if (m_error) {
                std::rethrow_exception(m_error);
            }
            return {};
        }
        batch = std::move(m_ready.front());
        m_ready.pop_front();
    }
    // Wakes a Hand call waiting for room in the queue.
    m_changed.notify_all();
    return batch;
}

// The reading thread. Each record's texts are made here; an error ends the reading and reaches the
// caller after the batches before it.
void CGedcomReadAhead::Read()
{
    try {
        QByteArray file;
        QByteArrayView bytes = m_bytes;
        if (m_fromFile) {
            QFile in(m_path);
            if (!in.open(QIODevice::ReadOnly)) {
                Finish({});
                return;
            }
            file = in.readAll();
            if (in.error() != QFileDevice::NoError) {
                Finish({});
                return;
            }
            bytes = file;
        }
        CGedcom reader;
        const CGedcom::Lines lines = reader.Decode(bytes);
        bool replaced = false;
        // When `replaced` is set, every record is parsed before any is taken, instead of being
        // streamed one at a time.
        const QHash<QString, int> places = CGedcom::RecordPlaces(lines, replaced);
        {
            std::lock_guard lock(m_mutex);
            // The number of identifiers found; the importer sizes its table of places by this
            // number.
            m_count = places.size();
            m_counted = true;
        }
        m_changed.notify_all();
        Batch batch;
        const auto take = [&](std::unique_ptr<CGedcomRecord> record) {
            batch.push_back(Prepare(std::move(record), m_texts, places));
            // At 512 records, the batch is handed over and a fresh one started. Take returns false
            // only when Hand does, which happens once the reader is stopping.
            return batch.size() < kBatchSize || Hand(std::exchange(batch, {}));
        };
        if (!replaced) {
            if (!CGedcom::StreamRecords(lines, take)) {
                return;
            }
        } else {
            reader.Parse(lines);
            for (std::unique_ptr<CGedcomRecord>& record : reader.TakeRecords()) {
                if (!take(std::move(record))) {
                    return;
                }
            }
        }
        // Hands over the last, partial batch.
        if (!batch.empty() && !Hand(std::move(batch))) {
            return;
        }
        Finish({});
    } catch (...) {
        // Any exception, out of memory included, goes to the main thread through WaitForCount or
        // Next.
        Finish(std::current_exception());
    }
}

// Memory freed on the thread that took it from the allocator stays in that thread's pool, and
// frees from the other thread would wait for its lock.
bool CGedcomReadAhead::Hand(Batch batch)
{
    std::vector<Batch> spent;
    {
        std::unique_lock lock(m_mutex);
        // At most 8 batches wait, so the reading pauses whenever the writing falls behind.
        m_changed.wait(lock, [this] { return m_stopping || m_ready.size() < kBatchesAhead; });
        if (m_stopping) {
            return false;
        }
        m_ready.push_back(std::move(batch));
        // The spent batches are taken under the lock, and they are destroyed when this function
        // returns, on this thread and outside the lock.
        spent.swap(m_spent);
    }
    m_changed.notify_all();
    return true;
}

void CGedcomReadAhead::Finish(std::exception_ptr error)
{
    {
        std::lock_guard lock(m_mutex);
        // The error is stored before `m_done` is set, so a waiter that sees the reading finished
        // also sees the error.
        m_error = std::move(error);
        m_done = true;
    }
    m_changed.notify_all();
}

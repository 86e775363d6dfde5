#pragma once

#include "common/IProgress.h"
#include "import/rdf/CRecordingHandler.h"
#include "import/rdf/ElementRecords.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// What the resource reader's parse hands to the thread that writes the knowledge base. Every URI
// gets a number in the order the parse first meets it; the texts arrive only with a URI's first
// step, already converted, so that the writer does nothing but the store's work.

// A reference from a resource to a target: one relation unless the knowledge base has it.
struct CTargetStep
{
    quint32 item = 0;
    quint32 relationName = 0;
    // The parse met the URI here first: `uri` and `localWords` (its local part in words, the name
    // of an item made for it) are set.
    bool firstSeen = false;
    QString uri;
    QString localWords;
};

// One element with a URI whose local part is not empty: an item to make or merge.
struct CResourceStep
{
    quint32 item = 0;
    bool firstSeen = false;
    // The name comes from the URI rather than a label.
    bool derived = false;
    QString name;
    QString description;
    // With the first step of a URI its text; with a later one the words of its local part (what
    // an item made as a target was named).
    QString uri;
    QString localWords;
    std::vector<CTargetStep> targets;
};

// The name and Properties of a relation element, numbered on from the names of earlier batches.
struct CRelationNameStep
{
    QString name;
    QString properties;
};

// The steps of one chunk of input, in document order.
struct CResourceBatch
{
    std::vector<CRelationNameStep> newNames;
    std::vector<CResourceStep> resources;
    // How far the parse had read, in bytes, when the batch was handed over.
    qint64 position = 0;
};

// The parsing half of the resource reader: it reads the element records and turns every resource
// into a step (see CRDFParser for the rules). It never touches the knowledge base, so it runs on
// a thread of its own; one object per parse.
class CResourceStepReader final : public CRecordingHandler<CStackItem>
{
public:
    // `handOver` receives SetProgress() after every chunk; that is when TakeBatch() is called.
    explicit CResourceStepReader(IProgress* handOver);

    CResourceBatch TakeBatch() { return std::exchange(m_batch, {}); }

    static QString FromUtf8(std::string_view text)
    {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

private:
    struct TextHash
    {
        using is_transparent = void;

        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    using NumberMap = std::unordered_map<std::string, quint32, TextHash, std::equal_to<>>;

    void Process(CStackItem& record) override;
    std::string_view ResourceUri(const CStackItem& record) const;
    void ResourceTexts(const CStackItem& record, std::string_view local, CResourceStep& step) const;
    void AddTargets(const CStackItem& record, CResourceStep& step);
    quint32 ItemNumber(std::string_view uri, bool& firstSeen);
    quint32 RelationNameNumber(const CStackItem& child);

    NamespaceRef m_rdf;
    NamespaceRef m_rdfs;
    NamespaceRef m_dc;
    NamespaceRef m_none;
    NumberMap m_items;
    std::unordered_map<NamespaceRef, NumberMap> m_relationNames;
    quint32 m_nameCount = 0;
    CResourceBatch m_batch;
};

// Runs a CResourceStepReader on a thread of its own and hands its batches to the calling thread
// in order. The reader waits while kMaxQueued batches are not yet taken, so memory stays bounded
// whatever the file's size. Progress and aborts stay with the caller: the reader's thread sees
// only the pipe.
class CResourceStepPipe final : private IProgress
{
public:
    CResourceStepPipe() = default;
    // Stops the reader and waits for it.
    ~CResourceStepPipe() override;
    CResourceStepPipe(const CResourceStepPipe&) = delete;
    CResourceStepPipe& operator=(const CResourceStepPipe&) = delete;

    // False when no thread could be started. The bytes must outlive the pipe.
    bool StartFile(const QString& path);
    bool StartBytes(QByteArrayView data);

    // The next batch in document order; false once the reader has ended and every batch was taken.
    bool Next(CResourceBatch& batch);

    // Makes the reader stop at its next chunk and waits for its thread.
    void Stop();

    // After Next() returned false: whether the reader read the whole input, and why not.
    bool Parsed() const { return m_parsed; }

    const QString& ErrorMessage() const { return m_errorMessage; }

private:
    static constexpr size_t kMaxQueued = 4;

    bool Start(std::function<bool(CResourceStepReader&)> parse);
    void Read(const std::function<bool(CResourceStepReader&)>& parse);

    // The reader's side.
    void BeginProgress(const QString&, qint64) override {}

    void SetProgress(qint64 position) override;

    void SetProgressText(const QString&) override {}

    void EndProgress() override {}

    bool AbortRequested() override;

    std::unique_ptr<CResourceStepReader> m_reader;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<CResourceBatch> m_batches;
    bool m_stopped = false;
    bool m_ended = false;
    bool m_parsed = false;
    QString m_errorMessage;
};

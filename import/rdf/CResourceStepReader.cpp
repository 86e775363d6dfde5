/*
 * Turns element records into resource and relation-name steps, and runs that parse on a thread of
 * its own that hands batches to the caller. CRecordingHandler calls Process() for each finished
 * element, children first, so a resource's children already carry their own URIs when Process()
 * reads them as targets. Item and name numbers live for the whole parse, while m_batch is emptied
 * at each TakeBatch(). On the reader's thread SetProgress() queues one batch per chunk; Next()
 * takes them on the caller's thread; Stop() ends the thread and joins it.
 */
#include "import/rdf/CResourceStepReader.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/rdf/CRDFParser.h"
#include "store/JsonText.h"

#include <json/value.h>

#include <new>
#include <system_error>
#include <utility>

using namespace Qt::StringLiterals;

CResourceStepReader::CResourceStepReader(IProgress* handOver)
    : CRecordingHandler<CStackItem>(handOver)
    , m_rdf(Intern(kRdfNamespace))
    , m_rdfs(Intern(kRdfsNamespace))
    , m_dc(Intern(kDcNamespace))
    , m_none(Intern({}))
{
}

void CResourceStepReader::Process(CStackItem& record)
{
    // The URI stays on the record so that the parent's AddTargets() can use it as a target. An
    // element without one keeps its children, and the parent reads through it.
    record.uri = ResourceUri(record);
    if (record.uri.empty()) {
        return;
    }
    // A URI whose local part is empty makes no step, yet it still serves its parent as a target.
    const std::string_view local = CRDFParser::LocalPart(record.uri);
    if (!local.empty()) {
        CResourceStep& step = m_batch.resources.emplace_back();
        // ItemNumber() sets firstSeen. Only a URI's first step carries its text; a later step
        // carries localWords, the name an item got if the URI was first met as a target.
        step.item = ItemNumber(record.uri, step.firstSeen);
        ResourceTexts(record, local, step);
        if (step.firstSeen) {
            step.uri = FromUtf8(record.uri);
        } else {
            step.localWords = step.derived ? step.name : CRDFParser::NameToWords(FromUtf8(local));
        }
        AddTargets(record, step);
    }
    // With a URI of its own the element is its parent's target; nobody looks inside it again.
    record.children.clear();
    record.children.shrink_to_fit();
}

std::string_view CResourceStepReader::ResourceUri(const CStackItem& record) const
{
    // The first non-empty value wins, in this order: rdf:about, rdf:ID, then the unqualified
    // xmi.id and name. Empty means the element is no resource.
    std::string_view uri = LookupValue(record, m_rdf, "about");
    if (uri.empty()) {
        uri = LookupValue(record, m_rdf, "ID");
    }
    if (uri.empty()) {
        uri = LookupValue(record, m_none, "xmi.id");
    }
    if (uri.empty()) {
        uri = LookupValue(record, m_none, "name");
    }
    return uri;
}

void CResourceStepReader::ResourceTexts(const CStackItem& record, std::string_view local,
                                        CResourceStep& step) const
{
    // With no label found, the URI's local part becomes the name and derived is set; either way
    // NameToWords() turns it into words.
    std::string_view label = LookupValue(record, m_rdfs, "label");
    if (label.empty()) {
        label = LookupValue(record, m_dc, "title");
    }
    if (label.empty()) {
        label = LookupValue(record, m_none, "Foundation.Core.ModelElement.name");
    }
    step.derived = label.empty();
    step.name = CRDFParser::NameToWords(FromUtf8(step.derived ? local : label));
    std::string_view comment = LookupValue(record, m_rdfs, "comment");
    if (comment.empty()) {
        comment = LookupValue(record, m_dc, "description");
    }
    step.description = FromUtf8(comment);
}

// A child without a target is a wrapper (or a literal value): its children relate to the same
// subject. The depth limit of the parse bounds this recursion.
void CResourceStepReader::AddTargets(const CStackItem& record, CResourceStep& step)
{
    for (const std::unique_ptr<CStackItem>& child : record.children) {
        // The order is rdf:resource, the unqualified xmi.idref, then ref, and last the child's own
        // URI, which its Process() set.
        std::string_view target = LookupValue(*child, m_rdf, "resource");
        if (target.empty()) {
            target = LookupValue(*child, m_none, "xmi.idref");
        }
        if (target.empty()) {
            target = LookupValue(*child, m_none, "ref");
        }
        if (target.empty()) {
            target = child->uri;
        }
        if (target.empty()) {
            AddTargets(*child, step);
            continue;
        }
        CTargetStep& targetStep = step.targets.emplace_back();
        targetStep.item = ItemNumber(target, targetStep.firstSeen);
        if (targetStep.firstSeen) {
            targetStep.uri = FromUtf8(target);
            targetStep.localWords = CRDFParser::NameToWords(FromUtf8(CRDFParser::LocalPart(target)));
        }
        targetStep.relationName = RelationNameNumber(*child);
    }
}

quint32 CResourceStepReader::ItemNumber(std::string_view uri, bool& firstSeen)
{
    // Keys are copies of the URI; the transparent hash lets a string_view look them up. The first
    // three distinct URIs get 0, 1 and 2.
    const auto found = m_items.find(uri);
    firstSeen = found == m_items.end();
    if (!firstSeen) {
        return found->second;
    }
    const auto number = static_cast<quint32>(m_items.size());
    m_items.emplace(uri, number);
    return number;
}

quint32 CResourceStepReader::RelationNameNumber(const CStackItem& child)
{
    // The key is the full local name within its namespace, so the same local name in two
    // namespaces makes two relations.
    NumberMap& names = m_relationNames[child.ns];
    const auto found = names.find(std::string_view(child.local));
    if (found != names.end()) {
        return found->second;
    }
    std::string_view local = child.local;
    // XMI 1.0 writes qualified element names; the last part is the relation.
    if (local.starts_with("Foundation.")) {
        // For example, Foundation.Core.Association.connection keeps only connection, while the map
        // key stays the full name.
        local = local.substr(local.rfind('.') + 1);
    }
    CRelationNameStep& relation = m_batch.newNames.emplace_back();
    relation.name = FromUtf8(local);
    if (relation.name.isEmpty()) {
        // Namespace a# with local name b gives the puri a#b.
        relation.properties = u"null"_s;
    } else {
        Json::Value properties(Json::objectValue);
        properties["puri"] = *child.ns + child.local;
        relation.properties = WriteStyledJson(properties);
    }
    relation.name = CRDFParser::NameToWords(relation.name);
    // m_nameCount is never reset, so numbers run on across batches, while newNames holds only the
    // names first met since the last TakeBatch().
    const quint32 number = m_nameCount++;
    names.emplace(child.local, number);
    return number;
}

CResourceStepPipe::~CResourceStepPipe() { Stop(); }

bool CResourceStepPipe::StartFile(const QString& path)
{
    return Start([path](CResourceStepReader& reader) { return reader.ParseFile(path); });
}

bool CResourceStepPipe::StartBytes(QByteArrayView data)
{
    return Start([data](CResourceStepReader& reader) { return reader.ParseBytes(data); });
}

bool CResourceStepPipe::Start(std::function<bool(CResourceStepReader&)> parse)
{
    // The reader reports through this pipe, so its SetProgress() and AbortRequested() run on the
    // reader's thread.
    m_reader = std::make_unique<CResourceStepReader>(static_cast<IProgress*>(this));
    try {
        m_thread = std::thread([this, parse = std::move(parse)] { Read(parse); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The reader's thread. No exception may leave it: a lack of memory ends the parse with its message.
void CResourceStepPipe::Read(const std::function<bool(CResourceStepReader&)>& parse)
{
    bool parsed = false;
    QString message;
    CResourceBatch rest;
    try {
        parsed = parse(*m_reader);
        message = m_reader->ErrorMessage();
        // A whole parse has handed over its last chunk already; this is only ever a remainder.
        rest = m_reader->TakeBatch();
    } catch (const std::bad_alloc&) {
        parsed = false;
        message = LoadString(IDS_XML_OUT_OF_MEMORY);
    }
    const std::lock_guard lock(m_mutex);
    // A failed or aborted parse drops its remainder. m_ended, set under the lock, makes Next()
    // return false once the queue is empty.
    if (parsed && (!rest.resources.empty() || !rest.newNames.empty())) {
        m_batches.push_back(std::move(rest));
    }
    m_parsed = parsed;
    m_errorMessage = std::move(message);
    m_ended = true;
    m_changed.notify_all();
}

void CResourceStepPipe::SetProgress(qint64 position)
{
    // Runs after each chunk. The batch is taken before the wait, and the reader blocks while
    // kMaxQueued batches wait. After Stop() the batch is dropped, and AbortRequested() then ends
    // the parse.
    CResourceBatch batch = m_reader->TakeBatch();
    batch.position = position;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || m_batches.size() < kMaxQueued; });
    if (!m_stopped) {
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
    }
}

bool CResourceStepPipe::AbortRequested()
{
    const std::lock_guard lock(m_mutex);
    return m_stopped;
}

bool CResourceStepPipe::Next(CResourceBatch& batch)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ended || !m_batches.empty(); });
    if (m_batches.empty()) {
        return false;
    }
    batch = std::move(m_batches.front());
    m_batches.pop_front();
    // Wakes a reader waiting in SetProgress() for room.
    m_changed.notify_all();
    return true;
}

void CResourceStepPipe::Stop()
{
    {
        const std::lock_guard lock(m_mutex);
        // Wakes a reader waiting for room; the join then waits for Read() to finish.
        m_stopped = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

#include "import/rdf/CRDFParser.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/rdf/CResourceStepReader.h"
#include "store/CKnowledgeDB.h"
#include "store/OleDate.h"

#include <QFileInfo>

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A relation the importer makes has no place in the target's list and shows on every level.
constexpr int kUnorderedSequence = 999999999;

// Items are found by key while the import writes, and by URI only in a knowledge base that held
// items before; relations of an item only when it held them before. An item described again
// replaces its search rows, found by SearchText_ItemID_IDX, which stays.
constexpr const char* kDeferrableIndexes[] = {
    "Items_URI_IDX",     "Items_ItemTemplateID_IDX",         "Relations_IDFrom_IDX",  "Relations_IDTo_IDX",
    "Relations_URI_IDX", "Relations_RelationTemplateID_IDX", "SearchText_TextLC_IDX",
};

bool IsAsciiSmall(QChar c) { return c >= u'a' && c <= u'z'; }

bool IsAsciiCapital(QChar c) { return c >= u'A' && c <= u'Z'; }

} // namespace

CRDFParser::CRDFParser(CKnowledgeDB& db, IProgress* progress)
    : CMarkupImport<CSaxContentHandler>(db, progress)
{
    m_deferrableIndexes = kDeferrableIndexes;
}

bool CRDFParser::ImportRdf(const QString& path, int& firstItemId, int& secondId)
{
    CResourceStepPipe pipe;
    return Run([this, &pipe, &path] { return WriteFromPipe(pipe, pipe.StartFile(path), path); }, firstItemId,
               secondId);
}

bool CRDFParser::ImportRdfData(QByteArrayView data, int& firstItemId, int& secondId)
{
    CResourceStepPipe pipe;
    return Run([this, &pipe, data] { return WriteFromPipe(pipe, pipe.StartBytes(data), {}); }, firstItemId,
               secondId);
}

QString CRDFParser::NameToWords(QStringView name)
{
    QString words;
    words.reserve(name.size() + 8);
    QChar previous;
    for (const QChar c : name) {
        if (c == u'_') {
            words += u' ';
        } else {
            if (IsAsciiCapital(c) && IsAsciiSmall(previous)) {
                words += u' ';
            }
            words += c;
        }
        previous = c;
    }
    return words;
}

std::string_view CRDFParser::LocalPart(std::string_view uri)
{
    const size_t split = uri.find_last_of("/#");
    return split == std::string_view::npos ? uri : uri.substr(split + 1);
}

// Progress and aborts are the caller's, on this thread: a batch's position is reported once its
// rows are written. The reader's thread has ended when this returns, whatever happened.
bool CRDFParser::WriteFromPipe(CResourceStepPipe& pipe, bool started, const QString& path)
{
    if (!started) {
        Fail(LoadString(IDS_XML_OUT_OF_MEMORY));
        return false;
    }
    IProgress* progress = path.isEmpty() ? nullptr : Progress();
    bool begun = false;
    bool stopped = false;
    CResourceBatch batch;
    while (!stopped && pipe.Next(batch)) {
        if (progress && !begun) {
            const QFileInfo file(path);
            progress->BeginProgress(LoadString(IDS_STATUS_IMPORTING_FILE).replace(u"%s"_s, file.fileName()),
                                    file.size());
            begun = true;
        }
        WriteBatch(batch);
        stopped = Failed() || !ReportProgress(batch.position);
    }
    pipe.Stop();
    stopped = stopped || (pipe.Parsed() && !WritePending());
    if (begun) {
        progress->EndProgress();
    }
    if (stopped) {
        return false;
    }
    if (!pipe.Parsed()) {
        Fail(pipe.ErrorMessage());
        return false;
    }
    return true;
}

void CRDFParser::WriteBatch(CResourceBatch& batch)
{
    for (CRelationNameStep& name : batch.newNames) {
        const int nameId = NameId(name.name);
        m_relationNames.push_back({std::move(name.name), std::move(name.properties), nameId});
    }
    for (const CResourceStep& step : batch.resources) {
        if (Failed()) {
            return;
        }
        WriteResource(step);
    }
    if (FlushItems()) {
        FlushRelations();
    }
}

// A batch's new items go in together, in the order they were made. Their keys were taken before,
// so the order only decides the search rows' order, which stays that of one insert after the
// other.
bool CRDFParser::FlushItems()
{
    if (!Failed() && !m_db.InsertReservedItems(m_newItems)) {
        WriteFailed();
    }
    m_newItems.clear();
    return !Failed();
}

// Whether the entry's row can be read and updated: one of this run's items may still wait in the
// batch.
bool CRDFParser::Written(const ItemEntry& entry)
{
    return entry.preexisting || m_newItems.empty() || FlushItems();
}

// A batch's relations go in with one statement, in the order they were made, so their keys are
// those of one insert after the other.
void CRDFParser::FlushRelations()
{
    if (!Failed() && !m_newRelations.empty() && m_db.InsertRelations(m_newRelations) == -1) {
        WriteFailed();
    }
    m_newRelations.clear();
}

void CRDFParser::WriteResource(const CResourceStep& step)
{
    ItemEntry* subject = MergeResource(step);
    if (!subject) {
        return;
    }
    NoteFirst(subject->id);
    int counter = 0;
    for (const CTargetStep& target : step.targets) {
        if (Failed() || !RelateChild(target, *subject, counter)) {
            return;
        }
    }
}

// The parse numbers the URIs in the order it meets them, which is the order of the steps here: a
// URI's first step adds its entry, later steps find it.
CRDFParser::ItemEntry* CRDFParser::AddEntry(quint32 number, ItemEntry&& entry)
{
    if (number != m_items.size()) {
        WriteFailed();
        return nullptr;
    }
    return &m_items.emplace_back(std::move(entry));
}

CRDFParser::ItemEntry* CRDFParser::Entry(quint32 number)
{
    if (number >= m_items.size()) {
        WriteFailed();
        return nullptr;
    }
    return &m_items[number];
}

CRDFParser::ItemEntry* CRDFParser::MergeResource(const CResourceStep& step)
{
    ItemEntry* known = nullptr;
    if (step.firstSeen) {
        ItemEntry entry;
        entry.id = FindStoredItem(step.uri);
        entry.preexisting = entry.id != -1;
        if (!entry.preexisting) {
            entry.id = QueueNewItem(step.name, step.description, step.uri);
            return entry.id == -1 ? nullptr : AddEntry(step.item, std::move(entry));
        }
        known = AddEntry(step.item, std::move(entry));
    } else {
        known = Entry(step.item);
    }
    if (!known) {
        return nullptr;
    }
    ItemEntry& entry = *known;
    QString storedName;
    QString storedDescription;
    if (entry.placeholder) {
        storedName = step.localWords;
    } else if (!Written(entry) || !m_db.GetItem(entry.id, nullptr, &storedName, &storedDescription)) {
        WriteFailed();
        return nullptr;
    }
    // Unchanged texts are not written again, so a second import leaves stamps and journal alone.
    const bool renamed = (!step.derived || storedName.isEmpty()) && storedName != step.name;
    const bool described = storedDescription.size() < step.description.size();
    if (entry.pending) {
        m_newItems.push_back({.itemId = entry.id,
                              .created = entry.pending->created,
                              .name = renamed ? step.name : storedName,
                              .description = described ? step.description : QString(),
                              .uri = std::move(entry.pending->uri),
                              .renamed = renamed,
                              .described = described});
        entry.pending.reset();
        entry.placeholder = !renamed && !described;
        return &entry;
    }
    if (!renamed && !described) {
        return &entry;
    }
    // An item that was there before the import is journalled row by row.
    std::optional<CBulkInsertPause> pause;
    if (entry.preexisting) {
        pause.emplace(m_db);
    }
    if (!Written(entry) || (pause && pause->Failed()) ||
        !m_db.SetItemTexts(entry.id, renamed ? &step.name : nullptr,
                           described ? &step.description : nullptr)) {
        WriteFailed();
        return nullptr;
    }
    entry.placeholder = false;
    return &entry;
}

CRDFParser::ItemEntry* CRDFParser::FindOrInsertTarget(const CTargetStep& step)
{
    if (!step.firstSeen) {
        return Entry(step.item);
    }
    ItemEntry entry;
    entry.id = FindStoredItem(step.uri);
    entry.preexisting = entry.id != -1;
    if (!entry.preexisting) {
        entry.id = ReserveItemId();
        if (entry.id == -1) {
            return nullptr;
        }
        entry.placeholder = true;
        entry.pending =
            std::make_unique<PendingItem>(PendingItem{step.uri, step.localWords, CurrentOleDate()});
        NoteFirst(entry.id);
    }
    return AddEntry(step.item, std::move(entry));
}

int CRDFParser::ReserveItemId()
{
    if (m_nextItemId == 0) {
        m_nextItemId = m_db.NextItemKey();
    }
    if (m_nextItemId <= 0 || m_nextItemId == std::numeric_limits<int>::max()) {
        WriteFailed();
        return -1;
    }
    return m_nextItemId++;
}

int CRDFParser::QueueNewItem(const QString& name, const QString& description, const QString& uri)
{
    const int id = ReserveItemId();
    if (id != -1) {
        m_newItems.push_back({.itemId = id,
                              .created = CurrentOleDate(),
                              .name = name,
                              .description = description,
                              .uri = uri,
                              .renamed = false,
                              .described = false});
    }
    return id;
}

// Targets that never had an element of their own keep the name of their URI's local part. The
// entries are in the order of their keys.
bool CRDFParser::WritePending()
{
    for (ItemEntry& entry : m_items) {
        if (!entry.pending) {
            continue;
        }
        m_newItems.push_back({.itemId = entry.id,
                              .created = entry.pending->created,
                              .name = std::move(entry.pending->localWords),
                              .description = {},
                              .uri = std::move(entry.pending->uri),
                              .renamed = false,
                              .described = false});
        entry.pending.reset();
    }
    return FlushItems();
}

bool CRDFParser::RelateChild(const CTargetStep& step, ItemEntry& subject, int& counter)
{
    const ItemEntry* target = FindOrInsertTarget(step);
    if (!target) {
        return false;
    }
    if (step.relationName >= m_relationNames.size()) {
        WriteFailed();
        return false;
    }
    const RelationName& relation = m_relationNames[step.relationName];
    if (subject.preexisting && !subject.relationsKnown) {
        LoadExistingRelations(subject);
    }
    if (!m_relationKeys.Insert({subject.id, target->id, relation.nameId})) {
        return true;
    }
    m_newRelations.push_back({.idFrom = subject.id,
                              .sequenceFrom = counter,
                              .idTo = target->id,
                              .sequenceTo = kUnorderedSequence,
                              .relationTemplateId = -1,
                              .visibleUpToLevel = kEveryLevel,
                              .name = relation.name,
                              .backRelName = {},
                              .description = {},
                              .directLinkUrl = {},
                              .uri = {},
                              .properties = relation.properties});
    ++counter;
    return true;
}

int CRDFParser::NameId(const QString& name)
{
    const auto found = m_nameIds.constFind(name);
    if (found != m_nameIds.constEnd()) {
        return *found;
    }
    const int id = static_cast<int>(m_nameIds.size());
    m_nameIds.insert(name, id);
    return id;
}

// A subject found in the knowledge base may already have the relation from an earlier import or
// from the user; its outgoing relations count as made before its first relation of this run.
void CRDFParser::LoadExistingRelations(ItemEntry& subject)
{
    for (const RelationOfItem& relation : m_db.GetRelationsOfItem(subject.id)) {
        if (relation.idFrom == subject.id) {
            m_relationKeys.Insert({relation.idFrom, relation.idTo, NameId(relation.name)});
        }
    }
    subject.relationsKnown = true;
}

// Items are read inside the import's transaction: nobody else writes before it ends, so a
// knowledge base without items at the first look gets no items but this import's.
int CRDFParser::FindStoredItem(const QString& uri)
{
    if (!m_askStore) {
        m_askStore = m_db.CountRows("Items") != 0;
    }
    return *m_askStore ? m_db.FindItemByURI(uri) : -1;
}

void CRDFParser::NoteFirst(int itemId)
{
    if (m_firstItemId == -1) {
        m_firstItemId = itemId;
    }
}

#include "import/rdf/CRDFParser.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"

#include <json/value.h>

using namespace Qt::StringLiterals;

namespace {

// A relation the importer makes has no place in the target's list and shows on every level.
constexpr int kUnorderedSequence = 999999999;

bool IsAsciiSmall(QChar c) { return c >= u'a' && c <= u'z'; }

bool IsAsciiCapital(QChar c) { return c >= u'A' && c <= u'Z'; }

} // namespace

CRDFParser::CRDFParser(CKnowledgeDB& db, IProgress* progress)
    : CMarkupImport<CStackItem>(db, progress)
    , m_rdf(Intern(kRdfNamespace))
    , m_rdfs(Intern(kRdfsNamespace))
    , m_dc(Intern(kDcNamespace))
    , m_none(Intern({}))
{
}

bool CRDFParser::ImportRdf(const QString& path, int& firstItemId, int& secondId)
{
    return ImportFile(path, firstItemId, secondId);
}

bool CRDFParser::ImportRdfData(QByteArrayView data, int& firstItemId, int& secondId)
{
    return ImportData(data, firstItemId, secondId);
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

void CRDFParser::Process(CStackItem& record)
{
    record.uri = ResourceUri(record);
    if (record.uri.empty()) {
        return;
    }
    const std::string_view local = LocalPart(record.uri);
    if (!local.empty()) {
        QString name;
        QString description;
        bool derived = false;
        ResourceTexts(record, local, name, derived, description);
        ItemEntry* subject = MergeResource(record.uri, name, derived, description);
        if (!subject) {
            return;
        }
        NoteFirst(subject->id);
        int counter = 0;
        RelateChildren(record, *subject, counter);
    }
    // With a URI of its own the element is its parent's target; nobody looks inside it again.
    record.children.clear();
    record.children.shrink_to_fit();
}

std::string_view CRDFParser::ResourceUri(const CStackItem& record) const
{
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

void CRDFParser::ResourceTexts(const CStackItem& record, std::string_view local, QString& name, bool& derived,
                               QString& description) const
{
    std::string_view label = LookupValue(record, m_rdfs, "label");
    if (label.empty()) {
        label = LookupValue(record, m_dc, "title");
    }
    if (label.empty()) {
        label = LookupValue(record, m_none, "Foundation.Core.ModelElement.name");
    }
    derived = label.empty();
    const std::string_view shown = derived ? local : label;
    name = NameToWords(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
    std::string_view comment = LookupValue(record, m_rdfs, "comment");
    if (comment.empty()) {
        comment = LookupValue(record, m_dc, "description");
    }
    description = QString::fromUtf8(comment.data(), static_cast<qsizetype>(comment.size()));
}

CRDFParser::ItemEntry* CRDFParser::MergeResource(std::string_view uri, const QString& name, bool derived,
                                                 const QString& description)
{
    auto found = m_items.find(uri);
    if (found == m_items.end()) {
        const QString text = QString::fromUtf8(uri.data(), static_cast<qsizetype>(uri.size()));
        ItemEntry entry;
        entry.id = FindStoredItem(text);
        entry.preexisting = entry.id != -1;
        if (!entry.preexisting) {
            entry.id = m_db.InsertItem(-1, name, description, {}, text, {});
            if (entry.id == -1) {
                WriteFailed();
                return nullptr;
            }
            return &m_items.emplace(uri, entry).first->second;
        }
        found = m_items.emplace(uri, entry).first;
    }
    ItemEntry& entry = found->second;
    QString storedName;
    QString storedDescription;
    if (entry.placeholder) {
        const std::string_view local = LocalPart(uri);
        storedName = NameToWords(QString::fromUtf8(local.data(), static_cast<qsizetype>(local.size())));
    } else if (!m_db.GetItem(entry.id, nullptr, &storedName, &storedDescription)) {
        WriteFailed();
        return nullptr;
    }
    // Unchanged texts are not written again, so a second import leaves stamps and journal alone.
    const bool renamed = (!derived || storedName.isEmpty()) && storedName != name;
    const bool described = storedDescription.size() < description.size();
    if (!renamed && !described) {
        return &entry;
    }
    // An item that was there before the import is journalled row by row.
    std::optional<CBulkInsertPause> pause;
    if (entry.preexisting) {
        pause.emplace(m_db);
    }
    if ((pause && pause->Failed()) ||
        !m_db.SetItemTexts(entry.id, renamed ? &name : nullptr, described ? &description : nullptr)) {
        WriteFailed();
        return nullptr;
    }
    entry.placeholder = false;
    return &entry;
}

CRDFParser::ItemEntry* CRDFParser::FindOrInsertTarget(std::string_view uri)
{
    const auto found = m_items.find(uri);
    if (found != m_items.end()) {
        return &found->second;
    }
    const QString text = QString::fromUtf8(uri.data(), static_cast<qsizetype>(uri.size()));
    ItemEntry entry;
    entry.id = FindStoredItem(text);
    entry.preexisting = entry.id != -1;
    if (!entry.preexisting) {
        const std::string_view local = LocalPart(uri);
        const QString name =
            NameToWords(QString::fromUtf8(local.data(), static_cast<qsizetype>(local.size())));
        entry.id = m_db.InsertItem(-1, name, {}, {}, text, {});
        if (entry.id == -1) {
            WriteFailed();
            return nullptr;
        }
        entry.placeholder = true;
        NoteFirst(entry.id);
    }
    return &m_items.emplace(uri, entry).first->second;
}

void CRDFParser::RelateChildren(const CStackItem& record, ItemEntry& subject, int& counter)
{
    for (const std::unique_ptr<CStackItem>& child : record.children) {
        if (Failed()) {
            return;
        }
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
        // Without a target the child is a wrapper (or a literal value): its children relate to
        // the same subject. The depth limit of the parse bounds this recursion.
        if (target.empty()) {
            RelateChildren(*child, subject, counter);
        } else {
            RelateChild(*child, target, subject, counter);
        }
    }
}

bool CRDFParser::RelateChild(const CStackItem& child, std::string_view targetUri, ItemEntry& subject,
                             int& counter)
{
    const ItemEntry* target = FindOrInsertTarget(targetUri);
    if (!target) {
        return false;
    }
    const RelationName& relation = RelationNameOf(child);
    if (subject.preexisting && !subject.relationsKnown) {
        LoadExistingRelations(subject);
    }
    if (!m_relationKeys.Insert({subject.id, target->id, relation.nameId})) {
        return true;
    }
    if (m_db.InsertRelation(subject.id, counter, target->id, kUnorderedSequence, -1, kEveryLevel,
                            relation.name, {}, {}, {}, {}, relation.properties) == -1) {
        WriteFailed();
        return false;
    }
    ++counter;
    return true;
}

const CRDFParser::RelationName& CRDFParser::RelationNameOf(const CStackItem& child)
{
    NameMap& names = m_relationNames[child.ns];
    const auto found = names.find(std::string_view(child.local));
    if (found != names.end()) {
        return found->second;
    }
    std::string_view local = child.local;
    // XMI 1.0 writes qualified element names; the last part is the relation.
    if (local.starts_with("Foundation.")) {
        local = local.substr(local.rfind('.') + 1);
    }
    RelationName relation;
    relation.name = QString::fromUtf8(local.data(), static_cast<qsizetype>(local.size()));
    if (relation.name.isEmpty()) {
        relation.properties = u"null"_s;
    } else {
        Json::Value properties(Json::objectValue);
        properties["puri"] = *child.ns + child.local;
        relation.properties = WriteStyledJson(properties);
    }
    relation.name = NameToWords(relation.name);
    relation.nameId = NameId(relation.name);
    return names.emplace(child.local, std::move(relation)).first->second;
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

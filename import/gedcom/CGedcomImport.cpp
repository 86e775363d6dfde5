#include "import/gedcom/CGedcomImport.h"

#include "common/IProgress.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/gedcom/CGedcomFamily.h"
#include "import/gedcom/CGedcomIndividual.h"
#include "import/gedcom/CGedcomReadAhead.h"
#include "store/CKnowledgeDB.h"
#include "store/CPageCacheScope.h"

#include <QFile>

#include <json/value.h>

#include <array>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;
using namespace gedcom;

namespace {

constexpr qint64 kRecordsBetweenProgress = 256;

Json::Value Colour(int red, int green, int blue)
{
    Json::Value colour(Json::arrayValue);
    colour.append(red);
    colour.append(green);
    colour.append(blue);
    return colour;
}

} // namespace

CGedcomImport::CGedcomImport(CKnowledgeDB& db, IProgress* progress)
    : m_db(db)
    , m_progress(progress)
{
}

bool CGedcomImport::ImportGedcom(const QString& path, int& rootItemId, int& recordId)
{
    rootItemId = -1;
    recordId = -1;
    // A file that cannot even be opened leaves the knowledge base untouched.
    if (QFile file(path); !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    try {
        m_texts = DescriptionTexts::Load(m_locale);
        CGedcomReadAhead reader(path, m_texts);
        return BuildNetwork(reader, rootItemId);
    } catch (const std::exception&) {
        // Out of memory for a giant file; the scopes have taken back what was written.
        rootItemId = -1;
        return false;
    }
}

bool CGedcomImport::ImportGedcomData(QByteArrayView data, int& rootItemId, int& recordId)
{
    rootItemId = -1;
    recordId = -1;
    try {
        m_texts = DescriptionTexts::Load(m_locale);
        CGedcomReadAhead reader(data, m_texts);
        return BuildNetwork(reader, rootItemId);
    } catch (const std::exception&) {
        rootItemId = -1;
        return false;
    }
}

bool CGedcomImport::BuildNetwork(CGedcomReadAhead& reader, int& rootItemId)
{
    m_known.clear();
    m_position = 0;
    const CPageCacheScope pageCache(m_db, CPageCacheScope::kImportKib);
    CTransactionScope transaction(m_db);
    CSavepointScope savepoint(m_db, "gedcom_import");
    if (!transaction.Begun() || !savepoint.Held()) {
        return false;
    }
    // Every row this import writes is new (templates, items and relations found are used as they
    // are), so the journal takes them in runs of keys.
    CBulkInsertScope bulk(m_db);
    // Under the write lock nobody else adds items, so in a knowledge base without items every
    // item is one this import made and knows: the store need not be asked for any URI.
    m_askStore = m_db.CountRows("Items") != 0;
    // The file is read meanwhile.
    qint64 count = 0;
    if (!WriteWorkspaceSettings() || !EnsureTemplates() || !reader.WaitForCount(count)) {
        return false;
    }
    m_placed.assign(static_cast<size_t>(count), {});
    CProgressScope progress(m_progress, LoadString(IDS_READING_DATA), count);
    int root = -1;
    if (!ImportRecords(reader, root) || !bulk.Finish() || !savepoint.Release()) {
        return false;
    }
    if (!transaction.Commit()) {
        // Only an outermost level can fail to commit; its transaction is still open.
        if (m_db.TransactionDepth() == 0) {
            m_db.RollbackTransaction();
        }
        return false;
    }
    m_known.clear();
    m_placed.clear();
    rootItemId = root;
    return true;
}

bool CGedcomImport::WriteWorkspaceSettings()
{
    const std::pair<const char*, Json::Value> settings[] = {
        {"maxlevel", 3},
        {"maxchildspernodelevel1", 99},
        {"maxchildspernodelevel2", 99},
        {"maxchildspernodelevel3", 99},
        {"maxchildspernodelevel4", 99},
        {"showcrosslinks", 1},
        {"hierarchical", 0},
        {"showcategories", 1},
        {"shownotetag", 1},
        {"showdescriptiontag", 1},
        {"showmorerelationcount", 1},
        {"showhiddenrelationcount", 1},
        {"zoomfact", 1.0},
        {"stretchfact", 1.0},
    };
    for (const auto& [key, value] : settings) {
        if (!m_db.SetWorkspaceProperty(QString::fromLatin1(key), value)) {
            return false;
        }
    }
    return true;
}

// Templates the knowledge base already has are used as they are, whatever the user made of them.
bool CGedcomImport::EnsureTemplates() { return EnsureItemTemplates() && EnsureRelationTemplates(); }

bool CGedcomImport::EnsureItemTemplates()
{
    const struct
    {
        const char* uri;
        int templateName;
        Json::Value colour;
        int CGedcomImport::*id;
    } rows[] = {
        {"GEDCOM_MAN", IDS_GEDCOM_MAN, Colour(0, 0, 255), &CGedcomImport::m_manTemplate},
        {"GEDCOM_WOMAN", IDS_GEDCOM_WOMAN, Colour(255, 0, 0), &CGedcomImport::m_womanTemplate},
        {"GEDCOM_FAMILY", IDS_GEDCOM_FAMILY, Colour(223, 223, 0), &CGedcomImport::m_familyTemplate},
    };

    for (const auto& row : rows) {
        const QString uri = QString::fromLatin1(row.uri);
        int& id = this->*row.id;
        id = m_db.FindItemTemplateByURI(uri);
        if (id != -1) {
            continue;
        }
        id = m_db.InsertItemTemplate(LoadString(row.templateName), {}, {}, {}, uri, {});
        if (id == -1 || !m_db.SetItemTemplateProperty(id, u"ic"_s, row.colour)) {
            return false;
        }
    }
    return true;
}

bool CGedcomImport::EnsureRelationTemplates()
{
    // A line style of -1 is left unset.
    const struct
    {
        const char* uri;
        int templateName;
        int name;
        Json::Value colour;
        double lineWidth;
        int lineStyle;
        int CGedcomImport::*id;
    } rows[] = {
        {"GEDCOM_SON", IDS_GEDCOM_SON, IDS_GEDCOM_SON, Colour(0, 128, 192), 1.0, -1,
         &CGedcomImport::m_sonTemplate},
        {"GEDCOM_DAUGHTER", IDS_GEDCOM_DAUGHTER, IDS_GEDCOM_DAUGHTER, Colour(255, 66, 0), 1.0, -1,
         &CGedcomImport::m_daughterTemplate},
        {"GEDCOM_HUSBAND", IDS_GEDCOM_HUSBAND, IDS_GEDCOM_FAMILY, Colour(0, 36, 192), 1.5, 1,
         &CGedcomImport::m_husbandTemplate},
        {"GEDCOM_WIFE", IDS_GEDCOM_WIFE, IDS_GEDCOM_FAMILY, Colour(255, 0, 0), 1.5, 1,
         &CGedcomImport::m_wifeTemplate},
    };

    for (const auto& row : rows) {
        const QString uri = QString::fromLatin1(row.uri);
        int& id = this->*row.id;
        id = m_db.FindRelationTemplateByURI(uri);
        if (id != -1) {
            continue;
        }
        id = m_db.InsertRelationTemplate(kEveryLevel, LoadString(row.templateName), LoadString(row.name), {},
                                         {}, {}, uri, {});
        if (id == -1 || !m_db.SetRelationTemplateProperty(id, u"rc"_s, row.colour) ||
            !m_db.SetRelationTemplateProperty(id, u"lw"_s, row.lineWidth) ||
            (row.lineStyle != -1 && !m_db.SetRelationTemplateProperty(id, u"ls"_s, row.lineStyle))) {
            return false;
        }
    }
    return true;
}

// People first, as they come; families need them all, so they wait for the end of the file.
bool CGedcomImport::ImportRecords(CGedcomReadAhead& reader, int& rootItemId)
{
    std::vector<GedcomPrepared> families;
    for (std::vector<GedcomPrepared> batch = reader.Next(); !batch.empty();
         batch = reader.Next(std::move(batch))) {
        for (GedcomPrepared& prepared : batch) {
            if (prepared.record->RecordKind() == CGedcomRecord::Kind::Family) {
                families.push_back(std::move(prepared));
                continue;
            }
            if (prepared.record->Id().isEmpty()) {
                continue;
            }
            int itemId = -1;
            if (!Tick() || !ImportIndividual(prepared, itemId)) {
                return false;
            }
            if (rootItemId == -1) {
                rootItemId = itemId;
            }
        }
    }
    for (const GedcomPrepared& family : families) {
        if (family.record->Id().isEmpty()) {
            continue;
        }
        if (!Tick() || !ImportFamily(family)) {
            return false;
        }
    }
    return true;
}

// A person already in the knowledge base keeps its name and description.
bool CGedcomImport::ImportIndividual(const GedcomPrepared& prepared, int& itemId)
{
    const auto& person = static_cast<const CGedcomIndividual&>(*prepared.record);
    KnownItem& known = Lookup(person.Id(), prepared.place);
    if (known.itemId == -1) {
        known.templateId = person.IsMan() ? m_manTemplate : person.IsWoman() ? m_womanTemplate : -1;
        known.name = prepared.name;
        known.itemId =
            m_db.InsertItem(known.templateId, known.name, prepared.description, {}, person.Id(), {});
        known.templateKnown = true;
        // An empty own name shows the template's, which only the store knows.
        known.nameKnown = !known.name.isEmpty();
    }
    itemId = known.itemId;
    return itemId != -1;
}

// A family already in the knowledge base is left as it is, relations included.
bool CGedcomImport::ImportFamily(const GedcomPrepared& prepared)
{
    const auto& family = static_cast<const CGedcomFamily&>(*prepared.record);
    if (Lookup(family.Id(), prepared.place).itemId != -1) {
        return true;
    }
    int husbandId = -1;
    int wifeId = -1;
    QString husbandName;
    QString wifeName;
    Spouse(family.Husband(), prepared.husband, husbandId, husbandName);
    Spouse(family.Wife(), prepared.wife, wifeId, wifeName);
    // The names are plain text inside the HTML of the family's name.
    QString name = "<html>"_L1 + NameAsHtml(husbandName);
    if (!wifeName.isEmpty()) {
        name += "<br>+<br>"_L1 + NameAsHtml(wifeName);
    }
    name += "</html>"_L1;
    const int familyId = m_db.InsertItem(m_familyTemplate, name, prepared.description, {}, family.Id(), {});
    if (familyId == -1) {
        return false;
    }
    KnownItem& known = Lookup(family.Id(), prepared.place);
    known.itemId = familyId;
    known.templateId = m_familyTemplate;
    known.templateKnown = true;
    if (husbandId != -1 && Relate(husbandId, 1, familyId, 0, m_husbandTemplate) == -1) {
        return false;
    }
    if (wifeId != -1 && Relate(wifeId, 1, familyId, 1, m_wifeTemplate) == -1) {
        return false;
    }
    return RelateChildren(prepared, familyId);
}

// Children are numbered from 2 on the family's side, after the two spouses, in file order.
bool CGedcomImport::RelateChildren(const GedcomPrepared& family, int familyItemId)
{
    const QStringList& children = static_cast<const CGedcomFamily&>(*family.record).Children();
    int sequence = 2;
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (children[i].isEmpty()) {
            continue;
        }
        KnownItem& child = Lookup(children[i], family.children[static_cast<size_t>(i)]);
        if (child.itemId == -1) {
            continue;
        }
        if (Relate(familyItemId, sequence++, child.itemId, 0, ChildTemplateOf(child)) == -1) {
            return false;
        }
    }
    return true;
}

CGedcomImport::KnownItem& CGedcomImport::Lookup(const QString& uri, int place)
{
    if (place >= 0 && static_cast<size_t>(place) < m_placed.size()) {
        KnownItem& item = m_placed[static_cast<size_t>(place)];
        if (!item.looked) {
            item.itemId = m_askStore ? m_db.FindItemByURI(uri) : -1;
            item.looked = true;
        }
        return item;
    }
    auto found = m_known.find(uri);
    if (found == m_known.end()) {
        KnownItem item;
        item.itemId = m_askStore ? m_db.FindItemByURI(uri) : -1;
        // A copy of its own: sharing the record's text would keep each record's memory pinned
        // after the record is released, too fragmented for the store to reuse.
        found = m_known.insert(QString(uri.constData(), uri.size()), item);
    }
    return found.value();
}

// Item and name of a spouse in one lookup (a reference into the known items lasts only until the
// next lookup adds one); -1 and an empty name for nobody.
void CGedcomImport::Spouse(const QString& id, int place, int& itemId, QString& name)
{
    if (id.isEmpty()) {
        return;
    }
    KnownItem& spouse = Lookup(id, place);
    itemId = spouse.itemId;
    if (itemId != -1) {
        name = NameOf(spouse);
    }
}

QString CGedcomImport::NameOf(KnownItem& item)
{
    if (!item.nameKnown) {
        item.name.clear();
        m_db.GetItemName(item.itemId, item.name);
        item.nameKnown = true;
    }
    return item.name;
}

// An item that cannot be read is related without a template.
int CGedcomImport::ChildTemplateOf(KnownItem& child)
{
    if (!child.templateKnown) {
        child.templateId = -1;
        m_db.GetItem(child.itemId, &child.templateId);
        child.templateKnown = true;
    }
    if (child.templateId == -1) {
        return -1;
    }
    return child.templateId == m_manTemplate     ? m_sonTemplate
           : child.templateId == m_womanTemplate ? m_daughterTemplate
                                                 : -1;
}

int CGedcomImport::Relate(int idFrom, int sequenceFrom, int idTo, int sequenceTo, int relationTemplateId)
{
    return m_db.InsertRelation(idFrom, sequenceFrom, idTo, sequenceTo, relationTemplateId, kEveryLevel, {},
                               {}, {}, {}, {}, {});
}

bool CGedcomImport::Tick()
{
    ++m_position;
    if (!m_progress || m_position % kRecordsBetweenProgress != 0) {
        return true;
    }
    m_progress->SetProgress(m_position);
    return !m_progress->AbortRequested();
}

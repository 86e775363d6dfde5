#pragma once

#include "import/rdf/CMarkupImport.h"
#include "import/rdf/CRelationKeySet.h"
#include "store/CKnowledgeDB.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class CResourceStepPipe;
class IProgress;
struct CResourceBatch;
struct CResourceStep;
struct CTargetStep;

// The resource reader of RDF/XML, OWL, XMI and XML Schema files. Every element that names a
// resource (by rdf:about, rdf:ID, "xmi.id" or "name") becomes an item with that URI, and its child
// elements that point at other resources become relations named after the child element. Items
// merge by URI with what the knowledge base holds, and a relation that already leaves an item with
// the same name to the same target is not made again, so importing a file twice changes nothing
// the second time. The parse runs on a thread of its own (CResourceStepReader), which hands the
// resources over in batches; this object writes them, on the thread that owns the store, and
// reports progress there. One object per file.
class CRDFParser : public CMarkupImport<CSaxContentHandler>
{
public:
    explicit CRDFParser(CKnowledgeDB& db, IProgress* progress = nullptr);

    // All or nothing: false (with ErrorMessage(), empty after an abort) when the file cannot be
    // read, is not well-formed, nests too deep, a store write fails or the user aborts; the
    // knowledge base is then as it was. `firstItemId` gets the first item created or found (-1
    // when there is none); `secondId` is always -1. Runs inside the caller's transaction when
    // there is one.
    bool ImportRdf(const QString& path, int& firstItemId, int& secondId);
    // The same on bytes in memory.
    bool ImportRdfData(QByteArrayView data, int& firstItemId, int& secondId);

    // Underscores become blanks, and a blank goes before an ASCII capital that follows an ASCII
    // small letter: "hasPart_of" gives "has Part of".
    static QString NameToWords(QStringView name);
    // The part after the last "/" or "#"; the whole text when it has neither.
    static std::string_view LocalPart(std::string_view uri);

private:
    struct PendingItem
    {
        QString uri;
        QString localWords;
        double created = 0;
    };

    struct ItemEntry
    {
        int id = -1;
        // Found in the knowledge base rather than created by this run: its relations may exist.
        bool preexisting = false;
        bool relationsKnown = false;
        // Made as a target by this run and not written since: named after its URI's local part,
        // without a description.
        bool placeholder = false;
        // A placeholder whose key is reserved and whose row is not written yet: what the row is
        // made from if no element of its own comes.
        std::unique_ptr<PendingItem> pending;
    };

    struct RelationName
    {
        QString name;
        QString properties;
        int nameId = -1;
    };

    bool WriteFromPipe(CResourceStepPipe& pipe, bool started, const QString& path);
    bool WritePending();
    int ReserveItemId();
    int QueueNewItem(const QString& name, const QString& description, const QString& uri);
    void WriteBatch(CResourceBatch& batch);
    bool FlushItems();
    bool Written(const ItemEntry& entry);
    void FlushRelations();
    void WriteResource(const CResourceStep& step);
    ItemEntry* MergeResource(const CResourceStep& step);
    ItemEntry* FindOrInsertTarget(const CTargetStep& step);
    ItemEntry* AddEntry(quint32 number, ItemEntry&& entry);
    ItemEntry* Entry(quint32 number);
    bool RelateChild(const CTargetStep& step, ItemEntry& subject, int& counter);
    int NameId(const QString& name);
    void LoadExistingRelations(ItemEntry& subject);
    void NoteFirst(int itemId);
    int FindStoredItem(const QString& uri);

    // By the number the parse gave the URI; a deque, so that an entry stays where it is while
    // later ones are added.
    std::deque<ItemEntry> m_items;
    // Every item this run makes gets its key when the parse first meets its URI, so a target's
    // row can wait for the target's own element and be written once, with its texts.
    int m_nextItemId = 0;
    // Whether the knowledge base held items when the import began; without any, every item is one
    // of this import's, known by m_items.
    std::optional<bool> m_askStore;
    std::vector<RelationName> m_relationNames;
    QHash<QString, int> m_nameIds;
    CRelationKeySet m_relationKeys;
    // The items and relations of the batch being written (see FlushItems, FlushRelations).
    std::vector<CKnowledgeDB::ReservedItem> m_newItems;
    std::vector<CKnowledgeDB::NewRelation> m_newRelations;
};

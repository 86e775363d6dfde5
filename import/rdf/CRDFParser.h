#pragma once

#include "import/rdf/CMarkupImport.h"
#include "import/rdf/CRelationKeySet.h"
#include "import/rdf/ElementRecords.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class CKnowledgeDB;
class IProgress;

// The resource reader of RDF/XML, OWL, XMI and XML Schema files. Every element that names a
// resource (by rdf:about, rdf:ID, "xmi.id" or "name") becomes an item with that URI, and its child
// elements that point at other resources become relations named after the child element. Items
// merge by URI with what the knowledge base holds, and a relation that already leaves an item with
// the same name to the same target is not made again, so importing a file twice changes nothing
// the second time. One object per file, on the thread that owns the store.
class CRDFParser : public CMarkupImport<CStackItem>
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
    struct ItemEntry
    {
        int id = -1;
        // Found in the knowledge base rather than created by this run: its relations may exist.
        bool preexisting = false;
        bool relationsKnown = false;
        // Made as a target by this run and not written since: named after its URI's local part,
        // without a description.
        bool placeholder = false;
    };

    struct RelationName
    {
        QString name;
        QString properties;
        int nameId = -1;
    };

    struct TextHash
    {
        using is_transparent = void;

        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    using ItemMap = std::unordered_map<std::string, ItemEntry, TextHash, std::equal_to<>>;
    using NameMap = std::unordered_map<std::string, RelationName, TextHash, std::equal_to<>>;

    void Process(CStackItem& record) override;
    std::string_view ResourceUri(const CStackItem& record) const;
    void ResourceTexts(const CStackItem& record, std::string_view local, QString& name, bool& derived,
                       QString& description) const;
    ItemEntry* MergeResource(std::string_view uri, const QString& name, bool derived,
                             const QString& description);
    ItemEntry* FindOrInsertTarget(std::string_view uri);
    void RelateChildren(const CStackItem& record, ItemEntry& subject, int& counter);
    bool RelateChild(const CStackItem& child, std::string_view targetUri, ItemEntry& subject, int& counter);
    const RelationName& RelationNameOf(const CStackItem& child);
    int NameId(const QString& name);
    void LoadExistingRelations(ItemEntry& subject);
    void NoteFirst(int itemId);
    int FindStoredItem(const QString& uri);

    NamespaceRef m_rdf;
    NamespaceRef m_rdfs;
    NamespaceRef m_dc;
    NamespaceRef m_none;
    ItemMap m_items;
    // Whether the knowledge base held items when the import began; without any, every item is one
    // of this import's, known by m_items.
    std::optional<bool> m_askStore;
    std::unordered_map<NamespaceRef, NameMap> m_relationNames;
    QHash<QString, int> m_nameIds;
    CRelationKeySet m_relationKeys;
};

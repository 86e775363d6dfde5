#pragma once

#include "import/rdf/CMarkupImport.h"
#include "import/rdf/ElementRecords.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
    };

    struct RelationName
    {
        QString name;
        QString properties;
        int nameId = -1;
    };

    struct RelationKey
    {
        int from;
        int to;
        int nameId;

        bool operator==(const RelationKey&) const = default;
    };

    struct KeyHash
    {
        size_t operator()(const RelationKey& key) const;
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

    NamespaceRef m_rdf;
    NamespaceRef m_rdfs;
    NamespaceRef m_dc;
    NamespaceRef m_none;
    ItemMap m_items;
    std::unordered_map<NamespaceRef, NameMap> m_relationNames;
    QHash<QString, int> m_nameIds;
    std::unordered_set<RelationKey, KeyHash> m_relationKeys;
};

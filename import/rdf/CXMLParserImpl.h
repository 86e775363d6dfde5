#pragma once

#include "import/rdf/CMarkupImport.h"
#include "import/rdf/ElementRecords.h"

#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <string_view>

class CKnowledgeDB;
class IProgress;

// The reader of the International Patent Classification's XML files: the "staticIpc" root and
// every "ipcEntry" become items, each entry related (without a name) from the entry or root it is
// nested in. Elements are matched by local name only, with or without the classification's
// namespace. Every import creates new items: entries carry no URI to merge by. One object per
// file, on the thread that owns the store.
class CXMLParserImpl : public CMarkupImport<CRecordingHandler<CXMLStackItem>>
{
public:
    explicit CXMLParserImpl(CKnowledgeDB& db, IProgress* progress = nullptr);

    // All or nothing, like CRDFParser::ImportRdf: false with ErrorMessage() (empty after an abort)
    // and the knowledge base as it was. `firstItemId` gets the first item created (the innermost
    // first entry, as entries are written when they end); `secondId` is always -1.
    bool ImportIpc(const QString& path, int& firstItemId, int& secondId);
    bool ImportIpcData(QByteArrayView data, int& firstItemId, int& secondId);

    // The texts of the children along `path` (local names), each trimmed, the non-empty ones
    // joined with "; "; with an empty path the element's own text.
    static QString PathText(const CXMLStackItem& record, std::initializer_list<std::string_view> path);

private:
    void Process(CXMLStackItem& record) override;
    QString Description(const CXMLStackItem& record) const;
    bool RelateChildren(const CXMLStackItem& record);

    NamespaceRef m_none;
};

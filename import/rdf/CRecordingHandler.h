#pragma once

#include "import/rdf/CSaxContentHandler.h"
#include "import/rdf/ElementRecords.h"

#include <memory>
#include <string_view>
#include <vector>

// Collects every element into a record and hands each record to Process() when the element ends,
// children before their parents. A child record then belongs to its parent's children; a record
// without parent is destroyed once processed. The RDF root element and the XMI wrappers ("XMI",
// "XMI.header", "XMI.content", ...) are transparent: they get no record, and what is inside them
// belongs to the record around them.
template <class Item> class CRecordingHandler : public CSaxContentHandler
{
protected:
    explicit CRecordingHandler(IProgress* progress)
        : CSaxContentHandler(progress)
        , m_rdf(Intern(kRdfNamespace))
    {
        m_recorded.reserve(kMaxDepth);
    }

    virtual void Process(Item& record) = 0;

private:
    bool IsTransparent(NamespaceRef ns, std::string_view local) const
    {
        if (ns->empty()) {
            return local == "XMI" || local.starts_with("XMI.");
        }
        if (ns == m_rdf) {
            return local == "RDF";
        }
        // The full name (namespace, then local name) is what counts, so a namespace that itself
        // begins with "XMI" can still make a wrapper.
        if (!ns->starts_with("XMI")) {
            return false;
        }
        const std::string full = *ns + std::string(local);
        return full == "XMI" || full.starts_with("XMI.");
    }

    void StartElement(NamespaceRef ns, std::string_view local, const XML_Char** attributes) override
    {
        const bool recorded = !IsTransparent(ns, local);
        m_recorded.push_back(recorded);
        if (!recorded) {
            return;
        }
        auto record = std::make_unique<Item>();
        record->ns = ns;
        record->local = local;
        for (const XML_Char** pair = attributes; pair[0]; pair += 2) {
            CAttributeRecord& attribute = record->attributes.emplace_back();
            std::string_view attributeLocal;
            SplitName(pair[0], attribute.ns, attributeLocal);
            attribute.local = attributeLocal;
            attribute.value = pair[1];
        }
        m_stack.push_back(std::move(record));
    }

    // Only an element that was recorded pops a record: a wrapper ending inside a recorded element
    // must not end the element around it.
    void EndElement() override
    {
        const bool recorded = !m_recorded.empty() && m_recorded.back();
        if (!m_recorded.empty()) {
            m_recorded.pop_back();
        }
        if (!recorded || m_stack.empty()) {
            return;
        }
        std::unique_ptr<Item> record = std::move(m_stack.back());
        m_stack.pop_back();
        if (m_stack.empty()) {
            Process(*record);
            return;
        }
        Item& child = *record;
        m_stack.back()->children.push_back(std::move(record));
        Process(child);
    }

    void Characters(std::string_view text) override
    {
        if (!m_stack.empty()) {
            m_stack.back()->text.append(text);
        }
    }

    std::vector<std::unique_ptr<Item>> m_stack;
    std::vector<bool> m_recorded;
    NamespaceRef m_rdf;
};

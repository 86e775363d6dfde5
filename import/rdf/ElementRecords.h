#pragma once

#include "import/rdf/CSaxContentHandler.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The namespaces the markup readers look names up in.
inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kRdfsNamespace = "http://www.w3.org/2000/01/rdf-schema#";
inline constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";

struct CAttributeRecord
{
    NamespaceRef ns = nullptr;
    std::string local;
    std::string value;
};

// One element as read, with its attributes in document order, its child elements once they have
// ended, and the character data directly inside it. Texts stay UTF-8 as expat gives them.
template <class Item> struct CElementRecord
{
    std::vector<CAttributeRecord> attributes;
    std::vector<std::unique_ptr<Item>> children;
    std::string text;
    NamespaceRef ns = nullptr;
    std::string local;
};

// An element of the resource reader, with the resource URI found for it.
struct CStackItem : CElementRecord<CStackItem>
{
    std::string uri;
};

// An element of the classification reader, with the item created for it (-1 before).
struct CXMLStackItem : CElementRecord<CXMLStackItem>
{
    int itemId = -1;
};

using CParserStack = std::vector<std::unique_ptr<CStackItem>>;
using CXMLParserStack = std::vector<std::unique_ptr<CXMLStackItem>>;

// The value of the first attribute with that namespace and local name; else the text of the first
// child element with them; else empty. The view lives as long as the record.
template <class Item>
std::string_view LookupValue(const CElementRecord<Item>& record, NamespaceRef ns, std::string_view local)
{
    for (const CAttributeRecord& attribute : record.attributes) {
        if (attribute.ns == ns && attribute.local == local) {
            return attribute.value;
        }
    }
    for (const std::unique_ptr<Item>& child : record.children) {
        if (child->ns == ns && child->local == local) {
            return child->text;
        }
    }
    return {};
}

#pragma once

#include "store/SqliteHandles.h"

#include <string>

class CKnowledgeDB;

// The item reads of one map walk, each one statement prepared for the walk and bound per item:
// an item as its node shows it (inherited texts, whether it has a description and attachments),
// and, for the few items with attachments, their text note and preview picture in one pass.
// Texts stay UTF-8 on their way from the database into the answer. Must not outlive the store.
class CMapItemReader
{
public:
    struct Item
    {
        int templateId = -1;
        std::string name;
        bool hasDescription = false;
        std::string url;
        std::string properties;
        bool hasAttachments = false;
    };

    struct Attachments
    {
        int textNote = -1;
        std::string preview; // Base64 in the MIME layout
        bool previewFits = false;
        bool showsPreview = false;
    };

    explicit CMapItemReader(CKnowledgeDB& db);

    // False when the item does not exist; `item` then keeps its values.
    bool Read(int itemId, Item& item);
    // The text note is the first "text/html" record; the preview the first picture, unless
    // `withPreview` is off (the page holds it), with "ift" of its record, and "sp" of the records
    // up to the first that has it.
    Attachments ReadAttachments(int itemId, bool withPreview);

    // A template's name and properties text; false when it does not exist.
    bool ReadItemTemplate(int templateId, std::string& name, std::string& properties);
    bool ReadRelationTemplate(int templateId, std::string& name, std::string& properties);

private:
    bool ReadTemplate(Statement& stmt, int templateId, std::string& name, std::string& properties);

    CKnowledgeDB& m_db;
    Statement m_item;
    Statement m_attachments;
    Statement m_itemTemplate;
    Statement m_relationTemplate;
};

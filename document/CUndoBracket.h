#pragma once

class CKnowledgeDB;
class CTrvDoc;

// One user-visible change as one undo step: holds a transaction level and the change's own
// savepoint, records the views at its start, and on Commit() ends the step with its description
// and commits. Left without Commit() (an early return, a failed import), it discards exactly the
// changes made inside it. Views, dialogs, diagram actions and importers all change the knowledge
// base inside one:
//
//     CUndoBracket step(doc, IDS_UNDO_ITEM_RENAMED);
//     if (!step.CanWrite() || !doc.Change(&CKnowledgeDB::SetItemName, itemId, name)) {
//         return false;
//     }
//     return step.Commit();
class CUndoBracket
{
public:
    CUndoBracket(CTrvDoc& doc, int descriptionId);
    ~CUndoBracket();
    CUndoBracket(const CUndoBracket&) = delete;
    CUndoBracket& operator=(const CUndoBracket&) = delete;

    // False when nothing may be written: no knowledge base is open, or another program holds the
    // file (the access message was shown once). Write nothing then; Commit() changes nothing.
    bool CanWrite() const { return m_writable; }

    // Ends the undo step and commits this level; false when the change was refused or the
    // commit failed.
    bool Commit();
    // Discards the changes made inside the bracket.
    void Rollback();

private:
    bool Leave(bool keep);

    CTrvDoc& m_doc;
    CKnowledgeDB* m_store;
    int m_descriptionId;
    bool m_writable;
    bool m_open = true;
};

/*
 * Ties each EnterChange to exactly one LeaveChange: the constructor enters, and the first of
 * Commit, Rollback or the destructor leaves, keeping the changes only for Commit.
 */
#include "document/CUndoBracket.h"

#include "document/CTrvDoc.h"

// The store is read before EnterChange runs, so LeaveChange can refuse a store that was replaced
// meanwhile.
CUndoBracket::CUndoBracket(CTrvDoc& doc, int descriptionId)
    : m_doc(doc)
    , m_store(doc.Store())
    , m_descriptionId(descriptionId)
    , m_writable(doc.EnterChange())
{
}

CUndoBracket::~CUndoBracket() { Leave(false); }

bool CUndoBracket::Commit() { return Leave(true); }

void CUndoBracket::Rollback() { Leave(false); }

bool CUndoBracket::Leave(bool keep)
{
    if (!m_open) {
        return false;
    }
    m_open = false;
    return m_doc.LeaveChange(m_store, m_writable, keep, m_descriptionId);
}

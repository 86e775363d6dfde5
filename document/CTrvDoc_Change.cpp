#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/IViewHost.h"
#include "document/ViewState.h"

namespace {

// Each change's own level inside the outer transaction.
constexpr const char* kChangeSavepoint = "trelvane_change";

} // namespace

void CTrvDoc::BeginTransaction()
{
    if (m_store) {
        m_store->BeginTransaction();
    }
}

void CTrvDoc::CommitTransaction()
{
    if (m_store) {
        m_store->CommitTransaction();
    }
}

void CTrvDoc::RollbackTransaction()
{
    if (m_store) {
        m_store->RollbackTransaction();
    }
}

bool CTrvDoc::CanWrite()
{
    if (!m_store || !m_store->IsOpen() || m_refusedChanges > 0) {
        return false;
    }
    if (!sqlite3_get_autocommit(m_store->Handle())) {
        return true;
    }
    // The document counts its outer level, but the BEGIN behind it found the file held by another
    // program. Writing now would put every change into the file at once, beyond any discard:
    // take the transaction now or refuse the change.
    if (m_store->TransactionDepth() == 0) {
        return m_store->BeginTransaction();
    }
    return m_store->Execute("BEGIN IMMEDIATE TRANSACTION;");
}

QString CTrvDoc::CaptureViewState()
{
    ViewState state;
    if (m_viewHost) {
        m_viewHost->CaptureViewState(state);
    }
    return state.ToJsonText();
}

void CTrvDoc::RestoreViewState(const QString& text)
{
    if (m_viewHost) {
        m_viewHost->RestoreViewState(ViewState::FromJsonText(text));
    }
}

void CTrvDoc::BeginChange()
{
    if (!m_store) {
        return;
    }
    m_changeViewState = CaptureViewState();
    m_changeStartStep = m_store->GetNextStepID();
}

void CTrvDoc::EndChange(int descriptionId)
{
    if (!m_store) {
        return;
    }
    m_store->CloseUndoStep(LoadString(descriptionId), m_changeStartStep, m_changeViewState);
}

int CTrvDoc::UndoSteps(int n) { return ReplaySteps(n, JournalDirection::Undo); }

int CTrvDoc::RedoSteps(int n) { return ReplaySteps(n, JournalDirection::Redo); }

int CTrvDoc::ReplaySteps(int n, JournalDirection direction)
{
    if (!m_store) {
        return 0;
    }
    QString state = CaptureViewState();
    BeginTransaction();
    if (!CanWrite()) {
        RollbackTransaction();
        return 0;
    }
    int replayed = 0;
    for (; replayed < n; ++replayed) {
        // Each step hands back the views of its own beginning, which the next one keeps.
        QString stored;
        if (!m_store->UndoRedoStep(state, stored, direction)) {
            break;
        }
        state = stored;
    }
    CommitTransaction();
    if (replayed > 0) {
        SetModifiedFlag();
        RestoreViewState(state);
    }
    return replayed;
}

bool CTrvDoc::EnterChange()
{
    if (!m_store) {
        return false;
    }
    BeginTransaction();
    if (!CanWrite() || !m_store->OpenSavepoint(kChangeSavepoint)) {
        // Nested brackets and forwarders refuse without asking the file again, so the person
        // hears about the held file once per change.
        ++m_refusedChanges;
        return false;
    }
    // A bracket inside another (an import run by an action) joins the outer one's undo step.
    if (m_openChanges++ == 0) {
        BeginChange();
    }
    return true;
}

bool CTrvDoc::LeaveChange(CKnowledgeDB* store, bool writable, bool keep, int descriptionId)
{
    // A bracket around new, open or save as finds another store: the old one took its levels.
    if (!store || store != m_store.get()) {
        return false;
    }
    if (!writable) {
        --m_refusedChanges;
        m_store->RollbackTransaction();
        return false;
    }
    --m_openChanges;
    if (!keep) {
        m_store->RollbackToSavepoint(kChangeSavepoint);
        m_store->ReleaseSavepoint(kChangeSavepoint);
        m_store->RollbackTransaction();
        return false;
    }
    if (m_openChanges == 0) {
        const qint64 startStep = m_changeStartStep;
        EndChange(descriptionId);
        // Callers that wrote through the store directly (importers) count as changes too.
        if (m_store->GetNextStepID() > startStep) {
            SetModifiedFlag();
        }
    }
    const bool released = m_store->ReleaseSavepoint(kChangeSavepoint);
    return m_store->CommitTransaction() && released;
}

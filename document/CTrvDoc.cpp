#include "document/CTrvDoc.h"

#include "document/FileMasks.h"
#include "document/IViewHost.h"
#include "document/KnowledgeBasePaths.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const auto kDatabaseIdProperty = u"_database_id"_s;

} // namespace

CTrvDoc::CTrvDoc(QObject* parent)
    : QObject(parent)
{
}

CTrvDoc::~CTrvDoc() { DiscardStore(); }

void CTrvDoc::SetAccessNotifier(IAccessNotifier* notifier)
{
    m_notifier = notifier;
    if (m_store) {
        m_store->SetAccessNotifier(notifier);
    }
}

void CTrvDoc::SetBusyTimeout(int ms)
{
    m_busyTimeoutMs = ms;
    if (m_store) {
        m_store->SetBusyTimeout(ms);
    }
}

std::unique_ptr<CKnowledgeDB> CTrvDoc::CreateStore() const
{
    auto store = std::make_unique<CKnowledgeDB>();
    store->SetAccessNotifier(m_notifier);
    store->SetBusyTimeout(m_busyTimeoutMs);
    store->SetLoginName(m_loginName);
    store->SetPresentationMode(m_presentationMode);
    return store;
}

void CTrvDoc::DiscardStore()
{
    if (!m_store) {
        return;
    }
    // Closing would roll back as well; rolling back first keeps the depth count honest.
    while (m_store->TransactionDepth() > 0) {
        m_store->RollbackTransaction();
    }
    m_store.reset();
    m_refusedChanges = 0;
    m_openChanges = 0;
}

void CTrvDoc::DeleteContents()
{
    DiscardStore();
    m_databaseId.clear();
    m_changeStartStep = -1;
    m_changeViewState.clear();
    if (!m_pathName.isEmpty()) {
        m_pathName.clear();
        emit pathNameChanged(m_pathName);
    }
}

void CTrvDoc::SetModifiedFlag(bool modified)
{
    if (m_modified != modified) {
        m_modified = modified;
        emit modifiedChanged(modified);
    }
}

void CTrvDoc::SetPathName(const QString& path)
{
    if (!IsKnowledgeBasePath(path) || !m_store || !m_store->IsOpen() || m_store->IsInMemory()) {
        return;
    }
    m_pathName = path;
    emit pathNameChanged(m_pathName);
}

bool CTrvDoc::OnNewDocument()
{
    DeleteContents();
    auto store = CreateStore();
    const bool opened = store->Open(u":memory:"_s, true);
    if (opened) {
        m_store = std::move(store);
        BeginTransaction();
        GetDatabaseId(true);
        CommitTransaction();
        BeginTransaction();
    }
    SetModifiedFlag(false);
    if (m_viewHost) {
        m_viewHost->ResetDiagramSettings();
    }
    return opened;
}

bool CTrvDoc::OnOpenDocument(const QString& path)
{
    m_lastImportError.clear();
    const bool inPlace = IsKnowledgeBasePath(path);
    // A file that is not there cannot be imported, and a file that is no knowledge base cannot be
    // opened in place (SQLite would open it and fail on every step); the knowledge base in hand stays.
    if (!inPlace && !QFileInfo(path).isFile()) {
        return false;
    }
    if (inPlace) {
        const CKnowledgeDB::FileCheck check = CKnowledgeDB::CheckFile(path);
        if (check == CKnowledgeDB::FileCheck::NotDatabase ||
            check == CKnowledgeDB::FileCheck::NotKnowledgeBase) {
            return false;
        }
    }
    auto store = CreateStore();
    if (!store->Open(inPlace ? path : u":memory:"_s, !inPlace)) {
        return false;
    }
    DeleteContents();
    m_store = std::move(store);
    if (inPlace) {
        OpenInPlace(path);
        return true;
    }
    BeginTransaction();
    GetDatabaseId(true);
    CommitTransaction();
    // A failed import leaves an empty knowledge base that holds nothing worth saving.
    SetModifiedFlag(false);
    int rootItem = -1;
    int record = -1;
    const bool imported = ImportFile(path, kImportAll, QString(), true, true, rootItem, record);
    BeginTransaction();
    return imported;
}

// The outer transaction is taken once: a file held by another program then costs one wait and
// one message, not two. Only a database id created now is committed at once.
void CTrvDoc::OpenInPlace(const QString& path)
{
    BeginTransaction();
    if (TakeDatabaseId(false)) {
        CommitTransaction();
        BeginTransaction();
    }
    SetModifiedFlag(false);
    SetPathName(path);
    emit knowledgeBaseOpened(path);
}

bool CTrvDoc::OnSaveDocument(const QString& path)
{
    if (!m_store) {
        return true;
    }
    // Another name would be written as a database and then read back through an importer,
    // which cannot read it: the knowledge base would be gone from the document.
    if (!IsKnowledgeBasePath(path)) {
        return false;
    }
    if (!CommitOuterTransaction()) {
        return false;
    }
    if (!m_store->IsInMemory() && IsSameFile(path, m_pathName)) {
        BeginTransaction();
        SetModifiedFlag(false);
        return true;
    }
    if (!CSQLiteDB::BackupTo(path, *m_store) || !OnOpenDocument(path)) {
        BeginTransaction();
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void CTrvDoc::OnCloseDocument()
{
    DeleteContents();
    SetModifiedFlag(false);
}

// False only when the commit was refused (busy) with the changes still pending; the outer level
// is then counted again so the transaction stays the document's.
bool CTrvDoc::CommitOuterTransaction()
{
    if (m_store->CommitTransaction() || sqlite3_get_autocommit(m_store->Handle())) {
        return true;
    }
    // The BEGIN fails inside the open transaction, but restores the depth of one level.
    m_store->BeginTransaction();
    return false;
}

QString CTrvDoc::GetDatabaseId(bool newDatabase)
{
    TakeDatabaseId(newDatabase);
    return m_databaseId;
}

// True when a new id was created. It is stored only while a transaction is held: a file held by
// another program keeps the id in memory for this session.
bool CTrvDoc::TakeDatabaseId(bool newDatabase)
{
    if (!m_store) {
        return false;
    }
    QString existing;
    if (!newDatabase && m_store->GetProperty(kDatabaseIdProperty, existing)) {
        m_databaseId = existing;
        return false;
    }
    m_databaseId = CreateGuidString();
    if (m_store->IsOpen() && !sqlite3_get_autocommit(m_store->Handle())) {
        m_store->SetProperty(kDatabaseIdProperty, m_databaseId, true);
        SetModifiedFlag();
    }
    return true;
}

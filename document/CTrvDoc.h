#pragma once

#include "store/CKnowledgeDB.h"

#include <QObject>
#include <QString>

#include <memory>
#include <type_traits>
#include <utility>

class IAccessNotifier;
class IViewHost;

// The single document: owns the store of the open knowledge base, holds its outer transaction
// (all changes since the last save live in it; save commits, close rolls back), imports and
// exports files of other formats, and brackets every user-visible change as one undo step.
// A .kdb file is opened in place; a new knowledge base and one built by an import live in memory
// until saved. Main thread only.
//
// Changes go through CUndoBracket and the forwarders Change()/Read(); they refuse to write while
// the knowledge base cannot be held for writing (another program holds the file), so nothing is
// ever written outside the outer transaction.
class CTrvDoc : public QObject
{
    Q_OBJECT

public:
    explicit CTrvDoc(QObject* parent = nullptr);
    ~CTrvDoc() override;

    // --- knowledge base lifecycle ---
    // A new, empty knowledge base in memory. False when it could not be created; the document
    // then has no store.
    bool OnNewDocument();
    // Opens a .kdb file in place, or imports a file of another format into a new in-memory
    // knowledge base (false when the import failed; the empty knowledge base stays). When the
    // file cannot be opened at all, the document and its knowledge base stay as they were.
    bool OnOpenDocument(const QString& path);
    // Commits; saving to the open file's own path keeps the store, any other .kdb path gets a
    // copy that is then opened in place. False for a name not ending in ".kdb" (nothing happens),
    // when the commit was refused (the changes stay pending) or the copy failed (the open
    // knowledge base stays open, its changes committed).
    bool OnSaveDocument(const QString& path);
    // Discards the unsaved changes and the store.
    void OnCloseDocument();

    // Taken only for a file-based knowledge base whose path ends in ".kdb"; otherwise ignored.
    void SetPathName(const QString& path);

    const QString& PathName() const { return m_pathName; }

    bool IsModified() const { return m_modified; }

    void SetModifiedFlag(bool modified = true);

    // "Speichern" is offered only for an open, modified knowledge base.
    bool CanSave() const { return m_store && m_modified; }

    // The store of the open knowledge base, null when none. Replaced on new, open and save as:
    // ask each time, never keep the pointer.
    CKnowledgeDB* Store() const { return m_store.get(); }

    // --- what the document works with (taken by every store it creates from then on) ---
    void SetViewHost(IViewHost* host) { m_viewHost = host; }

    IViewHost* ViewHost() const { return m_viewHost; }

    void SetAccessNotifier(IAccessNotifier* notifier);
    // Tests shorten the wait for a file held by another program; the program keeps 10 s.
    void SetBusyTimeout(int ms);

    // Tests play several people on one file; empty means the login of the process.
    void SetLoginName(const QString& name) { m_loginName = name; }

    void SetPresentationMode(bool on) { m_presentationMode = on; }

    // --- files of other formats ---
    // Runs the reader that the file's ending and `mask` choose (see FileMasks.h) as one undo
    // step "Daten importieren". `rootItem` and `record` receive the first item and repository
    // record the reader created or found; they keep their values when it gives none. True when
    // the reader succeeded; a failed import leaves the knowledge base as it was.
    bool ImportFile(const QString& path, int mask, const QString& wikiBaseUrl, bool withCategories,
                    bool evaluateAllLinks, int& rootItem, int& record);
    bool ImportFile(const QString& path, int mask, int& rootItem);

    // Why the last import failed, for the readers that say; empty after a cancel or success.
    const QString& LastImportError() const { return m_lastImportError; }

    // Runs the writer that the ending and `mask` choose; true when the file was written.
    bool ExportFile(const QString& path, int mask);

    // The identity of the knowledge base, "_database_id", created on first use (and always for
    // a new one). The diagram page remembers its root item per id.
    QString GetDatabaseId(bool newDatabase);

    const QString& DatabaseId() const { return m_databaseId; }

    // --- changes, undo and redo ---
    // The view-state record of what the views show, as styled JSON text.
    QString CaptureViewState();
    void RestoreViewState(const QString& text);
    void BeginChange();
    void EndChange(int descriptionId);
    // Undo (redo) n steps of the current user in one transaction, then put back the views as they
    // were when the last step handled was begun. The number of steps replayed.
    int UndoSteps(int n);
    int RedoSteps(int n);
    void BeginTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    // True when a change may be written now: a transaction is held, or could be taken again.
    // Inside a change that was refused it stays false without trying again.
    bool CanWrite();

    // --- store forwarders ---
    // A changing store operation: runs it only when CanWrite(), then marks the document modified,
    // e.g. doc.Change(&CKnowledgeDB::SetItemName, itemId, name). Without a store, or when the
    // change is refused: -1 for keys, false for flags, empty for everything else.
    template <typename R, typename... Params, typename... Args>
    R Change(R (CKnowledgeDB::*operation)(Params...), Args&&... args)
    {
        if (!CanWrite()) {
            return NoneOf<R>();
        }
        if constexpr (std::is_void_v<R>) {
            (m_store.get()->*operation)(std::forward<Args>(args)...);
            SetModifiedFlag();
        } else {
            R result = (m_store.get()->*operation)(std::forward<Args>(args)...);
            SetModifiedFlag();
            return result;
        }
    }

    // A reading store operation; the same results as Change() without a store.
    template <typename R, typename... Params, typename... Args>
    R Read(R (CKnowledgeDB::*operation)(Params...), Args&&... args)
    {
        if (!m_store || !m_store->IsOpen()) {
            return NoneOf<R>();
        }
        return (m_store.get()->*operation)(std::forward<Args>(args)...);
    }

    template <typename R, typename... Params, typename... Args>
    R Read(R (CKnowledgeDB::*operation)(Params...) const, Args&&... args) const
    {
        if (!m_store || !m_store->IsOpen()) {
            return NoneOf<R>();
        }
        return (m_store.get()->*operation)(std::forward<Args>(args)...);
    }

    // For "Erstellt durch" and "Zuletzt geändert durch".
    QString GetUserName(int userId) { return Read(&CKnowledgeDB::GetUserName, userId); }

signals:
    void modifiedChanged(bool modified);
    // The title and the recent-file list follow the path name; empty means untitled.
    void pathNameChanged(const QString& path);
    // A .kdb file was opened; the application remembers it for its next start.
    void knowledgeBaseOpened(const QString& path);

private:
    friend class CUndoBracket;

    template <typename R> static R NoneOf()
    {
        if constexpr (std::is_same_v<R, bool>) {
            return false;
        } else if constexpr (std::is_integral_v<R>) {
            return -1;
        } else if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }

    std::unique_ptr<CKnowledgeDB> CreateStore() const;
    void DeleteContents();
    void DiscardStore();
    void OpenInPlace(const QString& path);
    bool CommitOuterTransaction();
    bool TakeDatabaseId(bool newDatabase);
    int ReplaySteps(int n, JournalDirection direction);
    bool ExportKnowledgeBaseCopy(const QString& path, bool removeData);
    // The diagram host's picture, encoded by the ending: BMP, JPEG at quality 90, TIFF or PNG.
    bool ExportPicture(const QString& path, const QString& ending);

    // The undo bracket's steps: a savepoint inside the outer transaction lets a bracket left
    // early discard exactly its own changes.
    bool EnterChange();
    bool LeaveChange(CKnowledgeDB* store, bool writable, bool keep, int descriptionId);

    std::unique_ptr<CKnowledgeDB> m_store;
    IViewHost* m_viewHost = nullptr;
    IAccessNotifier* m_notifier = nullptr;
    int m_busyTimeoutMs = CSQLiteDB::kDefaultBusyTimeoutMs;
    QString m_loginName;
    bool m_presentationMode = false;
    QString m_pathName;
    QString m_lastImportError;
    bool m_modified = false;
    QString m_databaseId;
    qint64 m_changeStartStep = -1;
    QString m_changeViewState;
    int m_refusedChanges = 0;
    int m_openChanges = 0;
};

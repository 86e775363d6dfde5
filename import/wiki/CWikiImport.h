#pragma once

#include "import/wiki/CTitleCache.h"
#include "import/wiki/WikiText.h"

#include <QString>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CKnowledgeDB;
class CPageMatcher;
class CWikiWorkFolder;
class CWorkDb;
class IProgress;

struct WikiImportOptions
{
    QString baseUrl;               // "WikiBaseURL": direct links to the pages, none when empty
    bool withCategories = true;    // "WithCategories": keep the category store
    bool evaluateAllLinks = true;  // "EvaluateAllLinks": also links outside full sentences
    QString cacheRoot;             // the working folders' parent; empty for the user's cache folder
    qint64 checkpointPages = 5000; // stage one commits and records its place after so many pages
};

// Imports a MediaWiki XML dump (plain or bzip2) into a knowledge base in two stages: the dump is
// read once into working stores on disk (a private folder per dump, checkpointed, so that an
// interrupted import continues where it stopped), then the stores become one item per article
// and one relation per pair of similar articles, with the sentences the two share.
// Main thread only; memory stays flat whatever the size of the dump.
class CWikiImport
{
public:
    CWikiImport(CKnowledgeDB& db, IProgress* progress, WikiImportOptions options);
    ~CWikiImport();

    // All or nothing for the knowledge base: false with ErrorMessage() (empty after a cancel) and
    // the knowledge base as it was. `rootItemId` is the first item created, -1 when none.
    bool ImportDump(const QString& path, int& rootItemId);

    const QString& ErrorMessage() const { return m_error; }

    // The dump page the reading continued after, 0 for a fresh start; for tests and reports.
    qint64 ResumedAfterPage() const { return m_resumedAfter; }

    // True when the file's root element is <mediawiki>; bzip2 files are looked into as well.
    static bool IsWikiDump(const QString& path);

private:
    friend class CDumpReader;

    // How many shared sentences a relation lists.
    static constexpr int kMaxSharedSentences = 15;

    void OpenWorkStores(const QString& path);
    void CreateTables();
    void ReadDump(const QString& path);
    void StorePage(const std::string& title, const std::string& text);
    void StoreArticle(qint64 id, const std::string& title, const wiki::ConvertedPage& page);
    void StoreCategoryPage(const std::string& name, const wiki::ConvertedPage& page);
    qint64 CategoryId(const std::string& name);
    qint64 TitleId(std::string_view title);
    qint64 TitleId(std::string_view title, std::uint64_t hash);
    void Checkpoint(qint64 pagesRead);
    void ResolveLinks();
    void MatchPages();
    void WriteSentencePages(CPageMatcher& matcher);
    void WriteLinkedPages(CPageMatcher& matcher);
    int BuildKnowledgeBase();
    int ImportItems();
    void ImportRelations();
    bool AlreadyJoined(qint64 pageId, qint64 otherId);
    struct RelationBatch;
    void WriteRelations(RelationBatch& batch, qint64& count);
    QString SharedSentences(std::span<const qint32> sentenceIds, const RelationBatch& batch);
    void WriteWorkspaceSettings();
    void Percent(int percent);
    void Text(int stringId, qint64 number);
    // Polls the cancel request; throws the cancel marker when the user asked to stop.
    void CheckCancel();
    static int InterruptCheck(void* self);

    CKnowledgeDB& m_db;
    IProgress* m_progress;
    WikiImportOptions m_options;
    QString m_error;
    qint64 m_resumedAfter = 0;
    bool m_cancelled = false;
    std::unique_ptr<CWikiWorkFolder> m_folder;
    std::unique_ptr<CWorkDb> m_work;
    struct Statements;
    std::unique_ptr<Statements> m_stmt;
    wiki::ConvertedPage m_page;
    qint64 m_nextPageId = 1;
    qint64 m_nextSentenceId = 1;
    qint64 m_nextTitleId = 1;
    // The numbers of recent titles: links name the same few thousand pages again and again.
    CTitleCache m_titleCache{std::size_t{1} << 17, std::size_t{8} << 20};
    std::vector<std::uint64_t> m_linkHashes;
    qint64 m_pagesSinceCheckpoint = 0;
    qint64 m_bytesSinceCheckpoint = 0;
};

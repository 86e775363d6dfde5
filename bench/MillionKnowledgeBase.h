#pragma once

// A knowledge base of a million items and two and a half million relations for the start-up and
// map benchmarks. The store's own inserts would take minutes for this many rows (undo triggers,
// stamps and the update counter per row), so the rows go in through prepared inserts in one
// transaction with the connection's triggers off. The file is still one the program makes: the
// store writes the schema, the templates and the user; every item and relation gets the stamps a
// new row gets and its own GUID; every item gets the search rows the store writes for its name.
// No undo step holds the rows, as after a save that cleared the history.
#include "store/CKnowledgeDB.h"
#include "store/OleDate.h"
#include "store/RowAccess.h"
#include "store/SearchRows.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <sqlite3.h>

#include <array>
#include <iterator>
#include <memory>
#include <vector>

namespace benchkb {

struct MillionShape
{
    int items = 1000000;
    int relations = 2500000;
    int itemTemplates = 20;
    int relationTemplates = 10;
};

inline constexpr quint32 kMillionSeed = 815;

inline constexpr const char* kSyllables[] = {"ka", "lo", "mi", "te", "su", "na", "ri", "be",
                                             "do", "ga", "he", "ju", "pe", "qu", "sa", "ti",
                                             "vo", "we", "xa", "ze", "an", "el", "or", "um"};

inline QString MillionWord(QRandomGenerator& random)
{
    QString word;
    const int syllables = 2 + random.bounded(3);
    for (int i = 0; i < syllables; ++i) {
        word += QLatin1String(kSyllables[random.bounded(int(std::size(kSyllables)))]);
    }
    word[0] = word[0].toUpper();
    return word;
}

// 1.5 to 2.5 kB of noise, the size of a small preview.
inline QByteArray RandomBytes(QRandomGenerator& random)
{
    QByteArray bytes(1500 + random.bounded(1000), Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

namespace detail {

struct Finalize
{
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

inline Stmt PrepareOrNull(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    return Stmt(raw);
}

inline bool StepDone(sqlite3_stmt* stmt)
{
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return done;
}

} // namespace detail

// Items get two random words as names (a tenth a description), half of them one of the item
// templates; 1% of them have a picture attached. The relations are a tree (each item below a random older
// one, so the oldest item, the root a new start shows, has children on every level) and random cross links
// for the rest, a third with one of the relation templates. False when a step failed; the file is then
// removed.
inline bool GenerateMillion(const QString& path, const MillionShape& shape = {})
{
    using detail::StepDone;
    QFile::remove(path);
    QRandomGenerator random(kMillionSeed);
    CKnowledgeDB db;
    db.SetLoginName(QStringLiteral("bench"));
    if (!db.Open(path, true)) {
        return false;
    }
    sqlite3* handle = db.Handle();
    db.Execute("PRAGMA cache_size=-524288;");
    bool ok = db.BeginTransaction();
    std::vector<int> itemTemplates;
    itemTemplates.reserve(size_t(shape.itemTemplates));
    for (int i = 0; ok && i < shape.itemTemplates; ++i) {
        itemTemplates.push_back(db.InsertItemTemplate(QStringLiteral("Vorlage ") + MillionWord(random),
                                                      QString(), QStringLiteral("Beschreibung"), QString(),
                                                      QString(), QStringLiteral("{\"ic\":\"#336699\"}")));
    }
    std::vector<int> relationTemplates;
    relationTemplates.reserve(size_t(shape.relationTemplates));
    for (int i = 0; ok && i < shape.relationTemplates; ++i) {
        relationTemplates.push_back(db.InsertRelationTemplate(i == 0 ? 1 : 999999999, MillionWord(random),
                                                              MillionWord(random), MillionWord(random),
                                                              QString(), QString(), QString(), QString()));
    }
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    const std::string stamps = rowaccess::NewRowPropertiesUtf8(QString(), db.CurrentUser(), CurrentOleDate());
    const auto insertItem = detail::PrepareOrNull(handle, "INSERT INTO Items VALUES(?, ?, ?, ?, '', ?, ?);");
    const auto insertRelation = detail::PrepareOrNull(
        handle, "INSERT INTO Relations VALUES(?, ?, ?, ?, ?, ?, ?, ?, '', '', '', ?, ?);");
    std::array<detail::Stmt, searchrows::kRowsPerInsert> searchOwners;
    searchrows::RowInserts searchInserts{};
    for (int rows = 0; rows < searchrows::kRowsPerInsert; ++rows) {
        searchOwners[size_t(rows)] = detail::PrepareOrNull(handle, searchrows::kInsertSearchText[rows]);
        searchInserts[size_t(rows)] = searchOwners[size_t(rows)].get();
        ok = ok && searchInserts[size_t(rows)];
    }
    ok = ok && insertItem && insertRelation;
    for (int id = 1; ok && id <= shape.items; ++id) {
        const QString name = MillionWord(random) + u' ' + MillionWord(random);
        const bool templated = random.bounded(2) == 0;
        sqlite3_bind_int(insertItem.get(), 1, id);
        sqlite3_bind_int(insertItem.get(), 2,
                         templated ? itemTemplates[size_t(random.bounded(shape.itemTemplates))] : -1);
        CSQLiteDB::BindText(insertItem.get(), 3, name);
        CSQLiteDB::BindText(insertItem.get(), 4,
                            random.bounded(10) == 0 ? QStringLiteral("Eine Beschreibung") : QString());
        CSQLiteDB::BindText(insertItem.get(), 5, CreateGuidString());
        sqlite3_bind_text(insertItem.get(), 6, stamps.data(), int(stamps.size()), SQLITE_STATIC);
        ok = StepDone(insertItem.get()) &&
             searchrows::WriteRows(db, searchInserts, id, searchrows::IndexedText(name));
    }
    std::vector<int> sequence(size_t(shape.items) + 1, 0);
    for (int id = 1; ok && id <= shape.relations; ++id) {
        const bool tree = id < shape.items;
        // Tree relation `id` hangs item id+1 below an older item.
        const int to = tree ? id + 1 : 1 + random.bounded(shape.items);
        const int from = tree ? 1 + random.bounded(id) : 1 + random.bounded(shape.items);
        const int templateId =
            random.bounded(3) == 0 ? relationTemplates[size_t(random.bounded(shape.relationTemplates))] : -1;
        const int values[] = {
            id, from, sequence[size_t(from)] += 10, to, sequence[size_t(to)] += 10, templateId, 999999999};
        int index = 1;
        for (const int value : values) {
            sqlite3_bind_int(insertRelation.get(), index++, value);
        }
        CSQLiteDB::BindText(insertRelation.get(), index++,
                            templateId < 0 ? QStringLiteral("verbunden") : QString());
        CSQLiteDB::BindText(insertRelation.get(), index++, CreateGuidString());
        sqlite3_bind_text(insertRelation.get(), index, stamps.data(), int(stamps.size()), SQLITE_STATIC);
        ok = StepDone(insertRelation.get());
    }
    // As in the smaller benchmark knowledge base: 1% of the items show a picture, whose preview the
    // map sends. Few rows, so the store's own inserts write them.
    for (int i = 0; ok && i < shape.items / 100; ++i) {
        const int record =
            db.InsertRepositoryRecord(RandomBytes(random), QStringLiteral("png"), QStringLiteral("image/png"),
                                      QStringLiteral("Bild"), QString(), QString(), QByteArray(),
                                      RandomBytes(random), QString(), QStringLiteral("{\"sp\":1,\"ift\":1}"));
        ok = record >= 0 &&
             db.InsertItemAttachment(1 + random.bounded(shape.items), record, 10, QString(), QString()) >= 0;
    }
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
    ok = ok && db.CommitTransaction();
    db.Close();
    if (!ok) {
        QFile::remove(path);
    }
    return ok;
}

} // namespace benchkb

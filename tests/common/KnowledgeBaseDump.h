#pragma once

#include "store/CKnowledgeDB.h"
#include "tests/common/TestFiles.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

// The one dump of a knowledge base that the golden tests compare: a sorted line per row of the
// templates, items and relations, columns joined by " | ", NULL as "-", Properties without their
// stamps. The options choose how rows name each other; each importer's golden files use one.
struct DumpOptions
{
    // Relation lines begin with the relation's own URI.
    bool relationUris = false;
    // Items are named by their URI, or by "~" and their name where the URI is a generated GUID
    // (and templates by their ids), so that the dump does not depend on generated keys; the
    // search text rows are added.
    bool byItemKey = false;
    // The current user's workspace settings end the dump.
    bool workspace = false;
};

namespace kbdump {

inline QString Column(sqlite3_stmt* stmt, int column)
{
    return sqlite3_column_type(stmt, column) == SQLITE_NULL ? QStringLiteral("-")
                                                            : CSQLiteDB::ColumnString(stmt, column);
}

inline bool IsGuid(const QString& uri)
{
    static const QRegularExpression guid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return guid.match(uri).hasMatch();
}

// One line per row: the prefix, then the columns; `keyed` columns hold an ItemID shown as its key,
// the column `properties` a Properties text.
inline void AppendRows(CKnowledgeDB& db, const char* prefix, const char* sql, const QList<int>& keyed,
                       const QHash<int, QString>& keys, int properties, QStringList& lines)
{
    Statement stmt;
    EXPECT_TRUE(db.Prepare(stmt, sql)) << sql;
    while (stmt && db.Step(stmt.get()) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
            QString text = Column(stmt.get(), i);
            if (keyed.contains(i)) {
                text = keys.value(sqlite3_column_int(stmt.get(), i), QStringLiteral("?") + text);
            } else if (i == properties) {
                text = WithoutStamps(text);
            }
            columns << text;
        }
        lines << QString::fromUtf8(prefix) + u' ' + columns.join(QStringLiteral(" | "));
    }
}

} // namespace kbdump

inline QString DumpKnowledgeBase(CKnowledgeDB& db, const DumpOptions& options = {})
{
    using kbdump::AppendRows;
    QHash<int, QString> keys;
    if (options.byItemKey) {
        Statement items;
        EXPECT_TRUE(db.Prepare(items, "SELECT ItemID, URI, Name FROM Items;"));
        while (items && db.Step(items.get()) == SQLITE_ROW) {
            const QString uri = kbdump::Column(items.get(), 1);
            keys.insert(sqlite3_column_int(items.get(), 0),
                        kbdump::IsGuid(uri) ? QStringLiteral("~") + kbdump::Column(items.get(), 2) : uri);
        }
    }
    QStringList lines;
    AppendRows(db, "itemtemplate",
               "SELECT URI, TemplateName, Name, Description, DirectLinkURL, Properties FROM ItemTemplates;",
               {}, keys, 5, lines);
    AppendRows(db, "relationtemplate",
               "SELECT URI, TemplateName, VisibleUpToLevel, Name, BackRelName, Description, DirectLinkURL, "
               "Properties FROM RelationTemplates;",
               {}, keys, 7, lines);
    if (options.byItemKey) {
        AppendRows(db, "item",
                   "SELECT ItemID, Name, Description, DirectLinkURL, ItemTemplateID, Properties FROM Items;",
                   {0}, keys, 5, lines);
        AppendRows(
            db, "relation",
            "SELECT IDFrom, IDTo, SequenceFrom, SequenceTo, RelationTemplateID, VisibleUpToLevel, Name, "
            "BackRelName, Description, DirectLinkURL, Properties FROM Relations;",
            {0, 1}, keys, 10, lines);
        AppendRows(db, "search", "SELECT ItemID, StartPos, TextLC FROM SearchText;", {0}, keys, -1, lines);
    } else {
        AppendRows(
            db, "item",
            "SELECT i.URI, i.Name, i.Description, i.DirectLinkURL, t.URI, i.Properties FROM Items i LEFT "
            "OUTER JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID;",
            {}, keys, 5, lines);
        const char* relations =
            options.relationUris
                ? "SELECT r.URI, f.URI, r.SequenceFrom, o.URI, r.SequenceTo, t.URI, r.VisibleUpToLevel, "
                  "r.Name, "
                  "r.BackRelName, r.Description, r.DirectLinkURL, r.Properties FROM Relations r LEFT OUTER "
                  "JOIN "
                  "Items f ON r.IDFrom=f.ItemID LEFT OUTER JOIN Items o ON r.IDTo=o.ItemID LEFT OUTER JOIN "
                  "RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID;"
                : "SELECT f.URI, r.SequenceFrom, o.URI, r.SequenceTo, t.URI, r.VisibleUpToLevel, r.Name, "
                  "r.BackRelName, r.Description, r.DirectLinkURL, r.Properties FROM Relations r LEFT OUTER "
                  "JOIN "
                  "Items f ON r.IDFrom=f.ItemID LEFT OUTER JOIN Items o ON r.IDTo=o.ItemID LEFT OUTER JOIN "
                  "RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID;";
        AppendRows(db, "relation", relations, {}, keys, options.relationUris ? 11 : 10, lines);
    }
    lines.sort();
    if (options.workspace) {
        Statement workspace;
        if (db.Prepare(workspace, "SELECT WorkspaceProperties FROM Users WHERE UserID=?;")) {
            CSQLiteDB::BindInt(workspace.get(), 1, db.CurrentUser());
            if (db.Step(workspace.get()) == SQLITE_ROW) {
                lines << QStringLiteral("workspace ") +
                             WithoutStamps(ParseJsonObject(CSQLiteDB::ColumnString(workspace.get(), 0)));
            }
        }
    }
    return lines.join(u'\n') + u'\n';
}

// Every column of every row of a table in rowid order, the rowid first; `withTypes` puts each
// value's SQLite type before it, so that 1 and '1' differ.
inline QString DumpTable(CSQLiteDB& db, const char* table, bool withTypes = false)
{
    Statement stmt;
    if (!db.Prepare(stmt, (QByteArray("SELECT rowid, * FROM ") + table + " ORDER BY rowid;").constData())) {
        return QStringLiteral("<unreadable>");
    }
    QString text;
    while (db.Step(stmt.get()) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
            const int type = sqlite3_column_type(stmt.get(), i);
            if (type == SQLITE_NULL) {
                text += QStringLiteral("NULL");
            } else {
                text +=
                    (withTypes ? QString::number(type) : QString()) + CSQLiteDB::ColumnString(stmt.get(), i);
            }
            text += u'|';
        }
        text += u'\n';
    }
    return text;
}

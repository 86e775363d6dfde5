// Replaying the journal against random edits: every store operation the triggers cover, each as
// one undo step, with the journalled tables compared row by row before and after each step.
#include "StoreFixture.h"
#include "tests/common/KnowledgeBaseDump.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The tables whose rows the journal must restore. Snapshot compares exactly these tables, so a
// journalled table missing here would go unchecked.
const char* const kJournalledTables[] = {"DiagramProperties", "ItemTemplates",   "Items",
                                         "RelationTemplates", "Relations",       "SearchText",
                                         "Repository",        "ItemAttachments", "RelationAttachments"};

// Words used to build random texts; one has a non-ASCII letter, so some names are not plain ASCII.
const char* const kWords[] = {"Apfel", "Birne", "und", "Zug", "Haus", "der", "Baum", "Ölweg", "x"};

// Every column of every row of a table, with its type and rowid, in rowid order.
QString Dump(CSQLiteDB& db, const char* table) { return DumpTable(db, table, true); }

// Joins each table's dump under its name. Two snapshots are therefore equal only if every
// journalled table holds the same rows, values, types and rowids.
QString Snapshot(CSQLiteDB& db)
{
    QString text;
    for (const char* table : kJournalledTables) {
        text += QString::fromLatin1(table) + u":\n"_s + Dump(db, table);
    }
    return text;
}

// Makes random edits through the store's own operations, each closed as one undo step. It only
// picks rows whose URI carries its owner's prefix, so two editors on one file never share a row.
class CRandomEditor
{
public:
    // The seed fixes the whole sequence of choices, so a failing seed repeats the same edits. The
    // owner is both the URI prefix and the state text given to each closed step.
    CRandomEditor(CKnowledgeDB& db, unsigned seed, const QString& owner)
        : m_db(db)
        , m_rng(seed)
        , m_owner(owner)
    {
    }

    // One random operation as one step; true when it pushed an undo step.
    bool Edit()
    {
        // An operation that finds no row of its owner's to act on logs nothing and pushes no step.
        // Comparing the stack's row count tells the caller whether to record a new snapshot.
        const int before = m_db.CountRows("UndoStack");
        // The step ID is taken before acting, so CloseUndoStep gathers everything logged from it
        // onward into one step.
        const qint64 first = m_db.GetNextStepID();
        const auto& ops = Operations();
        // The list is rebuilt on each call and one entry is drawn uniformly. InsertRelation
        // appears twice, so relations are inserted about twice as often as any other single
        // operation.
        ops[Pick(static_cast<int>(ops.size()))]();
        EXPECT_TRUE(m_db.CloseUndoStep(u"edit"_s, first, m_owner));
        return m_db.CountRows("UndoStack") > before;
    }

    // Draws from 0 to count-1 inclusive, so count must be at least one. WithKey checks for keys
    // first, and AnyOr adds one to the size.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_rng); }

private:
    std::vector<std::function<void()>> Operations()
    {
        return {
            [this] {
                // The template is one of the owner's templates or -1, chosen by AnyOr.
                m_db.InsertItem(AnyOr(Keys("ItemTemplateID", "ItemTemplates")), Text(), Text(), {}, Uri(),
                                {});
            },
            [this] { m_db.InsertItem(-1, Text(), {}, {}, Uri(), {}); },
            [this] { WithKey("ItemID", "Items", [this](int id) { m_db.SetItemName(id, Text()); }); },
            [this] {
                WithKey("ItemID", "Items", [this](int id) {
                    m_db.SetItemTemplateID(id, AnyOr(Keys("ItemTemplateID", "ItemTemplates")));
                });
            },
            [this] { m_db.InsertItemTemplate(Text(), Text(), Text(), {}, Uri(), {}); },
            [this] {
                WithKey("ItemTemplateID", "ItemTemplates", [this](int id) {
                    // One time in three the template's item name is cleared, which exercises the
                    // empty-name fallback.
                    m_db.SetItemTemplateItemName(id, Pick(3) == 0 ? QString() : Text());
                });
            },
            [this] {
                WithKey("ItemTemplateID", "ItemTemplates", [this](int id) { m_db.DeleteItemTemplate(id); });
            },
            [this] { InsertRelation(); },
            [this] { InsertRelation(); },
            [this] { WithKey("RelationID", "Relations", [this](int id) { m_db.DeleteRelation(id); }); },
            [this] { WithKey("ItemID", "Items", [this](int id) { m_db.DeleteItem(id); }); },
            [this] { AttachNewRecord(); },
            [this] {
                WithKey("RelationID", "Relations", [this](int relation) {
                    WithKey("RecordID", "Repository", [&](int record) {
                        // The third argument is a random value from 0 to 49.
                        m_db.InsertRelationAttachment(relation, record, Pick(50), Uri(), {});
                    });
                });
            },
            [this] {
                WithKey("AttachmentID", "ItemAttachments", [this](int id) { m_db.DeleteItemAttachment(id); });
            },
            [this] { ReorderAttachments(); },
            [this] { CopyToRelation(); },
            [this] {
                WithKey("RecordID", "Repository", [this](int id) { m_db.SetRepositoryName(id, Text()); });
            },
            [this] {
                WithKey("RecordID", "Repository", [this](int id) { m_db.DeleteRepositoryRecord(id); });
            },
            [this] { m_db.SetDiagramProperty(m_owner + QString::number(Pick(3)), Text()); },
        };
    }

    // Joins one to three random words with spaces; for example, Pick(3)==2 gives three words.
    QString Text()
    {
        QStringList words;
        for (int n = 1 + Pick(3); n > 0; --n) {
            words.append(QString::fromUtf8(kWords[Pick(static_cast<int>(std::size(kWords)))]));
        }
        return words.join(u' ');
    }

    // Gives "owner:1", "owner:2" and so on. The counter only grows, so every URI is unique per
    // editor and matches the "owner:%" pattern in Keys.
    QString Uri() { return m_owner + u':' + QString::number(++m_uris); }

    // The owner's rows of a table, by key.
    std::vector<int> Keys(const char* keyColumn, const char* table)
    {
        std::vector<int> keys;
        Statement stmt;
        // Table and column names cannot be bound as parameters, so they are pasted in. Only
        // literal names from this file reach this line, while the owner prefix is bound.
        const QByteArray sql = QByteArray("SELECT ") + keyColumn + " FROM " + table +
                               " WHERE URI LIKE ? ORDER BY " + keyColumn + ';';
        if (m_db.Prepare(stmt, sql.constData())) {
            // The colon after the prefix keeps one owner's pattern from matching URIs of an owner
            // whose name merely starts with it.
            CSQLiteDB::BindText(stmt.get(), 1, m_owner + u":%"_s);
            while (m_db.Step(stmt.get()) == SQLITE_ROW) {
                keys.push_back(sqlite3_column_int(stmt.get(), 0));
            }
        }
        return keys;
    }

    int AnyOr(const std::vector<int>& keys)
    {
        // With two keys, Pick(3) gives 0 or 1 for a key and 2 for -1, so "none" has one chance in
        // size+1.
        const int index = Pick(static_cast<int>(keys.size()) + 1);
        return index < static_cast<int>(keys.size()) ? keys[index] : -1;
    }

    // Runs `action` on a random row of the owner's, when there is one.
    template <typename Action> void WithKey(const char* keyColumn, const char* table, Action&& action)
    {
        const std::vector<int> keys = Keys(keyColumn, table);
        if (!keys.empty()) {
            action(keys[Pick(static_cast<int>(keys.size()))]);
        }
    }

    void InsertRelation()
    {
        const std::vector<int> items = Keys("ItemID", "Items");
        if (items.empty()) {
            return;
        }
        const int from = items[Pick(static_cast<int>(items.size()))];
        // From and to are drawn independently, so a relation can point back to its own item. The
        // second argument is one of 0, 10, 20, 30 or 40.
        m_db.InsertRelation(from, 10 * Pick(5), items[Pick(static_cast<int>(items.size()))], 10, -1, 1,
                            Text(), Text(), {}, {}, Uri(), {});
    }

    void AttachNewRecord()
    {
        const QByteArray data = Text().toUtf8();
        // The record is inserted even when the owner has no item, and then stays unattached within
        // the same step. Pick(2) decides whether the data is passed a second time or left empty.
        const int record = m_db.InsertRepositoryRecord(data, u"txt"_s, u"text/plain"_s, Text(), {}, Text(),
                                                       {}, Pick(2) ? data : QByteArray(), Uri(), {});
        WithKey("ItemID", "Items", [&](int item) { m_db.InsertItemAttachment(item, record, 0, Uri(), {}); });
    }

    void ReorderAttachments()
    {
        std::vector<int> ids = Keys("AttachmentID", "ItemAttachments");
        // Shuffling with the editor's own engine keeps the new order reproducible for a given
        // seed.
        std::shuffle(ids.begin(), ids.end(), m_rng);
        m_db.SetItemAttachmentOrder(ids);
    }

    // A copy gets a fresh GUID as URI, so it is moved under the owner's prefix in the same step.
    void CopyToRelation()
    {
        WithKey("AttachmentID", "ItemAttachments", [this](int attachment) {
            WithKey("RelationID", "Relations", [&](int relation) {
                const int copy = m_db.CopyAttachment(CKnowledgeDB::AttachmentKind::Item, attachment,
                                                     CKnowledgeDB::AttachmentKind::Relation, relation);
                Statement rename;
                // The rename runs before Edit closes the step, so it is journalled together with
                // the copy and undone with it.
                m_db.Prepare(rename, "UPDATE RelationAttachments SET URI=? WHERE AttachmentID=?;");
                CSQLiteDB::BindText(rename.get(), 1, Uri());
                CSQLiteDB::BindInt(rename.get(), 2, copy);
                m_db.Step(rename.get());
            });
        });
    }

    CKnowledgeDB& m_db;
    std::mt19937 m_rng;
    QString m_owner;
    // Counts the URIs handed out so far; only Uri changes it.
    int m_uris = 0;
};

// Replays one step with an empty state and discards the state that the step hands back.
bool Replay(CKnowledgeDB& db, JournalDirection direction)
{
    QString out;
    return db.UndoRedoStep({}, out, direction);
}

// Undoes `count` steps and redoes them, checking each state against the recorded history.
void UndoAndRedo(CKnowledgeDB& db, const std::vector<QString>& history, int count)
{
    // The last history entry is the current state. With five entries (top 4) and count 2, the
    // undos must match entries 3 and 2, then the redos entries 3 and 4. count must not exceed top.
    const int top = static_cast<int>(history.size()) - 1;
    for (int k = 1; k <= count; ++k) {
        ASSERT_TRUE(Replay(db, JournalDirection::Undo));
        ASSERT_EQ(Snapshot(db), history[top - k]) << "after undo " << k << " of " << count;
    }
    for (int k = count - 1; k >= 0; --k) {
        ASSERT_TRUE(Replay(db, JournalDirection::Redo));
        ASSERT_EQ(Snapshot(db), history[top - k]) << "after redo back to " << k;
    }
}

// The log rows that belong to the steps of one user's two stacks.
const char* const kLogOfUserSql =
    "SELECT l.* FROM UndoLog l, (SELECT FirstStepID, StepCount FROM UndoStack WHERE UserID=?1 UNION ALL "
    "SELECT "
    "FirstStepID, StepCount FROM RedoStack WHERE UserID=?1) s WHERE l.StepID>=s.FirstStepID AND "
    "l.StepID<s.FirstStepID+s.StepCount ORDER BY l.StepID;";

// The stacks, positions and logged statements of one user, as they lie in the file.
QString StacksOf(CSQLiteDB& db, int user)
{
    // Renders every column of every row, separated by '|', one row per line, across five queries
    // in fixed order. Any change to this user's stacks, positions or log rows therefore changes
    // the text.
    QString text;
    for (const char* sql :
         {"SELECT * FROM UndoStack WHERE UserID=? ORDER BY UndoStep;",
          "SELECT * FROM RedoStack WHERE UserID=? ORDER BY RedoStep;",
          "SELECT * FROM UndoPos WHERE UserID=?;", "SELECT * FROM RedoPos WHERE UserID=?;", kLogOfUserSql}) {
        Statement stmt;
        EXPECT_TRUE(db.Prepare(stmt, sql)) << sql;
        // The log query uses ?1 twice, so binding index 1 fills both places, just as it fills the
        // single ? of the other queries.
        CSQLiteDB::BindInt(stmt.get(), 1, user);
        while (db.Step(stmt.get()) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
                text += CSQLiteDB::ColumnString(stmt.get(), i) + u'|';
            }
            text += u'\n';
        }
    }
    return text;
}

using JournalReplayFileTest = FileStoreTest;

// The final check requires more than half of these operations, that is over 150, to have pushed a
// step.
constexpr int kOperations = 300;

} // namespace

TEST(JournalReplayTest, RandomEditsUndoToEveryEarlierStateAndRedoToTheLast)
{
    for (const unsigned seed : {1u, 20240607u, 987654321u}) {
        SCOPED_TRACE(seed);
        // Each seed gets a fresh in-memory database, and all edits and replays of the run happen
        // inside one transaction.
        CKnowledgeDB db;
        db.SetLoginName(u"anna"_s);
        ASSERT_TRUE(db.Open(u":memory:"_s, true));
        db.BeginTransaction();
        CRandomEditor editor(db, seed, u"anna"_s);
        // history[0] is the state before any edit; each pushed step appends the state after it.
        std::vector<QString> history{Snapshot(db)};
        for (int i = 0; i < kOperations; ++i) {
            if (editor.Edit()) {
                history.push_back(Snapshot(db));
            }
            const int steps = static_cast<int>(history.size()) - 1;
            const int roll = editor.Pick(20);
            // One roll in twenty undoes up to eight steps and redoes them all, which leaves
            // history unchanged.
            if (roll == 0 && steps > 0) {
                ASSERT_NO_FATAL_FAILURE(UndoAndRedo(db, history, 1 + editor.Pick(std::min(steps, 8))));
            } else if (roll == 1 && steps > 0) {
                // Undo a few, then act anew: the undone branch is gone for good.
                for (int k = 1 + editor.Pick(std::min(steps, 4)); k > 0; --k) {
                    ASSERT_TRUE(Replay(db, JournalDirection::Undo));
                    history.pop_back();
                    ASSERT_EQ(Snapshot(db), history.back());
                }
            }
        }
        const int steps = static_cast<int>(history.size()) - 1;
        ASSERT_GT(steps, kOperations / 2);
        for (int k = 1; k <= steps; ++k) {
            ASSERT_TRUE(Replay(db, JournalDirection::Undo));
            ASSERT_EQ(Snapshot(db), history[steps - k]) << "after undoing " << k << " of " << steps;
        }
        // Once everything is undone, the undo stack is empty and a further undo reports false.
        EXPECT_FALSE(db.HasSteps(JournalDirection::Undo));
        EXPECT_FALSE(Replay(db, JournalDirection::Undo));
        for (int k = 1; k <= steps; ++k) {
            ASSERT_TRUE(Replay(db, JournalDirection::Redo));
            ASSERT_EQ(Snapshot(db), history[k]) << "after redoing " << k << " of " << steps;
        }
        EXPECT_FALSE(db.HasSteps(JournalDirection::Redo));
        db.CommitTransaction();
    }
}

// Two connections with different logins share one file. Syncing is switched off on both because
// the test writes often.
TEST_F(JournalReplayFileTest, TwoUsersEditingOneFileNeverTouchEachOthersStacks)
{
    auto anna = CreateFile("shared.kdb", u"anna"_s);
    CKnowledgeDB bernd;
    bernd.SetLoginName(u"bernd"_s);
    ASSERT_TRUE(bernd.Open(PathOf("shared.kdb"), false));
    for (CKnowledgeDB* db : {anna.get(), &bernd}) {
        ASSERT_TRUE(db->Execute("PRAGMA synchronous=OFF;"));
    }
    CRandomEditor annaEditor(*anna, 7u, u"anna"_s);
    CRandomEditor berndEditor(bernd, 8u, u"bernd"_s);

    for (int i = 0; i < 200; ++i) {
        // Both the actor and the action are drawn from the first editor's engine, so the
        // interleaving is fixed by its seed.
        const bool annaActs = annaEditor.Pick(2) == 0;
        CKnowledgeDB& actor = annaActs ? *anna : bernd;
        CKnowledgeDB& other = annaActs ? bernd : *anna;
        // The other user's stacks are read before the act and must come out identical after it,
        // whatever the act did.
        const QString othersStacks = StacksOf(other, other.CurrentUser());
        const int roll = annaEditor.Pick(4);
        if (roll == 0) {
            // Undo or redo may find nothing to replay; the result is ignored because only the
            // other user's stacks matter here.
            Replay(actor, JournalDirection::Undo);
        } else if (roll == 1) {
            Replay(actor, JournalDirection::Redo);
        } else {
            (annaActs ? annaEditor : berndEditor).Edit();
        }
        ASSERT_EQ(StacksOf(other, other.CurrentUser()), othersStacks) << "operation " << i;
    }
    // Both users must hold an undo step numbered 1, since each user numbers their steps
    // separately.
    EXPECT_EQ(QueryInt(*anna, "SELECT COUNT(*) FROM UndoStack WHERE UndoStep=1;"), 2)
        << "numbers are per user";

    // Each user's own rows come back: undoing everything of both leaves the rows as they began.
    for (CKnowledgeDB* db : {anna.get(), &bernd}) {
        // Each connection undoes only its own steps, until it has none left.
        while (db->HasSteps(JournalDirection::Undo)) {
            ASSERT_TRUE(Replay(*db, JournalDirection::Undo));
        }
    }
    for (const char* table : kJournalledTables) {
        SCOPED_TRACE(table);
        // The file began empty, so after both users have undone everything no journalled table may
        // keep a row.
        EXPECT_EQ(anna->CountRows(table), 0);
    }
}

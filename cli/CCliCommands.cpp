#include "cli/CCliCommands.h"

#include "resources/StringIds.h"
#include "store/CKnowledgeDB.h"
#include "store/IAccessNotifier.h"
#include "store/StringTable.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class CStderrAccessNotifier : public IAccessNotifier
{
public:
    explicit CStderrAccessNotifier(QTextStream& err)
        : m_err(err)
    {
    }

    void OnDatabaseNotAccessible(int) override { m_err << LoadString(IDS_DB_NOT_ACCESSIBLE) << Qt::endl; }

private:
    QTextStream& m_err;
};

const char* const kCountedTables[][2] = {
    {"items", "Items"},
    {"relations", "Relations"},
    {"itemtemplates", "ItemTemplates"},
    {"relationtemplates", "RelationTemplates"},
    {"records", "Repository"},
    {"itemattachments", "ItemAttachments"},
    {"relationattachments", "RelationAttachments"},
    {"users", "Users"},
    {"undosteps", "UndoStack"},
    {"redosteps", "RedoStack"},
};

} // namespace

int CCliCommands::Run(const QStringList& args)
{
    const QString command = args.value(0);
    if (command == u"new"_s) {
        return New(args.mid(1));
    }
    if (command == u"info"_s) {
        return Info(args.mid(1));
    }
    return Usage();
}

int CCliCommands::Usage()
{
    m_err << LoadString(IDS_CLI_USAGE) << Qt::endl;
    return 2;
}

int CCliCommands::New(const QStringList& args)
{
    if (args.size() != 1) {
        return Usage();
    }
    CKnowledgeDB db;
    CStderrAccessNotifier notifier(m_err);
    db.SetAccessNotifier(&notifier);
    if (!db.Open(args[0], true)) {
        m_err << LoadString(IDS_CLI_CANNOT_CREATE).arg(args[0], db.LastError()) << Qt::endl;
        return 1;
    }
    return 0;
}

int CCliCommands::Info(const QStringList& args)
{
    if (args.size() != 1) {
        return Usage();
    }
    const QString& path = args[0];
    switch (CKnowledgeDB::CheckFile(path)) {
    case CKnowledgeDB::FileCheck::Missing:
        m_err << LoadString(IDS_CLI_FILE_MISSING).arg(path) << Qt::endl;
        return 1;
    case CKnowledgeDB::FileCheck::Empty:
        m_err << LoadString(IDS_CLI_FILE_EMPTY).arg(path) << Qt::endl;
        return 1;
    case CKnowledgeDB::FileCheck::NotDatabase:
        m_err << LoadString(IDS_CLI_NOT_DATABASE).arg(path) << Qt::endl;
        return 1;
    case CKnowledgeDB::FileCheck::NotKnowledgeBase:
        m_err << LoadString(IDS_CLI_NOT_KNOWLEDGE_BASE).arg(path) << Qt::endl;
        return 1;
    case CKnowledgeDB::FileCheck::KnowledgeBase:
        break;
    }
    CKnowledgeDB db;
    CStderrAccessNotifier notifier(m_err);
    db.SetAccessNotifier(&notifier);
    if (!db.Open(path, false)) {
        m_err << LoadString(IDS_CLI_CANNOT_OPEN).arg(path, db.LastError()) << Qt::endl;
        return 1;
    }
    QString value;
    m_out << "dbvers: " << (db.GetProperty(u"dbvers"_s, value) ? value : QString()) << '\n';
    m_out << "duc: " << (db.GetProperty(u"duc"_s, value) ? value : QString()) << '\n';
    for (const auto& [label, table] : kCountedTables) {
        m_out << label << ": " << db.CountRows(table) << '\n';
    }
    m_out << "user: " << db.GetUserName(db.CurrentUser()) << '\n';
    m_out.flush();
    return 0;
}

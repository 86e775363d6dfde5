/*
 * Shared fixture for the diagram tests. CRecordingHost implements IDiagramHost by appending each
 * call's arguments to a public member, and answers the two questions with agreeToOpen and
 * savePath. DiagramTest owns a document, that host and a dispatcher built on both. It opens a new
 * knowledge base in SetUp and offers helpers that insert rows through Db and read names and undo
 * steps back. Request builds the request objects that the tests send.
 */
#pragma once

#include "diagram/CDiagramDispatcher.h"
#include "diagram/IDiagramHost.h"
#include "diagram/JsonAnswer.h"
#include "document/CTrvDoc.h"
#include "store/CKnowledgeDB.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

// Lets gtest print QString values in failure messages as quoted text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Records what the dispatcher asks of the windows; the save dialog answers `savePath`.
class CRecordingHost : public IDiagramHost
{
public:
    // One PostNotice call, with its members moved in.
    struct Notice
    {
        DiagramNotice kind;
        Json::Value members;
    };

    void PostNotice(DiagramNotice notice, Json::Value members) override
    {
        notices.push_back({notice, std::move(members)});
    }

    void ChangeSettings(const DiagramSettingsChange& change) override { settings.push_back(change); }

    void SetEditMode(bool editing) override { editModes.push_back(editing); }

    void DiagramReady(int width, int height) override { ready.emplace_back(width, height); }

    void OpenExternally(const QString& fileOrUrl) override { opened.append(fileOrUrl); }

    // Records the text shown before answering, so a test can check both the question and the
    // effect of refusing.
    bool ConfirmOpenExternally(const QString& shown) override
    {
        asked.append(shown);
        return agreeToOpen;
    }

    QString AskSaveFileName(const SaveFileDialogRequest& dialog) override
    {
        dialogs.push_back(dialog);
        return savePath;
    }

    // Tests compare these pairs of view flags and selected record, often only the last one.
    void RefreshViews(unsigned views, int selectedRecord) override
    {
        refreshes.emplace_back(views, selectedRecord);
    }

    std::vector<Notice> notices;
    std::vector<DiagramSettingsChange> settings;
    std::vector<bool> editModes;
    std::vector<std::pair<int, int>> ready;
    QStringList opened;
    QStringList asked;
    // Open requests are accepted unless a test sets this to false.
    bool agreeToOpen = true;
    std::vector<SaveFileDialogRequest> dialogs;
    // Empty by default, so a save dialog answers no path unless a test sets one.
    QString savePath;
    std::vector<std::pair<unsigned, int>> refreshes;
};

using Members = std::initializer_list<std::pair<const char*, Json::Value>>;

// A request object from its members.
inline Json::Value Request(const char* action, Members members = {})
{
    // Starts as an object, so a request with no members still serialises as {} plus its action.
    Json::Value request(Json::objectValue);
    request["action"] = action;
    // A later member with the same key, even "action", overwrites the earlier value.
    for (const auto& [key, value] : members) {
        request[key] = value;
    }
    return request;
}

// The UTF-8 text as a Json::Value, for comparing answer strings with QString data.
inline Json::Value Utf8(const QString& text) { return Json::Value(text.toStdString()); }

// A new knowledge base in memory behind a document, a dispatcher on it and a recording host.
class DiagramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_doc.SetLoginName(QStringLiteral("anna"));
        // ASSERT ends the test if no knowledge base could be made, before Db() dereferences the
        // store.
        ASSERT_TRUE(m_doc.OnNewDocument());
    }

    CKnowledgeDB& Db() { return *m_doc.Store(); }

    QString Invoke(const QString& text) { return m_dispatcher.Invoke(text); }

    // Sends the request through the bridge and parses the answer; a parse failure fails the test.
    Json::Value Ask(const Json::Value& request)
    {
        // The request goes out as styled text, the same path as any caller of Invoke.
        const QByteArray answer =
            m_dispatcher.Invoke(QString::fromStdString(WriteStyledAnswer(request))).toUtf8();
        Json::Value value;
        EXPECT_TRUE(ParseLenientJson(answer.constData(), answer.constData() + answer.size(), value))
            << answer.data();
        return value;
    }

    // A template id of -1 gives an item with no template.
    int Item(const QString& name, int templateId = -1, const QString& description = QString())
    {
        return Db().InsertItem(templateId, name, description, QString(), QString(), QString());
    }

    int ItemTemplate(const QString& templateName, const QString& name = QString())
    {
        return Db().InsertItemTemplate(templateName, name, QString(), QString(), QString(), QString());
    }

    // The default level 999999999 applies unless a test passes its own level.
    int RelationTemplate(const QString& templateName, int level = 999999999, const QString& name = QString(),
                         const QString& backName = QString())
    {
        return Db().InsertRelationTemplate(level, templateName, name, backName, QString(), QString(),
                                           QString(), QString());
    }

    // Positions on both sides follow the order of creation unless given.
    int Relation(int from, int to, const QString& name = QString(), const QString& backName = QString(),
                 int templateId = -1, int level = 999999999)
    {
        // Each call takes the next number, so the n-th relation gets 10*n on both sides: 10, 20,
        // 30 and so on.
        ++m_sequence;
        return Db().InsertRelation(from, m_sequence * 10, to, m_sequence * 10, templateId, level, name,
                                   backName, QString(), QString(), QString(), QString());
    }

    int Record(const QString& name, const QString& mimeType, const QByteArray& data, const QString& content,
               const QByteArray& smallPreview, const QString& properties)
    {
        // Every record made here has the data type "bin".
        return Db().InsertRepositoryRecord(data, QStringLiteral("bin"), mimeType, name, QString(), content,
                                           QByteArray(), smallPreview, QString(), properties);
    }

    int Attach(int item, int record, int sequence)
    {
        return Db().InsertItemAttachment(item, record, sequence, QString(), QString());
    }

    // Reads the journal's step names for the given direction; tests compare them after a
    // ClearJournal.
    QStringList Steps(JournalDirection direction = JournalDirection::Undo)
    {
        QStringList list;
        Db().FillStepList(list, direction);
        return list;
    }

    QString ItemName(int item)
    {
        QString name;
        Db().GetItemName(item, name);
        return name;
    }

    CTrvDoc m_doc;
    CRecordingHost m_host;
    // Members are built in declaration order, so the dispatcher is initialised after m_doc and
    // m_host, which it is given.
    CDiagramDispatcher m_dispatcher{m_doc, &m_host};
    int m_sequence = 0;
};

#pragma once

#include "import/gedcom/GedcomText.h"

#include <QByteArrayView>
#include <QHash>
#include <QLocale>
#include <QString>

#include <vector>

class CGedcomReadAhead;
class CKnowledgeDB;
class IProgress;
struct GedcomPrepared;

// Builds a family network from a GEDCOM file: an item per person and per family, relations from
// each spouse to the family and from the family to each child, the templates that colour and
// name them, and the current user's diagram workspace for family trees. Items are matched by URI
// (the file's identifiers), so importing a file again adds nothing. Main thread only; the store
// must stay open for the object's lifetime.
class CGedcomImport
{
public:
    explicit CGedcomImport(CKnowledgeDB& db, IProgress* progress = nullptr);

    // The locale whose month names the descriptions use; the program's default locale unless set.
    void SetLocale(const QLocale& locale) { m_locale = locale; }

    // Sets both outs to -1 first. On success `rootItemId` is the first person's item, found or
    // created (-1 when the file has nobody), and `recordId` stays -1. False when the file cannot
    // be read, the import was aborted or a store write failed: the knowledge base is then as it
    // was. Runs inside the caller's transaction when there is one, else in its own.
    bool ImportGedcom(const QString& path, int& rootItemId, int& recordId);
    // The same for the bytes of a file already in memory.
    bool ImportGedcomData(QByteArrayView data, int& rootItemId, int& recordId);

private:
    // What this import knows of the item with a URI, so that no item is looked up twice.
    struct KnownItem
    {
        bool looked = false;
        int itemId = -1;
        int templateId = -1;
        bool templateKnown = false;
        QString name;
        bool nameKnown = false;
    };

    bool BuildNetwork(CGedcomReadAhead& reader, int& rootItemId);
    bool WriteWorkspaceSettings();
    bool EnsureTemplates();
    bool EnsureItemTemplates();
    bool EnsureRelationTemplates();
    bool ImportRecords(CGedcomReadAhead& reader, int& rootItemId);
    bool ImportIndividual(const GedcomPrepared& prepared, int& itemId);
    bool ImportFamily(const GedcomPrepared& prepared);
    bool RelateChildren(const GedcomPrepared& family, int familyItemId);
    // `place` is the identifier's place among the file's records, or -1 (see GedcomPrepared).
    KnownItem& Lookup(const QString& uri, int place);
    void Spouse(const QString& id, int place, int& itemId, QString& name);
    QString NameOf(KnownItem& item);
    int ChildTemplateOf(KnownItem& child);
    int Relate(int idFrom, int sequenceFrom, int idTo, int sequenceTo, int relationTemplateId);
    // Reports progress; false when the user asked to stop.
    bool Tick();

    CKnowledgeDB& m_db;
    IProgress* m_progress;
    QLocale m_locale;
    gedcom::DescriptionTexts m_texts;
    // By place among the file's records; the identifiers of no record by URI.
    std::vector<KnownItem> m_placed;
    QHash<QString, KnownItem> m_known;
    bool m_askStore = true;
    qint64 m_position = 0;
    int m_manTemplate = -1;
    int m_womanTemplate = -1;
    int m_familyTemplate = -1;
    int m_sonTemplate = -1;
    int m_daughterTemplate = -1;
    int m_husbandTemplate = -1;
    int m_wifeTemplate = -1;
};

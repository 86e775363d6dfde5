// Any bytes as a diagram request against a small knowledge base: nothing may crash or hang, and
// each input leaves the knowledge base as it found it for the next.
#include "diagram/CDiagramDispatcher.h"
#include "diagram/IDiagramHost.h"
#include "document/CTrvDoc.h"
#include "store/CKnowledgeDB.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// Its callbacks do nothing, so the dispatcher runs without any user interface, and every save-name
// question gets an empty answer.
class CQuietHost : public IDiagramHost
{
public:
    void PostNotice(DiagramNotice, Json::Value) override {}

    void ChangeSettings(const DiagramSettingsChange&) override {}

    void SetEditMode(bool) override {}

    void DiagramReady(int, int) override {}

    void OpenExternally(const QString&) override {}

    QString AskSaveFileName(const SaveFileDialogRequest&) override { return {}; }

    void RefreshViews(unsigned, int) override {}
};

// Items 1 to 4 with templates, relations both ways, a text note and a picture.
CTrvDoc& World()
{
    // Built on the first call and never freed, so every fuzz input runs against the same document.
    // The lambda runs only once, as a static initialiser.
    static CTrvDoc* doc = [] {
        auto* d = new CTrvDoc;
        d->SetLoginName(u"fuzz"_s);
        d->OnNewDocument();
        CKnowledgeDB& db = *d->Store();
        // The ids returned here are used as the endpoints and templates of the items and relations
        // below, rather than assumed numbers.
        const int person =
            db.InsertItemTemplate(u"Person"_s, u"Jemand"_s, QString(), QString(), QString(), QString());
        const int knows = db.InsertRelationTemplate(1, u"kennt"_s, u"kennt"_s, u"gekannt"_s, QString(),
                                                    QString(), QString(), QString());
        const int a = db.InsertItem(person, u"Anna"_s, u"Text"_s, QString(), QString(), QString());
        // -1 stands in the template slot for items without a template. b's name is HTML markup and
        // c has no name, so both unusual kinds of title are present.
        const int b =
            db.InsertItem(-1, u"<html><b>Bert</b></html>"_s, QString(), QString(), QString(), QString());
        const int c = db.InsertItem(person, QString(), QString(), QString(), QString(), QString());
        const int e = db.InsertItem(-1, u"Eva"_s, QString(), QString(), QString(), QString());
        db.InsertRelation(a, 10, b, 10, knows, 999999999, QString(), QString(), QString(), QString(),
                          QString(), QString());
        db.InsertRelation(b, 20, c, 10, -1, 999999999, u"mag"_s, QString(), QString(), QString(), QString(),
                          QString());
        // c back to a closes the cycle a→b→c→a, and the next relation loops e to itself, so the
        // dispatcher meets both a cycle and a self-reference.
        db.InsertRelation(c, 20, a, 20, -1, 2, QString(), u"zurück"_s, QString(), QString(), QString(),
                          QString());
        db.InsertRelation(e, 10, e, 10, -1, 999999999, u"selbst"_s, QString(), QString(), QString(),
                          QString(), QString());
        const int note = db.InsertRepositoryRecord("<p>n</p>", u"html"_s, u"text/html"_s, u"N"_s, QString(),
                                                   u"n"_s, QByteArray(), QByteArray(), QString(), QString());
        db.InsertItemAttachment(a, note, 10, QString(), QString());
        const int picture =
            db.InsertRepositoryRecord("png", u"png"_s, u"image/png"_s, u"P"_s, QString(), QString(),
                                      QByteArray(), "small", QString(), u"{\"sp\":1,\"ift\":1}"_s);
        db.InsertItemAttachment(b, picture, 10, QString(), u"{\"sp\":1}"_s);
        db.SetDiagramProperty(u"dp"_s, u"{\"ml\":3,\"mi\":20}"_s);
        return d;
    }();
    return *doc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTrvDoc& doc = World();
    CKnowledgeDB& db = *doc.Store();
    // The savepoint brackets the whole input, so anything the request writes is undone and the
    // next input sees the world exactly as World() built it.
    db.Execute("SAVEPOINT fuzz_input;");
    CQuietHost host;
    // A fresh host and dispatcher are made for each input, so only the document carries over from
    // one input to the next.
    CDiagramDispatcher dispatcher(doc, &host);
    dispatcher.Invoke(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it, so
    // savepoints do not pile up across inputs.
    db.Execute("ROLLBACK TO SAVEPOINT fuzz_input;");
    db.Execute("RELEASE SAVEPOINT fuzz_input;");
    return 0;
}

// Only the diagram page from the resources may reach the bridge to the knowledge base. Pages
// from the web shown inside it (an item's link in the link frame, a frame in a note) load in
// frames of their own; a fixture page served here tries every way to the bridge from each of
// them and reports what it reached.
#include "TestApp.h"
#include "app/CBrowserView.h"
#include "diagram/CDiagramDispatcher.h"
#include "document/CTrvDoc.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// Every way a frame could find the host: the channel's transport and the bridge object in its
// own window, and both through its parent and the top window.
constexpr auto kProbePage = R"html(<!DOCTYPE html>
<html><body>probe<script>
(function () {
    var reached = [];
    function probe(name, fn) {
        try {
            if (fn()) {
                reached.push(name);
            }
        } catch (e) {
        }
    }
    probe("qt", function () { return typeof qt !== "undefined" && qt; });
    probe("qt.webChannelTransport", function () { return window.qt && window.qt.webChannelTransport; });
    probe("QWebChannel", function () { return typeof QWebChannel !== "undefined"; });
    probe("external.AjaxForCPP", function () { return typeof window.external.AjaxForCPP === "function"; });
    probe("parent.qt", function () { return window.parent.qt; });
    probe("parent.external.AjaxForCPP", function () { return typeof window.parent.external.AjaxForCPP === "function"; });
    probe("parent.kmapInstance", function () { return window.parent.kmapInstance; });
    probe("parent.document", function () { return window.parent.document.body; });
    probe("top.qt", function () { return window.top.qt; });
    probe("top.external.AjaxForCPP", function () { return typeof window.top.external.AjaxForCPP === "function"; });
    probe("top.kmapInstance", function () { return window.top.kmapInstance; });
    var frame = new URLSearchParams(location.search).get("frame");
    new Image().src = "/report?frame=" + encodeURIComponent(frame) + "&reached=" + encodeURIComponent(reached.join(","));
})();
</script></body></html>
)html";

// A web server on the loopback address with the probe page; it notes which frames loaded the
// page and what each reported.
class CProbeServer : public QObject
{
public:
    CProbeServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool Listen() { return m_server.listen(QHostAddress::LocalHost); }

    QString Url(const QString& frame) const
    {
        return u"http://127.0.0.1:%1/probe.htm?frame=%2"_s.arg(m_server.serverPort()).arg(frame);
    }

    std::map<QString, int> loaded;
    std::map<QString, QString> reports;

private:
    void Read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.remove(0, end + 4);
        const QUrl url(u"http://x"_s + QString::fromLatin1(line.value(1)));
        const QUrlQuery query(url);
        QByteArray body;
        QByteArray type = "text/plain";
        if (url.path() == u"/probe.htm"_s) {
            ++loaded[query.queryItemValue(u"frame"_s)];
            body = kProbePage;
            type = "text/html; charset=utf-8";
        } else if (url.path() == u"/report"_s) {
            reports[query.queryItemValue(u"frame"_s, QUrl::FullyDecoded)] =
                query.queryItemValue(u"reached"_s, QUrl::FullyDecoded);
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_buffers;
};

TEST(FrameIsolation, NoFrameButThePageFromTheResourcesReachesTheBridge)
{
    TestApp();
    CTrvDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    CDiagramDispatcher dispatcher(doc, nullptr);
    CProbeServer probe;
    ASSERT_TRUE(probe.Listen());
    dispatcher.Invoke(uR"({"action":"newitem","id":-1,"itemname":"Wurzel"})"_s);
    CBrowserView view(doc, dispatcher, nullptr);
    QSignalSpy drawn(&view, &CBrowserView::diagramReady);
    dispatcher.SetHost(&view);
    view.ShowKnowledgeBase(1);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(drawn.wait(30000)) << "the page never drew";
    // The page itself does reach the bridge: the probe's names are the right ones.
    EXPECT_EQ(RunInPage(view, u"typeof window.external.AjaxForCPP"_s).toString(), u"function"_s);
    EXPECT_EQ(RunInPage(view, u"typeof qt.webChannelTransport"_s).toString(), u"object"_s);

    const QString script = uR"js(
        (function (link, note, bare) {
            const k = window.kmapInstance;
            // An item's link shown inside the page, as a click on its "§if" link does.
            k.chrome.notes.showFrame(link);
            // A note holding a frame, through the sanitiser as every note.
            k.note = { record: 1, html: '<p>Notiz</p><iframe src="' + note + '"></iframe>' };
            k.chrome.notes.show();
            // The worst case: a frame without any sandbox, as a fault in the sanitiser would leave it.
            const f = document.createElement("iframe");
            f.src = bare;
            document.body.append(f);
            return document.querySelectorAll("iframe").length;
        })(%1, %2, %3))js"_s;
    const auto quoted = [](const QString& text) { return u"\""_s + text + u"\""_s; };
    EXPECT_GE(RunInPage(view, script.arg(quoted(probe.Url(u"link"_s)), quoted(probe.Url(u"note"_s)),
                                         quoted(probe.Url(u"bare"_s))))
                  .toInt(),
              2);
    // The note's frame is sandboxed without scripts, so it loads but cannot report.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return probe.reports.count(u"link"_s) && probe.reports.count(u"bare"_s) &&
                   probe.loaded.count(u"note"_s);
        },
        20000))
        << "loaded: link " << probe.loaded.count(u"link"_s) << ", note " << probe.loaded.count(u"note"_s)
        << ", bare " << probe.loaded.count(u"bare"_s);
    QTest::qWait(500);
    for (const auto& [frame, reached] : probe.reports) {
        EXPECT_EQ(reached, QString())
            << "the " << frame.toStdString() << " frame reached " << reached.toStdString();
    }
    dispatcher.SetHost(nullptr);
}

} // namespace

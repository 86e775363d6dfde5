// The floor of the start-up measurement: Qt WebEngine starts, loads the diagram page from the
// resources and prints "loaded"; nothing of the knowledge base is read.
#include <QApplication>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

static void InitPageResources() { Q_INIT_RESOURCE(page); }

int main(int argc, char** argv)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QApplication app(argc, argv);
    InitPageResources();
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, &app, [](bool) {
        std::printf("loaded\n");
        std::fflush(stdout);
        QApplication::quit();
    });
    view.resize(1280, 800);
    view.show();
    view.load(QUrl(QStringLiteral("qrc:/page/diagram.htm")));
    return QApplication::exec();
}

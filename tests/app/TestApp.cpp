#include "TestApp.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

// Outside any namespace: the resource's registration function is a global one.
static void InitPageResources() { Q_INIT_RESOURCE(page); }

QApplication& TestApp()
{
    static QApplication* app = [] {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        created->setOrganizationName(u"ZentrikaTest"_s);
        created->setApplicationName(u"TrelvaneTest"_s);
        InitPageResources();
        return created;
    }();
    return *app;
}

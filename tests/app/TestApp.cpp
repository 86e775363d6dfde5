#include "TestApp.h"

#include "app/CBrowserView.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

#if defined(__SANITIZE_ADDRESS__)
// The web engine's own code frees some objects with the size of a base class, and keeps some
// allocations for the life of the process: neither is ours to report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:new_delete_type_mismatch=0"; }
#endif

// Outside any namespace: the resource's registration function is a global one.
static void InitPageResources() { Q_INIT_RESOURCE(page); }

namespace {

QApplication* g_app = nullptr;

// The application goes before the process exits, as it does in the program: the web engine's
// threads and profile are shut down in order and not torn down by static destructors.
class AppEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (!g_app) {
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        delete g_app;
        g_app = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const kAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace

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
        // CTest runs the tests as parallel processes and each one starts from cleared settings:
        // a settings file of its own per process, so one test's clearing cannot reach another's.
        static QTemporaryDir settingsDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        InitPageResources();
        g_app = created;
        return created;
    }();
    return *app;
}

QVariant RunInPage(CBrowserView& view, const QString& script)
{
    QVariant result;
    bool done = false;
    view.page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return result;
}

#include "cli/CCliCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#if defined(TRELVANE_CLI_PREVIEWS)
#include <QApplication>
#include <QLoggingCategory>

#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#if defined(__SANITIZE_ADDRESS__) && defined(TRELVANE_CLI_PREVIEWS)
// In sanitizer builds of a command line that links the web engine: its own code frees some objects
// with the size of a base class and keeps some allocations for the life of the process; neither is
// ours to report. The libraries' own test programs keep both checks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:new_delete_type_mismatch=0"; }
#endif

namespace {

// A PDF is written with the fonts of the system, which only a GUI application can reach; it runs
// without a display.
bool NeedsFonts(int argc, char* argv[])
{
    if (argc < 2 || std::strcmp(argv[1], "export") != 0) {
        return false;
    }
    for (int k = 2; k < argc; ++k) {
        const std::size_t length = std::strlen(argv[k]);
        if (length > 4 && strcasecmp(argv[k] + length - 4, ".pdf") == 0) {
            return true;
        }
    }
    return false;
}

// capture with --previews draws the pages in the browser, which needs a widget application.
[[maybe_unused]] bool NeedsBrowser(int argc, char* argv[])
{
    if (argc < 2 || std::strcmp(argv[1], "capture") != 0) {
        return false;
    }
    for (int k = 2; k < argc; ++k) {
        if (std::strcmp(argv[k], "--previews") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    std::unique_ptr<QCoreApplication> app;
#if defined(TRELVANE_CLI_PREVIEWS)
    if (NeedsBrowser(argc, argv)) {
        // No display is needed; Chromium's sandbox cannot run for root, and there may be no GPU.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--disable-gpu")) {
            flags += " --disable-gpu";
        }
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
        if (geteuid() == 0) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        app = std::make_unique<QApplication>(argc, argv);
        // The browser's start-up report is for developers; a user of the command sees only results.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    }
#endif
    if (!app && NeedsFonts(argc, argv)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else if (!app) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    CCliCommands commands(out, err);
    return commands.Run(args);
}

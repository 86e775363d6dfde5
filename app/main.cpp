#include "app/CTrvApp.h"

#include <QByteArray>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// In sanitizer builds: the web engine's own code frees some objects with the size of a base
// class, and keeps some allocations for the life of the process; neither is ours to report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:new_delete_type_mismatch=0"; }
#endif

int main(int argc, char** argv)
{
    // Chromium's sandbox cannot run for root, and there may be no GPU; both must be known before
    // the web engine starts.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) {
        flags += " --disable-gpu";
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    CTrvApp app(argc, argv);
    if (!app.InitInstance()) {
        return 0;
    }
    return CTrvApp::exec();
}

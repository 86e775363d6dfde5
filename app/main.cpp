#include "app/CTrvApp.h"

#include <QByteArray>

#include <unistd.h>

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

#include "cli/CCliCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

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

} // namespace

int main(int argc, char* argv[])
{
    std::unique_ptr<QCoreApplication> app;
    if (NeedsFonts(argc, argv)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    CCliCommands commands(out, err);
    return commands.Run(args);
}

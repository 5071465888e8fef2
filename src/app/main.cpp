#include <QByteArray>
#include <QtGlobal>

#include <string_view>

#include "app/Application.h"

int main(int argc, char** argv) {
    // Asking for the usage or the version must work without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "--version" || arg == "-v")
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    velotune::Application app(argc, argv);
    if (!app.start()) return 1;
    return app.exec();
}

#include "app/CVelotuneApp.h"

int main(int argc, char** argv) {
    velotune::CVelotuneApp app(argc, argv);
    if (!app.initInstance()) return 1;
    return app.exec();
}

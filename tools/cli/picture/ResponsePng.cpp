#include <QGuiApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ResponsePicture.h"
#include "graph/view/PagePicture.h"
#include "graph/view/PngFile.h"

namespace velotune::cli {
namespace {

// Fonts need a running application; a headless machine has no display, so
// the offscreen platform is used unless the caller chose one. The
// application lives until the process ends: the drawing code keeps fonts
// and pictures in statics, which must not outlive it.
void StartQt() {
    if (QCoreApplication::instance() != nullptr) return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "velotune-cli";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

}  // namespace

bool WriteResponsePng(const CellValues& cells, ChannelId channel, const std::string& path, std::string& error) {
    StartQt();
    if (!graph::WritePngFile(graph::PagePictureFromCells(cells, channel), path)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace velotune::cli

#include "graph/view/PngFile.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <span>

#include "model/AtomicFile.h"

namespace velotune::graph {

// Both save paths end in WriteBytesFile.
bool WritePngFile(const QImage& picture, const std::string& path) {
    return WriteImageFile(picture, path, "PNG");
}

bool WriteImageFile(const QImage& picture, const std::string& path, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Encoding happens fully in memory first, so a failed encode returns false before the file is
    // opened at all.
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, format)) return false;
    return WriteBytesFile(bytes, path);
}

bool WriteBytesFile(const QByteArray& bytes, const std::string& path) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // ReplaceFileContents replaces the file's contents in one step or leaves the file as it was.
    return ReplaceFileContents(path, std::span(data, static_cast<std::size_t>(bytes.size())));
}

}  // namespace velotune::graph

#pragma once
// Saving a picture as a PNG (or other image) file the way every file of ours is saved: the
// contents are replaced in one step, or the file is left as it was.
//
// Thread contract: any thread that may use QImage (a Qt application runs).

#include <QImage>

#include <string>

namespace velotune::graph {

// False when the picture cannot be encoded or the file cannot be written.
bool WritePngFile(const QImage& picture, const std::string& path);
// The same in another format Qt can write ("JPEG", "BMP", ...).
bool WriteImageFile(const QImage& picture, const std::string& path, const char* format);
// Bytes made otherwise (an SVG document), saved the same way.
bool WriteBytesFile(const QByteArray& bytes, const std::string& path);

}  // namespace velotune::graph

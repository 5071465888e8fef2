/*
 * Reads an equaliser text file whole, refusing anything that is not a regular file or is larger
 * than kMaxEqFileBytes, and turns a failed read into a one-line message. ReadEqFile checks with
 * stat before opening, then asks for one byte more than the limit so that a file that grew after
 * the check is still caught.
 */
#include "eq/EqFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velotune::eq {

EqFileRead ReadEqFile(const std::string& path) {
    const auto cannotOpen = [](int error) { return EqFileRead{EqFileStatus::CannotOpen, {}, error}; };
    struct stat st {};
    if (path.empty()) return cannotOpen(ENOENT);
    if (::stat(path.c_str(), &st) != 0) return cannotOpen(errno);
    if (!S_ISREG(st.st_mode)) return cannotOpen(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (static_cast<std::size_t>(st.st_size) > kMaxEqFileBytes) return {EqFileStatus::TooLarge, {}};
    errno = 0;  // a stream need not set it
    std::ifstream in(path, std::ios::binary);
    if (!in) return cannotOpen(errno != 0 ? errno : EIO);
    std::string text;
    text.resize(kMaxEqFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return cannotOpen(EIO);
    text.resize(static_cast<std::size_t>(in.gcount()));
    // The file may have grown since it was looked at.
    if (text.size() > kMaxEqFileBytes) return {EqFileStatus::TooLarge, {}};
    return {EqFileStatus::Ok, std::move(text)};
}

std::string EqFileError(const EqFileRead& read, const std::string& path) {
    switch (read.status) {
    case EqFileStatus::CannotOpen:
        // The strerror text is added only when an errno was recorded; an error of 0 gives the bare
        // "cannot read <path>".
        return "cannot read " + path + (read.error != 0 ? std::string(": ") + std::strerror(read.error) : "");
    case EqFileStatus::TooLarge: return path + " is too large for an EQ file";
    case EqFileStatus::Ok: break;
    }
    return {};
}

}  // namespace velotune::eq

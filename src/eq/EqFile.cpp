#include "eq/EqFile.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>


namespace velotune::eq {

EqFileRead ReadEqFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {EqFileStatus::CannotOpen, {}};
    if (static_cast<std::size_t>(st.st_size) > kMaxEqFileBytes) return {EqFileStatus::TooLarge, {}};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {EqFileStatus::CannotOpen, {}};
    std::string text;
    text.resize(kMaxEqFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return {EqFileStatus::CannotOpen, {}};
    text.resize(static_cast<std::size_t>(in.gcount()));
    // The file may have grown since it was looked at.
    if (text.size() > kMaxEqFileBytes) return {EqFileStatus::TooLarge, {}};
    return {EqFileStatus::Ok, std::move(text)};
}

std::string EqFileError(EqFileStatus status, const std::string& path) {
    switch (status) {
        case EqFileStatus::CannotOpen: return "cannot read " + path;
        case EqFileStatus::TooLarge: return path + " is too large for an EQ file";
        case EqFileStatus::Ok: break;
    }
    return {};
}

}  // namespace velotune::eq

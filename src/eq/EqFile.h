#pragma once
// Reading equaliser text files (they are written as any file of ours, with
// ReplaceFileText). Stateless: any thread.

#include <string>

namespace velotune::eq {

// Far more than any equaliser file; anything larger is not one.
inline constexpr std::size_t kMaxEqFileBytes = 1 << 20;

enum class EqFileStatus { Ok, CannotOpen, TooLarge };

struct EqFileRead {
    EqFileStatus status;
    std::string text;
    int error = 0;  // CannotOpen: the errno value saying why (EISDIR, EINVAL for a non-file)
};

// Only a regular file is read (never a device or a folder).
EqFileRead ReadEqFile(const std::string& path);

// One line saying why the file could not be read, naming it:
// "cannot read room.txt: No such file or directory".
std::string EqFileError(const EqFileRead& read, const std::string& path);

}  // namespace velotune::eq

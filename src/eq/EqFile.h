#pragma once
// Reading and writing equaliser text files. Stateless: any thread.

#include <string>

namespace velotune::eq {

// Far more than any equaliser file; anything larger is not one.
inline constexpr std::size_t kMaxEqFileBytes = 1 << 20;

enum class EqFileStatus { Ok, CannotOpen, TooLarge };

struct EqFileRead {
    EqFileStatus status;
    std::string text;
};

// Only a regular file is read (never a device or a folder).
EqFileRead ReadEqFile(const std::string& path);

// The text replaces the file's contents in one step (a failure leaves an
// existing file as it was). False when it cannot be written.
bool WriteEqFile(const std::string& path, const std::string& text);

// One line saying why the file could not be read, naming it.
std::string EqFileError(EqFileStatus status, const std::string& path);

}  // namespace velotune::eq

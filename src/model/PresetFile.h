#pragma once
// The preset file: the four stored modes in 1941 raw bytes, the only thing the
// program keeps between runs.
//
//   offset 0     21 bytes  "VelotuneFile&&&Preset", no terminating zero
//   offset 21    480 bytes Mode1: 120 cells, IEEE-754 single, little-endian
//   offset 501   Mode2,  offset 981 Mode3,  offset 1461 Mode4
//
// Cells are copied as bit patterns, so every value (NaN payloads included)
// survives a write and a read. Bytes after offset 1940 are ignored.
// Stateless: any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/ParameterStore.h"

namespace velotune {

inline constexpr std::size_t kPresetFileSize = 1941;
inline constexpr std::string_view kPresetSignature = "VelotuneFile&&&Preset";  // 21 bytes, no NUL
inline constexpr std::string_view kPresetExtension = ".vtp";

// BadFile: the signature differs, or the file is shorter than 1941 bytes.
enum class PresetReadStatus { Ok, CannotOpen, BadFile };

struct PresetReadResult {
    PresetReadStatus status;
    ModeBankValues modes;  // all zero unless status is Ok
    int error = 0;         // CannotOpen: the errno value saying why
};

std::array<std::uint8_t, kPresetFileSize> EncodePresetFile(const ModeBankValues& modes);
PresetReadResult DecodePresetFile(std::span<const std::uint8_t> bytes);

// Writes a temporary file in the target's folder, flushes it to disk and
// renames it over the target, so a failed export never destroys an existing
// preset. False when the file cannot be created or written (nothing is left
// behind then).
bool WritePresetFile(const std::string& path, const ModeBankValues& modes);

// CannotOpen also for anything that is not a regular file (a folder, a
// device): opening a serial device just to read it could disturb it; its
// error is then EISDIR for a folder and EINVAL otherwise.
PresetReadResult ReadPresetFile(const std::string& path);

// The chosen path with ".vtp" appended unless it ends in exactly ".vtp"
// (lower case). nullopt when nothing was chosen or when the result does not
// fit the platform's path limit (PATH_MAX, terminator included).
std::optional<std::string> WithPresetExtension(const std::string& chosen);

}  // namespace velotune

/*
 * Shared helpers for the command-line tool: error lines on stderr that return the matching exit
 * status, writing output to stdout with a check, and loading a preset file's four modes with one
 * error line when that fails.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "model/PresetFile.h"

namespace velotune::cli {

int Fail(std::string_view message) {
    // The length is passed with %.*s, so the message does not need to end in a NUL.
    std::fprintf(stderr, "velotune-cli: %.*s\n", static_cast<int>(message.size()), message.data());
    return kExitFailure;
}

int FailFile(std::string_view what, const std::string& path, int error) {
    return Fail(std::string(what) + " " + path + ": " + std::strerror(error));
}

int UsageError(std::string_view message) {
    std::fprintf(stderr, "velotune-cli: %.*s (see velotune-cli --help)\n", static_cast<int>(message.size()),
                 message.data());
    return kExitUsage;
}

int Emit(const std::string& text) {
    // Written by its length: a NUL in the text must not end it.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        return Fail("cannot write the output");
    }
    return kExitOk;
}

std::optional<ModeBankValues> LoadPreset(const std::string& path, int& status) {
    const PresetReadResult r = ReadPresetFile(path);
    switch (r.status) {
        case PresetReadStatus::Ok: return r.modes;
        case PresetReadStatus::CannotOpen: status = FailFile("cannot open", path, r.error); break;
        case PresetReadStatus::BadFile:
            status = Fail(path + " is not a preset file (wrong signature or shorter than " +
                          std::to_string(kPresetFileSize) + " bytes)");
            break;
    }
    // Both failure cases have already set status.
    return std::nullopt;
}

}  // namespace velotune::cli

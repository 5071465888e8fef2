#pragma once
// velotune-cli run as the user runs it, from a test with a private folder
// of its own (where its output is caught).

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempFolderTest.h"

namespace velotune::testing {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CliFolderTest : public TempFolderTest {
protected:
    // Arguments are passed through the shell in single quotes; none here
    // contains one.
    Outcome Run(const std::string& args) const {
        const std::string out = Path("stdout"), err = Path("stderr");
        const std::string command = std::string("'") + VELOTUNE_CLI_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
    }
};

}  // namespace velotune::testing

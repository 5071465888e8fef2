/*
 * Gives each test a fresh folder made by mkdtemp, failing the test when it cannot be made. Path
 * joins names under it, and TearDown removes it, ignoring errors.
 */
#pragma once
// A test with a private folder of its own, removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace velotune::testing {

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "velotune-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in pattern's own buffer, so pattern then holds the created
        // folder's path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

}  // namespace velotune::testing

/*
 * Gives each test a folder of its own under the temporary directory, where sim() starts simulators
 * whose link and log live inside it and keeps them. TearDown ends them before removing the folder.
 */
#pragma once
// A test with a private folder for its simulated processors' links and logs,
// removed afterwards together with the processors it started.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "support/SpawnedSim.h"

namespace velotune::testing {

class SimFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID and test name together keep folders of concurrent test programs and of
        // different tests apart.
        dir = std::filesystem::temp_directory_path() /
              ("velotune-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Destroying each SpawnedSim stops its process first, so no simulator still writes its
        // link or log while the folder is removed.
        sims.clear();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    SpawnedSim& sim(const std::string& name, std::vector<std::string> extra = {}) {
        sims.push_back(std::make_unique<SpawnedSim>(path(name), path(name + ".log"), std::move(extra)));
        EXPECT_TRUE(sims.back()->ready());
        return *sims.back();
    }

    std::filesystem::path dir;
    std::vector<std::unique_ptr<SpawnedSim>> sims;
};

}  // namespace velotune::testing

#pragma once
// A GoogleTest suite in a private PipeWire server (PrivateAudio.h), started
// once for the suite; each test checks that it is up and keeps its files in
// the server's folder. Suites derive from it under a name that starts with
// PipeWire (CTest's `audio` label).

#include <gtest/gtest.h>

#include <string>

#include "support/PrivateAudio.h"

namespace velotune::testing {

class PrivateAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { audio_ = new PrivateAudio(); }
    static void TearDownTestSuite() {
        delete audio_;
        audio_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(audio_->ready()) << audio_->logs(); }
    std::string file(const std::string& name) const { return audio_->dir() + "/" + name; }

    static inline PrivateAudio* audio_ = nullptr;
};

}  // namespace velotune::testing

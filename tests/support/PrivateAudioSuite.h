#pragma once
// A GoogleTest fixture whose tests share one private PipeWire server
// (PrivateAudio.h): started before the suite's first test, stopped after
// its last; a test fails at once, with the servers' logs, when it is not up.

#include <gtest/gtest.h>

#include <string>

#include "support/PrivateAudio.h"

namespace velotune::testing {

class PrivateAudioSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { audio_ = new PrivateAudio(); }
    static void TearDownTestSuite() {
        delete audio_;
        audio_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(audio_->ready()) << audio_->logs(); }
    // A file in the server's temporary folder.
    std::string file(const std::string& name) const { return audio_->dir() + "/" + name; }

    static inline PrivateAudio* audio_ = nullptr;
};

}  // namespace velotune::testing

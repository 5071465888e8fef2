// The rooms, and the true response as a file the fitting reads.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fit/MeasurementText.h"
#include "sim/audio/TrueResponse.h"

namespace velotune::simaudio {
namespace {

// Level at 1/6 octave (power average over +-1/12 octave), at 1/24-octave
// steps from `low` to `high`.
std::vector<double> Smoothed(const TrueResponse& r, double low, double high) {
    // Frequencies step by a factor of 2^(1/24), about 4.4 % (40 Hz, then about 41.2 Hz), and each
    // window spans f·2^(-1/12) to f·2^(1/12), about 943.9 to 1059.5 Hz at 1 kHz.
    std::vector<double> out;
    for (double f = low; f <= high; f *= std::pow(2.0, 1.0 / 24.0)) {
        const double from = f * std::pow(2.0, -1.0 / 12.0), to = f * std::pow(2.0, 1.0 / 12.0);
        double power = 0.0;
        int n = 0;
        for (const TruePoint& p : r.points) {
            if (p.frequency < from || p.frequency > to) continue;
            // Levels are averaged as linear power, not as dB: 0 dB and -10 dB give (1 + 0.1) / 2 =
            // 0.55, which is -2.6 dB rather than -5 dB.
            power += std::pow(10.0, p.levelDb / 10.0);
            ++n;
        }
        out.push_back(10.0 * std::log10(power / n));
    }
    return out;
}

// Population standard deviation, dividing by the count and not the count minus one: {0, 6} has
// mean 3 and gives 3; an empty vector gives 0.
double RmsAboutMean(const std::vector<double>& v) {
    double mean = 0.0, square = 0.0;
    for (double x : v) mean += x / static_cast<double>(v.size());
    for (double x : v) square += (x - mean) * (x - mean) / static_cast<double>(v.size());
    return std::sqrt(square);
}

// With the factory settings, each of three built-in rooms must leave a smoothed response that
// strays 3 to 6 dB RMS between 40 Hz and 16 kHz, so a fit has something to correct.
TEST(Room, BuiltInRoomsGiveTuningWorkToDo) {
    const ProcessorDesign factory = DesignProcessor(FactoryMode(0));
    std::vector<double> deviations;
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const Room room = BuiltInRoom(seed);
        // Over well before a measurement's 500 ms window ends.
        EXPECT_LE(room.response.size(), 48000u * 3 / 10);
        const double rms = RmsAboutMean(Smoothed(ComputeTrueResponse(factory, room), 40.0, 16000.0));
        EXPECT_GE(rms, 3.0) << room.description;
        EXPECT_LE(rms, 6.0) << room.description;
        deviations.push_back(rms);
    }
    // Only neighbouring seeds are compared, so rooms 1 and 3 may share a deviation.
    EXPECT_NE(deviations[0], deviations[1]);
    EXPECT_NE(deviations[1], deviations[2]);
}

TEST(Room, TheFactoryCrossoverSumsWithoutAHole) {
    // The loudspeaker alone, the input bands flat: the two drivers meet
    // between the factory crossover's 2 and 3 kHz without a notch.
    CellValues cells = FactoryMode(0);
    // Only the input channel's bands (channel 0) are zeroed; the output channels keep their
    // factory settings.
    for (int band = 1; band <= kBandCount; ++band) cells[static_cast<std::size_t>(BandGainCell(0, band))] = 0.0f;
    const auto levels = Smoothed(ComputeTrueResponse(DesignProcessor(cells), SingleImpulseRoom()), 500.0, 8000.0);
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    // The spread between the highest and lowest smoothed levels across 500 Hz to 8 kHz must stay
    // under 6 dB.
    EXPECT_LT(*high - *low, 6.0);
}

TEST(Room, TheTrueResponseIsACurveTheFittingReads) {
    const TrueResponse truth = ComputeTrueResponse(DesignProcessor(FactoryMode(0)), BuiltInRoom(1));
    const std::string text = TrueResponseText(truth, {"room: built-in room 1"});
    // rfind at position 0 succeeds only when the text begins with "* ".
    EXPECT_EQ(text.rfind("* ", 0), 0u);
    const fit::CurveRead read = fit::ParseCurveText(text);
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.points.size(), truth.points.size());
    EXPECT_LE(read.points.front().frequency, 21.0);
    EXPECT_GE(read.points.back().frequency, 19999.0);
    // Every 997th point is checked, which samples the whole range; the parsed level must match the
    // computed one within 0.0005 dB.
    for (std::size_t k = 0; k < truth.points.size(); k += 997) {
        EXPECT_NEAR(read.points[k].levelDb, truth.points[k].levelDb, 0.0005);
    }
    EXPECT_NE(text.find("* room: built-in room 1\n"), std::string::npos);
}

// Each test gets its own folder from mkdtemp, which TearDown deletes; write numbers its files
// room1.wav, room2.wav and so on, in call order.
class RoomFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char folder[] = "/tmp/velotune-room-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        folder_ = folder;
    }
    void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }
    std::string write(const std::vector<float>& frames, int rate, int channels) {
        const std::string path = folder_ + "/room" + std::to_string(++files_) + ".wav";
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        // Frames are samples divided by channels: the six interleaved stereo samples below make
        // three frames.
        sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size()) / channels);
        sf_close(f);
        return path;
    }
    std::string folder_;
    int files_ = 0;
};

TEST_F(RoomFile, TheFirstChannelOfAWaveFileAt48kHzIsTheRoom) {
    // Interleaved left and right: the left samples are 0.5, 0 and -0.25, and every right sample is
    // 9.0, which must not reach the room.
    const RoomRead read = ReadRoomFile(write({0.5f, 9.0f, 0.0f, 9.0f, -0.25f, 9.0f}, 48000, 2));
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.room.response, (std::vector<float>{0.5f, 0.0f, -0.25f}));
}

TEST_F(RoomFile, WhatCannotBeARoomIsRefusedWithItsReason) {
    struct Case {
        std::string path;
        std::string says;
    };
    // The files are written while the array is built, so the valid-looking cases get room1 to
    // room4; the absent path is never written.
    const Case cases[] = {
        {write({1.0f, 0.0f}, 44100, 1), "must be at 48000 Hz, this file is at 44100 Hz"},
        {write({0.0f, 0.0f}, 48000, 1), "silent"},
        {write({1.0f, NAN}, 48000, 1), "not finite"},
        {folder_ + "/absent.wav", "absent.wav: "},
        {write(std::vector<float>(48000 * 3 + 1, 0.1f), 48000, 1), "1 sample to 3 s long"},
    };
    // Each refusal must name its reason and leave the room empty.
    for (const Case& c : cases) {
        const RoomRead read = ReadRoomFile(c.path);
        EXPECT_NE(read.error.find(c.says), std::string::npos) << read.error;
        EXPECT_TRUE(read.room.response.empty());
    }
}

}  // namespace
}  // namespace velotune::simaudio

// The exports read back as their readers read them: the text by Fit EQ's
// reader (also under a locale with a decimal comma), the WAV by libsndfile.

#include "measure/MeasurementExport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <clocale>
#include <filesystem>

#include "support/SyntheticPath.h"
#include "fit/MeasurementText.h"
#include "measure/Analysis.h"
#include "support/CliFolderTest.h"

namespace velotune::measure {
namespace {

class Export : public velotune::testing::TempFolderTest {
protected:
    // A one-second sweep at the default settings through a +6 dB peak at 500 Hz, 300 samples late,
    // with noise at -90 dBFS. The device names are set afterwards so that the text header has them
    // to print.
    static Measurement Measured() {
        MeasureSettings s;
        s.sweepSeconds = 1;
        const TakePlan plan = PlanTake(s);
        const testing::Biquad filter = testing::Biquad::Peaking(500, 1, 6, s.sampleRate);
        Analysis a = AnalyseRecording(
            plan, testing::Through(plan.play, filter, 300, plan.play.size() + plan.tailFrames, 0, -90));
        EXPECT_TRUE(a.measurement) << a.refusal;
        a.measurement->outputDevice = "default";
        a.measurement->inputDevice = "USB Mic: Audio (hw:2,0)";
        return *a.measurement;
    }
};

TEST_F(Export, TextReadsBackAsFitEqReadsItWhateverTheLocale) {
    const Measurement m = Measured();
    // A null locale argument only queries. The name is copied because the next setlocale call may
    // overwrite the returned string.
    const char* before = std::setlocale(LC_ALL, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    // The text is written under a German locale when one exists, where C formatting would use a
    // decimal comma. The locale is restored before reading, so only the writer runs under it.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::string error;
    ASSERT_TRUE(WriteMeasurementText(Path("m.txt"), m, error)) << error;
    std::setlocale(LC_ALL, saved.c_str());
    if (!comma) GTEST_LOG_(INFO) << "no de_DE locale here: written in the C locale only";

    const fit::CurveRead read = fit::ReadCurveFile(Path("m.txt"));
    ASSERT_TRUE(read.ok()) << read.error;
    // One text line per fine point, in the same order.
    ASSERT_EQ(read.points.size(), m.fine.size());
    EXPECT_EQ(read.points.front().frequency, 20.0);
    EXPECT_EQ(read.points.back().frequency, 20000.0);
    for (std::size_t i = 0; i < read.points.size(); ++i) {
        ASSERT_NEAR(read.points[i].levelDb, m.fine[i].db, 0.001);
        ASSERT_TRUE(std::isfinite(read.points[i].levelDb));
    }
    const std::string text = velotune::testing::Slurp(Path("m.txt"));
    EXPECT_NE(text.find("\n* Freq(Hz) SPL(dB) Phase(degrees)\n"), std::string::npos);
    EXPECT_NE(text.find("* Input device: USB Mic: Audio (hw:2,0)\n"), std::string::npos);
    // Default settings: one average, hence the singular, at 48000 Hz and -12.0 dBFS.
    EXPECT_NE(text.find("* Sweep: 20-20000 Hz, 1 s, -12.0 dBFS, 1 average, 48000 Hz\n"), std::string::npos)
        << text;
}

TEST_F(Export, ImpulseResponseIsAFloatWavOfTheWholeWindow) {
    const Measurement m = Measured();
    std::string error;
    ASSERT_TRUE(WriteImpulseWav(Path("ir.wav"), m, error)) << error;
    // Zeroed, as libsndfile expects when opening for reading; sf_open fills in the format, rate,
    // channels and frame count.
    SF_INFO info{};
    SNDFILE* file = sf_open(Path("ir.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // 32-bit float samples, so the read-back below can be compared exactly.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    // 48000 / 2 = 24000 frames, half a second at 48 kHz.
    EXPECT_GE(info.frames, 48000 / 2);  // the 500 ms window
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    EXPECT_EQ(samples, m.impulse);
    // The tail is kept as it came: not faded to nothing.
    EXPECT_NE(samples.back(), 0.0f);
}

TEST_F(Export, AFileThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    const Measurement m = Measured();
    std::string error;
    EXPECT_FALSE(WriteMeasurementText(Path("no/such/m.txt"), m, error));
    // The error names the path and the system's reason the open failed.
    EXPECT_EQ(error, "cannot write " + Path("no/such/m.txt") + ": No such file or directory");
    // A directory at the target path makes the WAV open fail with "Is a directory".
    std::filesystem::create_directory(Path("folder.wav"));
    EXPECT_FALSE(WriteImpulseWav(Path("folder.wav"), m, error));
    EXPECT_EQ(error, "cannot write " + Path("folder.wav") + ": Is a directory");
}

}  // namespace
}  // namespace velotune::measure

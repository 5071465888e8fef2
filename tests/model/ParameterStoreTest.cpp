/*
 * Checks how ParameterStore copies cells between the mode records of its bank, the working record
 * and the sent record. Every cell holds a tag that names its source record, so each operation can
 * be traced cell by cell. Cell 0 is checked apart from the others because several operations leave
 * it alone. Further tests check three more things: a save followed by a recall keeps raw float
 * bits such as NaN payloads and negative zero; the factory bank holds its expected contents; and
 * crossover list positions map to and from stored codes.
 */
#include "model/ParameterStore.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>

namespace velotune {
namespace {

// Every cell of every record holds a value that names its record and cell,
// so a test can tell where each copied cell came from.
float Tag(int record, int n) { return static_cast<float>(record * 1000 + n); }
// Tags 10 and 20 stay clear of the bank's tags, which start at 1. So a working cell such as
// Tag(10, 5) = 10005 cannot be taken for a bank cell.
constexpr int kWorkingTag = 10;
constexpr int kSentTag = 20;

// SetUp tags every cell of every record and sets the mode index to 4. The recall and take cases
// end on 2, 8 or 1, so a case that changes the index shows a different number from one that keeps
// it.
struct TaggedStore : ::testing::Test {
    ParameterStore store;
    void SetUp() override {
        for (int n = 0; n < kCellCount; ++n) {
            for (int k = 0; k < kModeCount; ++k) store.bank[k].setCell(n, Tag(k + 1, n));
            store.working.setCell(n, Tag(kWorkingTag, n));
            store.sent.setCell(n, Tag(kSentTag, n));
        }
        store.setModeIndex(4);
    }
    // Source record tag of each record's cell 0 and of cells 1..119.
    struct Expected {
        int workingCell0, working, sentCell0, sent;
        std::array<int, kModeCount> bankCell0, bank;
        std::uint8_t modeIndex;
    };
    // Compares each cell with the tag it should hold. Cell 0 takes its own expected source because
    // some operations copy only cells 1..119. The streamed text names the case, the record and the
    // cell of any mismatch.
    void Check(const Expected& e, const std::string& what) {
        for (int n = 0; n < kCellCount; ++n) {
            EXPECT_EQ(store.working.cell(n), Tag(n == 0 ? e.workingCell0 : e.working, n)) << what << " working " << n;
            EXPECT_EQ(store.sent.cell(n), Tag(n == 0 ? e.sentCell0 : e.sent, n)) << what << " sent " << n;
            for (int k = 0; k < kModeCount; ++k) {
                EXPECT_EQ(store.bank[k].cell(n), Tag(n == 0 ? e.bankCell0[k] : e.bank[k], n))
                    << what << " bank " << k << " cell " << n;
            }
        }
        EXPECT_EQ(store.modeIndex(), e.modeIndex) << what;
    }
};

TEST_F(TaggedStore, CopyRulesOfEveryOperation) {
    constexpr int W = kWorkingTag, S = kSentTag;
    struct Case {
        const char* what;
        std::function<void(ParameterStore&)> run;
        Expected expected;
    };
    // Reading a row: "recall mode 2" runs recallMode(1) and expects working and sent cells 1..119
    // to hold bank 1's tags (2001, 2002, ...). Their cell 0 keeps W and S, and the mode index
    // becomes 2. "take imported mode 1" differs in one cell: sent's cell 0 takes working's cell 0,
    // where "take uploaded mode 1" copies cell 0 from the bank as well.
    const Case cases[] = {
        {"load start-up state", [](ParameterStore& s) { s.loadStartupState(); },
         {1, 1, 1, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, 4}},
        {"save to mode 3", [](ParameterStore& s) { s.saveWorkingToMode(2); },
         {W, W, S, S, {1, 2, 3, 4}, {1, 2, W, 4}, 4}},
        {"recall mode 2", [](ParameterStore& s) { s.recallMode(1); },
         {W, 2, S, 2, {1, 2, 3, 4}, {1, 2, 3, 4}, 2}},
        {"recall mode 4", [](ParameterStore& s) { s.recallMode(3); },
         {W, 4, S, 4, {1, 2, 3, 4}, {1, 2, 3, 4}, 8}},
        {"take uploaded mode 1", [](ParameterStore& s) { s.takeUploadedMode1(); },
         {1, 1, 1, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, 1}},
        {"take imported mode 1", [](ParameterStore& s) { s.takeImportedMode1(); },
         {W, 1, W, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, 1}},
        {"mark all sent", [](ParameterStore& s) { s.markAllSent(); },
         {W, W, W, W, {1, 2, 3, 4}, {1, 2, 3, 4}, 4}},
    };
    for (const auto& c : cases) {
        // SetUp is called again so each case starts from the freshly tagged store and mode index
        // 4, not from the previous case's result.
        SetUp();
        c.run(store);
        Check(c.expected, c.what);
    }
}

// Cell 0 is left out because recallMode does not copy it, as the first test shows. Here it keeps
// the 0.0 written after the save.
TEST_F(TaggedStore, SaveThenRecallGivesBackEveryBitButCell0) {
    // Signalling and quiet NaNs with payloads, negative zero, and the spare cells.
    const std::uint32_t patterns[] = {0x7fa00001u, 0xffc12345u, 0x80000000u, 0x7f800000u, 0x00000001u};
    // Adding n % 2 gives neighbouring cells different patterns, so a copy shifted by one cell
    // would show.
    for (int n = 0; n < kCellCount; ++n) store.working.setBits(n, patterns[n % 5] + static_cast<std::uint32_t>(n % 2));
    const CellValues before = store.working.values();
    store.saveWorkingToMode(1);
    for (int n = 0; n < kCellCount; ++n) store.working.setCell(n, 0.0f);
    store.recallMode(1);
    // Recall leaves cell 0 alone, so it keeps the 0.0 written above.
    EXPECT_EQ(store.working.cell(0), 0.0f);
    for (int n = 1; n < kCellCount; ++n) {
        // Bits are compared instead of floats because a NaN never equals itself, and 0.0 equals
        // -0.0.
        EXPECT_EQ(store.working.bits(n), std::bit_cast<std::uint32_t>(before[n])) << n;
        EXPECT_EQ(store.sent.bits(n), store.working.bits(n)) << n;
    }
    // values()/assign() carry the bits too.
    ModeBankValues bank = store.bankValues();
    // A round trip through bankValues and setBankValues. The spare cell of bank 1 must then still
    // match working, which the recall made bit-equal to bank 1.
    store.setBankValues(bank);
    EXPECT_EQ(store.bank[1].bits(cell::kSpare113), store.working.bits(cell::kSpare113));
}

// The factory state has mode index 1 and the Input channel active. Working and sent both equal the
// first mode of FactoryModeBank.
TEST(ParameterStore, FactoryDefaults) {
    ParameterStore store;
    EXPECT_EQ(store.modeIndex(), 1);
    EXPECT_EQ(store.activeChannel(), ChannelId::Input);
    const ModeBankValues bank = FactoryModeBank();
    const float input1[] = {3, 0, 0, -2, 0, 2, 0, 4, 6, 8};
    const float input4[] = {-12, -10, 0, -2, 2, 2, 0, 4, 8, 8};
    const float trebleF[] = {1000, 2000, 4000, 6000, 8000, 10000, 12000, 16000, 18000, 20000};
    const float bassF[] = {31, 63, 127, 250, 500, 1000, 2000, 4000, 8000, 16000};
    // b runs 1..kBandCount and indexes the ten-entry tables with b - 1.
    for (int b = 1; b <= kBandCount; ++b) {
        EXPECT_EQ(bank[0][BandGainCell(0, b)], input1[b - 1]);
        EXPECT_EQ(bank[3][BandGainCell(0, b)], input4[b - 1]);
        EXPECT_EQ(bank[0][BandFrequencyCell(1, b)], trebleF[b - 1]);
        EXPECT_EQ(bank[2][BandFrequencyCell(2, b)], bassF[b - 1]);
        EXPECT_EQ(bank[1][BandGainCell(2, b)], 0.0f);
        for (int c = 0; c < kChannelCount; ++c) {
            EXPECT_EQ(bank[3][BandQCell(c, b)], 0.7f);
        }
    }
    // A few single Input gains where modes 2 and 3 differ from mode 1.
    EXPECT_EQ(bank[1][BandGainCell(0, 1)], 8.0f);
    EXPECT_EQ(bank[2][BandGainCell(0, 2)], 2.0f);
    EXPECT_EQ(bank[0][BandFrequencyCell(0, 10)], 16000.0f);
    struct Fixed {
        int cell;
        float value;
    };
    const Fixed fixed[] = {{0, -10}, {1, -6}, {2, 0},     {93, 0},   {94, 100}, {95, 10},  {96, 0},
                           {97, 2000}, {98, 7}, {99, -6}, {100, 100}, {101, 10}, {102, 0}, {103, 0},
                           {104, 7},  {105, -10}, {106, 300}, {107, 30}, {108, 20}, {109, 7}, {110, 3000},
                           {111, 0},  {112, 0},  {113, 0},   {114, 100}, {115, 100}, {116, 100}, {117, 0},
                           {118, 0},  {119, 0}};
    // The fixed cells must hold the same listed value in every mode.
    for (int k = 0; k < kModeCount; ++k) {
        for (const auto& f : fixed) {
            EXPECT_EQ(bank[k][f.cell], f.value) << "mode " << k << " cell " << f.cell;
        }
        // The cells outside the Input gains are the same in every mode.
        for (int n = 0; n < kCellCount; ++n) {
            // The Input gain cells are every third cell from 3 below 33 (3, 6, ..., 30). Only
            // these may differ from mode 1.
            const bool inputGain = n >= 3 && n < 33 && (n - 3) % 3 == 0;
            if (!inputGain) {
                EXPECT_EQ(bank[k][n], bank[0][n]) << n;
            }
        }
    }
    // A new store starts with working and sent both equal to the factory mode 1.
    EXPECT_EQ(store.working.values(), bank[0]);
    EXPECT_EQ(store.sent.values(), bank[0]);
}

TEST(ParameterStore, CrossoverPositionsAndCodes) {
    // Position 0 is code 0 and positions 1..8 are codes 2..9, so code 1 has no position of its
    // own.
    const int codes[] = {0, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int p = 0; p < 9; ++p) {
        EXPECT_EQ(CrossoverCodeOfPosition(p), codes[p]);
        EXPECT_EQ(CrossoverPositionOfCode(codes[p]), p);
    }
    EXPECT_EQ(CrossoverPositionOfCode(1), 0);  // the unused code shows as "Bypass"
    // Bank index 3 maps to mode index 8, the same value recallMode(3) leaves in the first test.
    EXPECT_EQ(ModeIndexOfBank(3), 8);
}

}  // namespace
}  // namespace velotune

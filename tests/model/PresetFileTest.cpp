/*
 * Tests the preset file: its byte layout, a bit-exact encode and decode, the inputs decoding
 * refuses, how a chosen path gets its extension, and reading and writing real files. The layout is
 * a 21-byte signature followed by each mode's cells as 4-byte floats, least significant byte
 * first. The folder tests write into a temporary folder and list its names after each step, so a
 * leftover temporary file would show. They also check that a write cut short by a full disk keeps
 * the old preset. Writing through a symbolic link must keep the link and the target's permissions.
 */
#include "model/PresetFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/TempFolderTest.h"

namespace velotune {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A bank where every cell has its own bit pattern, NaNs with payloads
// (signalling ones too), infinities and negative zero among them.
ModeBankValues OddBank() {
    // Every third cell (n % 3 == 0) takes one of eight special patterns, rotated by mode so the
    // modes differ. Each other cell gets a base pattern plus k * 1000 + n, which is unique for
    // each mode and cell.
    const std::uint32_t specials[] = {0x7f800001u, 0x7fbfffffu, 0xff800123u, 0x7fc00000u,
                                      0xffffffffu, 0x80000000u, 0xff800000u, 0x00000001u};
    ModeBankValues bank{};
    for (int k = 0; k < kModeCount; ++k) {
        for (int n = 0; n < kCellCount; ++n) {
            const std::uint32_t bits = (n % 3 == 0) ? specials[(n / 3 + k) % 8]
                                                    : 0x3f800000u + static_cast<std::uint32_t>(k * 1000 + n);
            bank[k][n] = std::bit_cast<float>(bits);
        }
    }
    return bank;
}

// ASSERT_EQ returns from this helper at the first differing cell, so one bad decode reports one
// cell, not hundreds. The calling test goes on.
void ExpectSameBits(const ModeBankValues& a, const ModeBankValues& b) {
    for (int k = 0; k < kModeCount; ++k) {
        for (int n = 0; n < kCellCount; ++n) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k][n]), std::bit_cast<std::uint32_t>(b[k][n]))
                << "mode " << k << " cell " << n;
        }
    }
}

// Copies the fixed-size encoded array into a vector, so it can be compared with file contents and
// cut or extended.
Bytes ToBytes(const std::array<std::uint8_t, kPresetFileSize>& a) { return Bytes(a.begin(), a.end()); }

TEST(PresetFile, LayoutOfTheFactoryBank) {
    const auto bytes = EncodePresetFile(FactoryModeBank());
    // The first 21 bytes are the signature text, with no terminator.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 21), "VelotuneFile&&&Preset");
    // Mode1 cell 0, the Input level -10.0, least significant byte first.
    EXPECT_EQ(bytes[21], 0x00);
    EXPECT_EQ(bytes[22], 0x00);
    EXPECT_EQ(bytes[23], 0x20);
    EXPECT_EQ(bytes[24], 0xC1);
    // Mode4 cell 3 (Input band 1 gain, -12.0 = 0xC1400000) at 21 + 480*3 + 12.
    EXPECT_EQ(bytes[1473], 0x00);
    EXPECT_EQ(bytes[1475], 0x40);
    EXPECT_EQ(bytes[1476], 0xC1);
    // Mode4 cell 119, the last spare cell, ends the file.
    EXPECT_EQ(bytes[1940], 0x00);
}

// OddBank's NaN payloads and negative zero must come back bit for bit, which a float comparison
// could not prove.
TEST(PresetFile, EveryBitSurvivesEncodeAndDecode) {
    const ModeBankValues bank = OddBank();
    const auto bytes = EncodePresetFile(bank);
    const PresetReadResult result = DecodePresetFile(bytes);
    ASSERT_EQ(result.status, PresetReadStatus::Ok);
    ExpectSameBits(result.modes, bank);
}

TEST(PresetFile, DecodeRefusesBadAndShortFilesAndIgnoresTrailingBytes) {
    const Bytes good = ToBytes(EncodePresetFile(OddBank()));
    struct Case {
        const char* what;
        Bytes bytes;
        PresetReadStatus status;
    };
    // Returns a copy of the good file with one byte overwritten.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes longer = good;
    // 600 extra bytes after a complete file must not matter.
    longer.insert(longer.end(), 600, 0xAB);
    // The signature is compared exactly. 'v' at byte 0 and 'T' at byte 20 are only case changes,
    // yet both fail. A changed cell byte is still accepted.
    const Case cases[] = {
        {"empty", {}, PresetReadStatus::BadFile},
        {"signature only", Bytes(good.begin(), good.begin() + 21), PresetReadStatus::BadFile},
        {"one byte short", Bytes(good.begin(), good.end() - 1), PresetReadStatus::BadFile},
        {"first byte", with(0, 'v'), PresetReadStatus::BadFile},
        {"last signature byte", with(20, 'T'), PresetReadStatus::BadFile},
        {"cells are not checked", with(21, 0xFF), PresetReadStatus::Ok},
        {"trailing bytes", longer, PresetReadStatus::Ok},
    };
    for (const auto& c : cases) {
        const PresetReadResult r = DecodePresetFile(c.bytes);
        EXPECT_EQ(r.status, c.status) << c.what;
        // Only the trailing-bytes case also checks the cells. This shows the extra bytes neither
        // shift nor change what is decoded.
        if (c.status == PresetReadStatus::Ok && std::string(c.what) == "trailing bytes") {
            ExpectSameBits(r.modes, OddBank());
        }
    }
}

TEST(PresetFile, WithPresetExtension) {
    struct Case {
        std::string chosen;
        std::optional<std::string> result;
    };
    // fits has PATH_MAX - 5 characters. Adding ".vtp" gives PATH_MAX - 1, and the terminator fills
    // PATH_MAX exactly, so one more character is refused.
    const std::string fits(PATH_MAX - 5, 'a');  // + ".vtp" + terminator = PATH_MAX
    // The suffix check is case-sensitive and looks only at the end, so ".VTP" and ".vtp.bak" get
    // ".vtp" added. An empty name gives no path. A name already ending in ".vtp" is kept as long
    // as its length plus terminator fits PATH_MAX.
    const Case cases[] = {
        {"/home/u/MySelf", "/home/u/MySelf.vtp"},
        {"/home/u/MySelf.vtp", "/home/u/MySelf.vtp"},
        {"/home/u/MySelf.VTP", "/home/u/MySelf.VTP.vtp"},
        {"/home/u/MySelf.vtp.bak", "/home/u/MySelf.vtp.bak.vtp"},
        {"x", "x.vtp"},
        {"", std::nullopt},
        {fits, fits + ".vtp"},
        {fits + "a", std::nullopt},
        {std::string(PATH_MAX - 5, 'b') + ".vtp", std::string(PATH_MAX - 5, 'b') + ".vtp"},
        {std::string(PATH_MAX - 4, 'b') + ".vtp", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithPresetExtension(c.chosen), c.result) << c.chosen.size();
    }
}

// Adds directory helpers to the temporary-folder fixture. Names lists the folder's entries without
// "." and "..", so any leftover file shows. Put and Get write and read raw bytes.
class PresetFolder : public testing::TempFolderTest {
protected:
    std::set<std::string> Names() const {
        std::set<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.insert(n);
            }
            ::closedir(d);
        }
        return names;
    }
    static void Put(const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PresetFolder, WriteThenReadGivesBackEveryBit) {
    const std::string path = Path("MySelf.vtp");
    ASSERT_TRUE(WritePresetFile(path, OddBank()));
    // The file on disk must be exactly the encoded bytes.
    EXPECT_EQ(Get(path), ToBytes(EncodePresetFile(OddBank())));
    const PresetReadResult r = ReadPresetFile(path);
    ASSERT_EQ(r.status, PresetReadStatus::Ok);
    ExpectSameBits(r.modes, OddBank());
    // Replacing an existing preset; no temporary file stays behind.
    ASSERT_TRUE(WritePresetFile(path, FactoryModeBank()));
    EXPECT_EQ(Get(path), ToBytes(EncodePresetFile(FactoryModeBank())));
    // Replacing a preset must leave only the preset's own name in the folder.
    EXPECT_EQ(Names(), std::set<std::string>{"MySelf.vtp"});
}

TEST_F(PresetFolder, ReadFailures) {
    const Bytes good = ToBytes(EncodePresetFile(FactoryModeBank()));
    Put(Path("short.vtp"), Bytes(good.begin(), good.begin() + 1000));
    Bytes bad = good;
    bad[0] = 'X';
    Put(Path("bad.vtp"), bad);
    ::mkdir(Path("folder.vtp").c_str(), 0755);
    struct Case {
        std::string path;
        PresetReadStatus status;
    };
    // Paths that cannot be read as a preset give CannotOpen: a missing file, a folder, /dev/null
    // and the empty path. A file that opens but is cut short or has a wrong signature gives
    // BadFile.
    const Case cases[] = {
        {Path("missing.vtp"), PresetReadStatus::CannotOpen},
        {Path("folder.vtp"), PresetReadStatus::CannotOpen},
        {"/dev/null", PresetReadStatus::CannotOpen},
        {"", PresetReadStatus::CannotOpen},
        {Path("short.vtp"), PresetReadStatus::BadFile},
        {Path("bad.vtp"), PresetReadStatus::BadFile},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadPresetFile(c.path).status, c.status) << c.path;
}

TEST_F(PresetFolder, AFailedWriteLeavesTheExistingPresetAndNoLitter) {
    const std::string path = Path("keep.vtp");
    ASSERT_TRUE(WritePresetFile(path, FactoryModeBank()));
    const Bytes before = Get(path);

    // The disk "fills up" after 1000 bytes.
    struct rlimit old {};
    // RLIMIT_FSIZE caps the size of files this process may write. Writing past it raises SIGXFSZ,
    // which would end the test process unless ignored; ignored, the write fails instead. A preset
    // is 1941 bytes, so a 1000-byte cap cuts the write short.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WritePresetFile(path, OddBank());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    // The old preset must be intact, and no partial or temporary file may remain.
    EXPECT_EQ(Get(path), before);
    EXPECT_EQ(Names(), std::set<std::string>{"keep.vtp"});

    ::mkdir(Path("folder.vtp").c_str(), 0755);
    // A folder, a missing parent folder and an empty path must all fail and create nothing.
    EXPECT_FALSE(WritePresetFile(Path("folder.vtp"), OddBank()));
    EXPECT_FALSE(WritePresetFile(Path("no/such/folder.vtp"), OddBank()));
    EXPECT_FALSE(WritePresetFile("", OddBank()));
    EXPECT_EQ(Names(), (std::set<std::string>{"keep.vtp", "folder.vtp"}));
}

TEST_F(PresetFolder, ReplacingKeepsPermissionsAndLinks) {
    const std::string real = Path("real.vtp");
    ASSERT_TRUE(WritePresetFile(real, FactoryModeBank()));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // The link's target is relative, so it resolves to real.vtp inside the same folder.
    ASSERT_EQ(::symlink("real.vtp", Path("link.vtp").c_str()), 0);
    ASSERT_TRUE(WritePresetFile(Path("link.vtp"), OddBank()));
    struct stat st {};
    ASSERT_EQ(::lstat(Path("link.vtp").c_str(), &st), 0);
    // lstat looks at the link itself: it must still be a link, not replaced by a regular file.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // stat follows the link to the target, whose permission bits must stay 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The new contents reached the target through the link.
    ExpectSameBits(ReadPresetFile(real).modes, OddBank());
}

}  // namespace
}  // namespace velotune

// The ".cps" bytes: CRC-32, the header writer and reader against the worked example, and the
// all-or-nothing scan over hand-built archives (a small writer of our own, independent of
// TArchiver's, with the bytes annotated).
#include "cps/archive.h"
#include "cps/archive_io.h"
#include "cps/errors.h"
#include "reference/crc32_reference.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::Fill;
using testing::FromHex;
using testing::ToHex;

// One entry as raw bytes; every field can be set to a wrong value on purpose.
struct RawEntry {
    std::int32_t HeaderSize = -1; // -1: 28 + name length
    std::string Magic = "CPS03";
    std::uint8_t Compressed = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t FileSize = 0;
    std::uint8_t HasCrc = 0;
    std::uint32_t Crc = 0;
    std::uint32_t FileDate = 0x2EB173D5;
    std::uint8_t Attributes = 32;
    std::int32_t NameLength = -1; // -1: the name's length
    std::string Name = "a.txt";
    std::string Data; // appended as is
};

// Appends the low `n` bytes of `v`, lowest first: 0x2EB173D5 with n = 4 gives D5 73 B1 2E. Higher
// bytes are dropped silently, which the two-byte fields in Encode rely on.
void Put(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes the fixed part, then the name, then the data. The fixed fields take 2 + 5 + 1 + 4 + 4 + 1
// + 4 + 4 + 1 + 2 = 28 bytes as long as Magic has five characters, which puts Compressed at offset
// 7 and HasCrc at offset 16.
Bytes Encode(const RawEntry& e) {
    Bytes b;
    const std::int32_t nameLength =
        e.NameLength >= 0 ? e.NameLength : static_cast<std::int32_t>(e.Name.size());
    // The default follows the claimed name length, not the length of Name. With NameLength 0xFFFF
    // the sum is 65563 (0x1001B), cut to 0x001B = 27, which is 28 + (-1), so the two fields still
    // agree when read as signed 16-bit values.
    Put(b, static_cast<std::uint32_t>(e.HeaderSize >= 0 ? e.HeaderSize : 28 + nameLength), 2);
    b.insert(b.end(), e.Magic.begin(), e.Magic.end());
    b.push_back(e.Compressed);
    Put(b, e.PackedSize, 4);
    Put(b, e.FileSize, 4);
    b.push_back(e.HasCrc);
    Put(b, e.Crc, 4);
    Put(b, e.FileDate, 4);
    b.push_back(e.Attributes);
    Put(b, static_cast<std::uint32_t>(nameLength), 2);
    b.insert(b.end(), e.Name.begin(), e.Name.end());
    b.insert(b.end(), e.Data.begin(), e.Data.end());
    return b;
}

// Entries follow one another with nothing before, between or after them, so where an entry starts
// depends on the sizes of those in front of it. No entries give an empty archive.
Bytes Concat(const std::vector<RawEntry>& entries) {
    Bytes all;
    for (const auto& e : entries) {
        Bytes b = Encode(e);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// A sound entry stored raw: both sizes are the data's length and no CRC is recorded. Tests start
// from it and then change the fields they are about.
RawEntry File(const std::string& name, const std::string& data) {
    RawEntry e;
    e.Name = name;
    e.FileSize = e.PackedSize = static_cast<std::uint32_t>(data.size());
    e.Data = data;
    return e;
}

class ArchiveFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/cps-format-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Write(const Bytes& bytes, const std::string& name = "t.cps") {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed to the archiver.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // The same file and the same archiver serve repeated calls, so a later scan also shows that
    // nothing of the earlier one lingers.
    std::int32_t Scan(const Bytes& bytes) {
        archiver_.SetArchiveFile(Write(bytes));
        return archiver_.GetHeaderCount();
    }

    std::string dir_;
    TArchiver archiver_;
};

TEST(Crc32, KnownValues) {
    TArchiver a;
    struct {
        const char* text;
        std::uint32_t crc;
    } cases[] = {{"", 0}, {"abc", 0x352441C2}, {"123456789", 0xCBF43926}};
    for (const auto& c : cases) {
        TMemoryStream s;
        Fill(s, testing::FromString(c.text));
        s.SetPosition(s.Size()); // the CRC covers the whole stream whatever its position
        EXPECT_EQ(a.StreamCrc(s), c.crc) << c.text;
    }
    // Entries 1 and 255 pin the table to the reflected polynomial 0xEDB88320; a table for the
    // unreflected form holds other values here.
    EXPECT_EQ(a.CrcTable()[0], 0u);
    EXPECT_EQ(a.CrcTable()[1], 0x77073096u);
    EXPECT_EQ(a.CrcTable()[255], 0x2D02EF8Du);
}

// The archiver's StreamCrc and the entry-by-entry writer's TCrc32, fed in uneven pieces, give the
// plain byte-at-a-time CRC on random data of lengths around the fast loop's steps.
TEST(Crc32, ArchiveChecksumsEqualThePlainRule) {
    TArchiver a;
    const Bytes data = testing::MakeData(testing::DataKind::Random, 3000, 11);
    for (std::size_t n : {std::size_t{1}, std::size_t{15}, std::size_t{63}, std::size_t{64},
                          std::size_t{65}, std::size_t{1000}, std::size_t{3000}}) {
        const std::uint32_t expected = reference::PlainCrc32(data.data(), n);
        TMemoryStream s;
        Fill(s, Bytes(data.begin(), data.begin() + static_cast<long>(n)));
        EXPECT_EQ(a.StreamCrc(s), expected) << n;
        TCrc32 pieces;
        // The pieces grow 1, 3, 7, 15, 31 and so on, and the last is cut to what is left: 65 bytes
        // go in as 1 + 3 + 7 + 15 + 31 + 8. The running value must therefore carry over between
        // calls at uneven offsets.
        for (std::size_t at = 0, step = 1; at < n; at += step, step = step * 2 + 1)
            pieces.Update(data.data() + at, std::min(step, n - at));
        EXPECT_EQ(pieces.Value(), expected) << n;
    }
}

// The worked example: the folder entry "Data2", 2003-05-17 14:30:42, Compressed and HasCrc on.
const char* const kData2Entry = "21 00  43 50 53 30 33  01  00 00 00 00  00 00 00 00  01  "
                                "00 00 00 00  D5 73 B1 2E  10  05 00  44 61 74 61 32";

// HeaderSize is 28 + 5 = 33. The sizes and the CRC are not set, so the zero bytes expected for
// them also pin the defaults of TFileHeader.
TEST(FileHeader, WriteGivesTheWorkedExample) {
    TArchiver a;
    TFileHeader h;
    h.HeaderSize = 33;
    h.Compressed = true;
    h.HasCrc = true;
    h.FileDate = 0x2EB173D5;
    h.Attributes = faDirectory;
    h.NameLength = 5;
    h.EntryName = "Data2";
    EXPECT_EQ(a.WriteHeader(h), 33);
    EXPECT_EQ(a.ArchiveStream().Position(), 33);
    EXPECT_EQ(ToHex(Contents(a.ArchiveStream())), ToHex(FromHex(kData2Entry)));
}

TEST(FileHeader, ReadTakesAnyNonZeroByteAsTrueAndStopsShortAtTheEnd) {
    TArchiver a;
    Bytes b = FromHex(kData2Entry);
    // Neither 0x80 nor 0xFF equals 1, so a reader that compared the flag with 1 would fail here.
    b[7] = 0x80;  // Compressed
    b[16] = 0xFF; // HasCrc
    Fill(a.ArchiveStream(), b);
    TFileHeader h;
    EXPECT_EQ(a.ReadHeader(h), 33);
    EXPECT_TRUE(h.Compressed);
    EXPECT_TRUE(h.HasCrc);
    EXPECT_EQ(h.EntryName, "Data2");
    EXPECT_EQ(h.FileDate, 0x2EB173D5u);

    // The 28 fixed bytes and two of the five name bytes remain, so the read reports 30 and the
    // name holds the two characters present, without padding.
    b.resize(30); // cut inside the name
    Fill(a.ArchiveStream(), b);
    EXPECT_EQ(a.ReadHeader(h), 30);
    EXPECT_EQ(h.EntryName, "Da");

    // Ten bytes end inside PackedSize, which starts at offset 8. A return value below 28 is the
    // sign that the fixed part is incomplete.
    Fill(a.ArchiveStream(), Bytes(b.begin(), b.begin() + 10)); // cut inside the fixed part
    EXPECT_EQ(a.ReadHeader(h), 10);
}

// The name bytes "a.txt" still follow the fixed part; a reader that took 0xFFFF as 65535 would
// read them as the name and return 33.
TEST(FileHeader, NegativeNameLengthReadsNoName) {
    TArchiver a;
    RawEntry e;
    e.NameLength = 0xFFFF; // -1 as a signed 16-bit field
    Fill(a.ArchiveStream(), Encode(e));
    TFileHeader h;
    EXPECT_EQ(a.ReadHeader(h), 28);
    EXPECT_EQ(h.NameLength, -1);
    EXPECT_TRUE(h.EntryName.empty());
}

TEST_F(ArchiveFile, WorkedExampleScansAsOneFolder) {
    ASSERT_EQ(Scan(FromHex(kData2Entry)), 1);
    TFileHeader h;
    archiver_.GetHeader(0, h);
    EXPECT_EQ(h.EntryName, "Data2");
    EXPECT_EQ(h.Attributes, faDirectory);
    EXPECT_EQ(h.FileDate, 0x2EB173D5u);
    EXPECT_EQ(archiver_.ArchiveFile(), dir_ + "/t.cps");
    EXPECT_EQ(archiver_.GetArchiveSize(), 33u);
}

// One bad header drops the entries already found, so header faults give 0, while data cut short at
// the very end still gives the full count.
TEST_F(ArchiveFile, ScanIsAllOrNothing) {
    RawEntry wrongMagic = File("c.txt", "ccc");
    wrongMagic.Magic = "CPS04";
    RawEntry noName = File("", "");
    RawEntry overLong = File("d.txt", "");
    overLong.HeaderSize = 34; // 33 bytes in all
    RawEntry raw = File("e.txt", "eeee");
    raw.PackedSize = 1000; // ignored: stored raw, skipped by FileSize
    RawEntry packed = File("f.txt", "");
    packed.Compressed = 1;
    // The two sizes differ on purpose: PackedSize 2 matches the bytes "xy", while a step of
    // FileSize 1000 would leave the archive and miss g.txt.
    packed.PackedSize = 2;
    packed.FileSize = 1000;
    packed.Data = "xy";
    const Bytes sound = Concat({File("a.txt", "aa"), File("b.txt", "b")});
    Bytes cutInHeader = sound;
    Bytes third = Encode(File("c.txt", "c"));
    // 20 of the header's 33 bytes, so the scan meets a third entry that it cannot complete.
    cutInHeader.insert(cutInHeader.end(), third.begin(), third.begin() + 20);
    // Three of the last entry's six data bytes are lost, but its header is whole, so the entry
    // still counts.
    Bytes cutInData = Concat({File("a.txt", "aa"), File("b.txt", "bbbbbb")});
    cutInData.resize(cutInData.size() - 3);

    struct {
        const char* what;
        Bytes bytes;
        std::int32_t entries;
    } cases[] = {
        {"empty file", {}, 0},
        {"two sound entries", sound, 2},
        {"third entry's magic wrong", Concat({File("a.txt", "aa"), File("b.txt", "b"), wrongMagic}),
         0},
        {"empty name (a 28-byte header)", Concat({File("a.txt", "aa"), noName}), 0},
        {"HeaderSize 34 for a 33-byte header", Concat({overLong}), 0},
        {"cut inside a header", cutInHeader, 0},
        {"cut inside the last entry's data", cutInData, 2},
        {"raw entry skipped by FileSize", Concat({raw, File("g.txt", "g")}), 2},
        {"coded entry skipped by PackedSize", Concat({packed, File("g.txt", "g")}), 2},
        {"a stray byte after the entries",
         [&] {
             Bytes b = sound;
             b.push_back(0);
             return b;
         }(),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One archiver takes the cases in turn, so a rejected archive after an accepted one must
        // clear the old headers and the old file name.
        EXPECT_EQ(Scan(c.bytes), c.entries);
        EXPECT_EQ(archiver_.ArchiveFile().empty(), c.entries == 0);
        EXPECT_EQ(static_cast<std::int32_t>(archiver_.Headers().size()), c.entries);
        // A rejected archive's bytes stay loaded.
        EXPECT_EQ(archiver_.ArchiveStream().Size(), static_cast<std::int64_t>(c.bytes.size()));
    }
}

// A folder is met quietly with no headers, whereas a path that does not exist throws; callers must
// be ready for both.
TEST_F(ArchiveFile, FolderAndMissingFile) {
    archiver_.SetArchiveFile(dir_);
    EXPECT_EQ(archiver_.GetHeaderCount(), 0);
    EXPECT_TRUE(archiver_.ArchiveFile().empty());
    EXPECT_THROW(archiver_.SetArchiveFile(dir_ + "/missing.cps"), EFOpenError);
}

TEST_F(ArchiveFile, GetHeaderRangeError) {
    ASSERT_EQ(Scan(Concat({File("a.txt", "a"), File("b.txt", "b"), File("c.txt", "c")})), 3);
    TFileHeader h;
    try {
        archiver_.GetHeader(5, h);
        FAIL() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "5 is not within the valid range of 0..2");
    }
    EXPECT_THROW(archiver_.GetHeader(-1, h), ERangeError);
}

// In code page 932 the byte 5C is both the backslash and the second byte of characters such as 表
// and ソ. In 95 5C 5C 83 5C just the middle 5C is a separator; swapping bytes without following the
// pairs would cut both characters apart.
TEST(EntryNames, Cp932ConversionKeepsDoubleByteCharacters) {
    struct {
        const char* disk;
        const char* entryHex;
    } cases[] = {
        {"Data2/a.txt", "44 61 74 61 32 5C 61 2E 74 78 74"},
        {"表/ソ.txt", "95 5C 5C 83 5C 2E 74 78 74"}, // 表 = 95 5C, ソ = 83 5C
        {"日本語", "93 FA 96 7B 8C EA"},
    };
    for (const auto& c : cases) {
        std::string entry, disk, error;
        ASSERT_TRUE(TArchiver::DiskNameToEntry(c.disk, entry, error)) << c.disk << error;
        EXPECT_EQ(ToHex(Bytes(entry.begin(), entry.end())), ToHex(FromHex(c.entryHex)));
        ASSERT_TRUE(TArchiver::EntryNameToDisk(entry, disk, error)) << c.disk;
        EXPECT_EQ(disk, c.disk);
    }
}

TEST(EntryNames, NamesThatCannotBeCarriedOver) {
    std::string entry, error;
    EXPECT_FALSE(TArchiver::DiskNameToEntry("caf\xC3\xA9\xE2\x82\xAC.txt", entry, error)); // €
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(TArchiver::DiskNameToEntry("a\\b.txt", entry, error));
    // 28 + 32739 = 32767 is the largest signed 16-bit value, so 32739 bytes is the longest name
    // whose header size still fits; one byte more is refused.
    EXPECT_FALSE(TArchiver::DiskNameToEntry(std::string(32740, 'a'), entry, error));
    EXPECT_TRUE(TArchiver::DiskNameToEntry(std::string(32739, 'a'), entry, error));
}

TEST(EntryNames, UnsafeNamesAreRefused) {
    // The name with a NUL needs its length given, as the plain literal would end at the NUL and
    // become "a". A slash is refused because the separator inside entry names is the backslash.
    const std::string cases[] = {
        "",      "..\\x", "a\\..\\..\\x", ".",   "a\\.\\b", "\\etc\\x",  "/etc/x",
        "C:\\x", "C:x",   "a\\\\b",       "a\\", "a/b",     "a/../../x", std::string("a\0b", 3),
        "\x95"}; // a lead byte with no second byte
    for (const auto& name : cases) {
        std::string disk, error;
        EXPECT_FALSE(TArchiver::EntryNameToDisk(name, disk, error))
            << ToHex(Bytes(name.begin(), name.end()));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace cps

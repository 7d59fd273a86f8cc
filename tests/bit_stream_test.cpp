// TBitStream and the memory stream beneath it: the worked examples of both bit orders, the
// argument checks, and the byte operations' interplay with BitPosition.
#include "cps/bit_stream.h"
#include "cps/errors.h"
#include "support/stream_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::Fill;
using testing::FromHex;
using testing::ToHex;

// Expected cursor and length, filled by position in the braces, so the field order matters: {1, 4,
// 2} means byte 1, bit 4 within it, and two bytes in the stream.
struct State {
    std::int64_t Position;
    std::int32_t BitPosition;
    std::int64_t Size;
};

void ExpectState(TBitStream& s, State want) {
    EXPECT_EQ(s.Position(), want.Position);
    EXPECT_EQ(s.BitPosition(), want.BitPosition);
    EXPECT_EQ(s.Size(), want.Size);
}

// Puts the stream into a known state for one case. The seek comes last so that the start does not
// depend on where filling leaves the cursor, and a stream can be prepared again because Fill
// replaces its old contents.
TBitStream& Prepare(TBitStream& s, bool lowBitFirst, const char* hex, std::int64_t pos, int bit) {
    s.SetLowBitFirst(lowBitFirst);
    Fill(s, FromHex(hex));
    s.Seek(pos, bit);
    return s;
}

TEST(BitStreamTest, WorkedExamplesLowBitFirst) {
    TBitStream s;
    s.SetLowBitFirst(true);
    std::uint32_t v = 5;
    EXPECT_EQ(s.WriteBits(&v, 3), 3);
    EXPECT_EQ(ToHex(Contents(s)), "05");
    ExpectState(s, {0, 3, 1});
    v = 0x1A5;
    // The nine bits go in above the three already there: 5 | (0x1A5 << 3) is 0xD2D, stored low
    // byte first as 2D 0D. Twelve bits in all leave the cursor at byte 1, bit 4.
    EXPECT_EQ(s.WriteBits(&v, 9), 9);
    EXPECT_EQ(ToHex(Contents(s)), "2D 0D");
    ExpectState(s, {1, 4, 2});

    s.Seek(0, 0);
    // A read leaves buffer bytes beyond the requested bits alone, so the integer must be cleared
    // before it can be compared as a whole.
    v = 0;
    EXPECT_EQ(s.ReadBits(&v, 3), 3);
    EXPECT_EQ(v, 5u);
    ExpectState(s, {0, 3, 2});
    v = 0;
    EXPECT_EQ(s.ReadBits(&v, 9), 9);
    EXPECT_EQ(v, 0x1A5u);
    ExpectState(s, {1, 4, 2});
    std::uint8_t buf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Only the upper four bits of 0D remain, and they are zero. The first buffer byte is
    // overwritten whole, its unused bits cleared, while the other three keep FF.
    EXPECT_EQ(s.ReadBits(buf, 9), 4); // cut short by the end of the data
    EXPECT_EQ(ToHex(Bytes(buf, buf + 4)), "00 FF FF FF");
    ExpectState(s, {2, 0, 2});
    EXPECT_EQ(ToHex(Contents(s)), "2D 0D");
}

TEST(BitStreamTest, ThirtyTwoBitFieldsAtAnyOffset) {
    TBitStream s;
    s.SetLowBitFirst(true);
    std::uint8_t word[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(s.WriteBits(word, 32), 32);
    EXPECT_EQ(ToHex(Contents(s)), "78 56 34 12");
    ExpectState(s, {4, 0, 4});

    // A 32-bit field starting at bit 1 spans five bytes: 0x0112345678 >> 1 gives 0x891A2B3C in its
    // low 32 bits. The final 01 supplies the top bit, turning 09 into 89.
    Prepare(s, true, "78 56 34 12 01", 0, 1);
    std::uint8_t out[4] = {};
    EXPECT_EQ(s.ReadBits(out, 32), 32);
    EXPECT_EQ(ToHex(Bytes(out, out + 4)), "3C 2B 1A 89");
    ExpectState(s, {4, 1, 5});
}

TEST(BitStreamTest, OverwriteKeepsNeighbouringBits) {
    TBitStream s;
    std::uint32_t zero = 0;
    // Six bits from bit 5 cross a byte boundary. Low bit first clears bits 5 to 7 of the first
    // byte and 0 to 2 of the second; high bit first counts from the top, so the same request gives
    // F8 1F.
    Prepare(s, true, "FF FF FF", 0, 5);
    EXPECT_EQ(s.WriteBits(&zero, 6), 6);
    EXPECT_EQ(ToHex(Contents(s)), "1F F8 FF");
    ExpectState(s, {1, 3, 3});

    Prepare(s, false, "FF FF FF", 0, 5);
    EXPECT_EQ(s.WriteBits(&zero, 6), 6);
    EXPECT_EQ(ToHex(Contents(s)), "F8 1F FF");
    ExpectState(s, {1, 3, 3});
}

TEST(BitStreamTest, WorkedExamplesHighBitFirst) {
    TBitStream s;
    std::uint8_t a0 = 0xA0;
    EXPECT_EQ(s.WriteBits(&a0, 3), 3);
    EXPECT_EQ(ToHex(Contents(s)), "A0");
    ExpectState(s, {0, 3, 1});
    // Nine bits are taken from the top: 11010010 1. After the 101 already stored, the stream holds
    // 10111010 0101, and zero padding makes that BA 50.
    std::uint8_t d280[2] = {0xD2, 0x80};
    EXPECT_EQ(s.WriteBits(d280, 9), 9);
    EXPECT_EQ(ToHex(Contents(s)), "BA 50");
    ExpectState(s, {1, 4, 2});

    Prepare(s, false, "BA 50", 0, 3);
    std::uint8_t buf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(s.ReadBits(buf, 9), 9);
    EXPECT_EQ(ToHex(Bytes(buf, buf + 4)), "D2 80 FF FF");
    ExpectState(s, {1, 4, 2});

    // An integer buffer is consumed from the top bit of its first byte.
    TBitStream t;
    // The set bits of 5 lie at the low end of its byte, so the three bits taken from the top are
    // all zero. No order is set here, because high bit first is the default.
    std::uint32_t five = 5;
    t.WriteBits(&five, 3);
    EXPECT_EQ(ToHex(Contents(t)), "00");
}

TEST(BitStreamTest, BadArgumentsChangeNothing) {
    TBitStream s;
    s.SetLowBitFirst(true);
    std::uint32_t v = 0xFFFFFFFF;
    for (int count : {0, 33, -1}) {
        EXPECT_EQ(s.WriteBits(&v, count), 0);
        EXPECT_EQ(s.ReadBits(&v, count), 0);
    }
    ExpectState(s, {0, 0, 0});
    EXPECT_EQ(s.ReadBits(&v, 8), 0); // empty stream
    // A negative position is accepted by the setter; it is the write that refuses it, returning 0
    // without growing the stream.
    s.SetPosition(-1);
    EXPECT_EQ(s.WriteBits(&v, 8), 0);
    EXPECT_EQ(s.Size(), 0);
}

TEST(BitStreamTest, TwelveBitsIntoEmptyStream) {
    TBitStream s;
    s.SetLowBitFirst(true);
    s.WriteValue(0xABC, 12);
    ExpectState(s, {1, 4, 2});
    EXPECT_EQ(ToHex(Contents(s)), "BC 0A");
}

TEST(BitStreamTest, ByteWriteAfterBitsReplacesPartialByte) {
    TBitStream s;
    s.SetLowBitFirst(true);
    s.WriteValue(7, 3);
    // The three bits left Position at 0 with BitPosition 3. A byte write ignores the bit offset,
    // replaces the whole byte at Position and resets BitPosition to 0, so the size stays 1.
    std::uint8_t b = 0x40;
    EXPECT_EQ(s.Write(&b, 1), 1);
    ExpectState(s, {1, 0, 1});
    EXPECT_EQ(ToHex(Contents(s)), "40");
}

TEST(BitStreamTest, BitPositionRangeError) {
    TBitStream s;
    s.SetBitPosition(6);
    for (int bad : {-1, 8}) {
        try {
            s.SetBitPosition(bad);
            FAIL() << "no ERangeError for " << bad;
        } catch (const ERangeError& e) {
            EXPECT_EQ(e.Message(), Format("BitPosition %d is not within the range of 0..7 .", bad));
        }
        // The rejected value must not be stored: the earlier 6 survives the exception.
        EXPECT_EQ(s.BitPosition(), 6);
    }
}

TEST(BitStreamTest, RandomFieldsRoundTripInBothOrders) {
    for (bool low : {true, false}) {
        testing::Rng rng(low ? 1 : 2);
        TBitStream s;
        s.SetLowBitFirst(low);
        std::vector<std::pair<std::uint32_t, int>> fields;
        for (int i = 0; i < 5000; ++i) {
            // Lengths must stay within 1 to 32, since WriteBits returns 0 for anything else. The
            // seeds are fixed, so a failure can be repeated.
            int n = 1 + static_cast<int>(rng.Below(32));
            std::uint32_t v = static_cast<std::uint32_t>(rng.Next());
            std::uint8_t buf[4];
            std::memcpy(buf, &v, 4);
            ASSERT_EQ(s.WriteBits(buf, n), n);
            fields.emplace_back(v, n);
        }
        s.Seek(0, 0);
        for (auto [v, n] : fields) {
            std::uint8_t want[4], got[4] = {};
            std::memcpy(want, &v, 4);
            ASSERT_EQ(s.ReadBits(got, n), n);
            // Compare the n buffer bits in the stream's own buffer bit order.
            for (int j = 0; j < n; ++j) {
                // Bits past n in the last byte are random in the source and must be left out. For
                // n = 9 the last bit compared is bit 0 of the second byte when low bit first, bit
                // 7 otherwise.
                int shift = low ? (j % 8) : 7 - (j % 8);
                ASSERT_EQ((got[j / 8] >> shift) & 1, (want[j / 8] >> shift) & 1) << j;
            }
        }
    }
}

TEST(BitStreamTest, ReadsAtTheStartOfAHugeStream) {
    TBitStream s;
    s.SetLowBitFirst(true);
    // 300000000 bytes are 2.4 billion bits, more than a signed 32-bit bit offset can hold.
    s.SetSize(300000000);
    s.Memory()[0] = 0x5A;
    s.Memory()[1] = 0x01;
    s.Seek(0, 0);
    EXPECT_EQ(s.ReadValue(12), 0x15Au);
    // One bit is left from here, so asking for nine yields just the top bit of 0x80, as value 1,
    // and the cursor stops exactly at the end.
    s.Seek(299999999, 7);
    s.Memory()[299999999] = 0x80;
    EXPECT_EQ(s.ReadValue(9), 1u);
    ExpectState(s, {300000000, 0, 300000000});
}

TEST(MemoryStreamTest, ByteOperations) {
    TMemoryStream m;
    std::uint8_t in[3] = {1, 2, 3}, out[8] = {};
    EXPECT_EQ(m.Write(in, 3), 3);
    EXPECT_EQ(m.Write(in, 0), 0);
    m.SetPosition(1);
    EXPECT_EQ(m.Read(out, 8), 2);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(m.Read(out, 8), 0);
    m.SetPosition(-1);
    EXPECT_EQ(m.Read(out, 1), 0);
    EXPECT_EQ(m.Write(in, 1), 0);
    // The position may lie past the end, but shrinking the stream pulls it back to the new size.
    m.SetPosition(5);
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
    EXPECT_EQ(m.Size(), 2);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStreamTest, FilesAndTheirErrors) {
    // This must be a writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/cps-ms-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/f.bin";
    TMemoryStream m;
    Bytes data = testing::MakeData(testing::DataKind::Random, 100000, 7);
    Fill(m, data);
    // Saving must write the whole stream wherever the cursor stands; starting at 17 would lose the
    // first bytes.
    m.SetPosition(17);
    m.SaveToFile(path);
    TBitStream loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(Contents(loaded), data);

    try {
        loaded.LoadFromFile(path + ".missing");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + path + ".missing は開けません");
    }
    EXPECT_EQ(Contents(loaded), data); // a failed load keeps what was there
    // Only regular files load: a folder, a device without end and a FIFO (without a writer, so
    // that a read would wait for ever) are refused before anything is read.
    const std::string fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& refused : {std::string(dir), std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(loaded.LoadFromFile(refused), EFOpenError);
        EXPECT_EQ(Contents(loaded), data);
    }
    std::remove(fifo.c_str());
    try {
        m.SaveToFile(std::string(dir) + "/no/such/folder");
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + std::string(dir) + "/no/such/folder を作成できません");
    }
    // The folder has to be empty before rmdir can remove it, so the files go first.
    std::remove(path.c_str());
    rmdir(dir);
}

} // namespace
} // namespace cps

// Writes the seed corpora of the fuzz targets with the project's own encoders:
//
//     build/bin/cps_make_seeds fuzz/corpus     (every build makes the program)
//
// For every target a few dozen small files at most: the coders' worked examples, and inputs of
// several kinds (empty, one byte, text, runs, random, few symbols, periodic) encoded with
// settings that reach the coders' special cases (stored fallback, tiny windows, short matches,
// several blocks, a block that itself looks like an LZ77 stream); for the archive targets,
// archives assembled with the archiver's own header writer and block coder, sound ones beside
// the hostile kinds a reader must survive (names leaving the restore folder, data past the end,
// bad dates, a wrong CRC, a wrong magic); for framed files, one frame of every coder, two
// frames back to back, a cut one and a flipped bit. Everything is deterministic: the same bytes on
// every run, so regenerating the corpus shows no change unless an encoder changed.
#include "cps/archive.h"
#include "cps/block_coder.h"
#include "cps/framed_file.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"
#include "support/bombs.h"
#include "support/test_data.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

using namespace cps;
using cps::testing::Bytes;
using cps::testing::DataKind;
using cps::testing::FromHex;
using cps::testing::FromString;
using cps::testing::HuffmanRunsBomb;
using cps::testing::LZ77RunsBomb;
using cps::testing::MakeData;
using cps::testing::NestedBomb;
using cps::testing::RepeatBlocks;

namespace {

// The corpus folder from the command line. Put builds each path from it, so main sets it before
// the first seed function runs.
std::filesystem::path g_root;
// Raised once per Put that reaches its end; main prints it as the total.
int g_written = 0;

// Writes one seed to g_root/target/name, creating the folder on first use. A second seed with the
// same target and name replaces the first because of trunc, yet both are counted, so names must
// differ within a target.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = g_root / target;
    std::filesystem::create_directories(folder);
    // Binary mode keeps 0A and 0D bytes as they are on platforms that translate line ends.
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its failed state and the write does not reset that, so
    // this one test covers the open as well. The program then ends with status 1, and the seeds
    // already written stay on disk.
    if (!file) {
        std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
    ++g_written;
}

// Copies the whole stream from its first byte, wherever its position stands. The copy lets callers
// return the result of a coder that is destroyed at the end of their function. An empty stream
// gives an empty vector without any arithmetic on Memory().
Bytes Contents(const TMemoryStream& s) {
    return s.Size() == 0 ? Bytes{} : Bytes(s.Memory(), s.Memory() + s.Size());
}

// Replaces the stream's content and rewinds it. Without the rewind the position would be left
// behind the bytes just written, and a coder reading from there would find no input.
void Fill(TMemoryStream& s, const Bytes& bytes) {
    s.Clear();
    if (!bytes.empty()) s.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
}

// Symbol s is repeated as often as the Fibonacci number at its place: 1, 1, 2, 3, 5, 8 and so on.
// Such counts give the deepest Huffman tree for their number of symbols: every merge joins the sum
// so far with just the next symbol, so n symbols reach depth n - 1. Fibonacci(18) is 6764 bytes
// long and would need 17-bit codes, one more than the longest length of 16, so the encoder has to
// limit the lengths.
Bytes Fibonacci(int symbols) {
    Bytes out;
    std::uint32_t a = 1, b = 1;
    for (int s = 0; s < symbols; ++s) {
        out.insert(out.end(), a, static_cast<std::uint8_t>(s));
        const std::uint32_t c = a + b;
        a = b;
        b = c;
    }
    return out;
}

// All 256 symbols once each. The Huffman header keeps the symbol count in one byte, where 256
// appears as 0, and this input reaches that case.
Bytes AllBytes() {
    Bytes out;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

Bytes HuffmanEncode(const Bytes& data, bool allowStore) {
    THuffman h;
    h.SetAllowStore(allowStore);
    Fill(h.InStream(), data);
    h.Encode();
    return Contents(h.OutStream());
}

// The encoder settings a seed is made with. An empty brace list at a call means these defaults,
// and a seed that wants a special case changes single fields. DicSize is in bytes and should be a
// multiple of 1024, since LZ77Words divides by 1024 and drops the remainder.
struct TLZ77Settings {
    std::int32_t DicSize = 65536, MaxMatch = 256, LazyCount = 1, SearchMode = 1, HashSize = 256,
                 GiveUpRatio = 95;
};

void Apply(TSlideDic& d, const TLZ77Settings& s) {
    d.SetDicSize(s.DicSize);
    d.SetMaxMatch(s.MaxMatch);
    d.SetLazyCount(s.LazyCount);
    d.SetSearchMode(s.SearchMode);
    d.SetHashSize(s.HashSize);
    d.SetGiveUpRatio(s.GiveUpRatio);
}

Bytes LZ77Encode(const Bytes& data, const TLZ77Settings& s) {
    TSlideDic d;
    Apply(d, s);
    Fill(d.InStream(), data);
    d.Encode();
    return Contents(d.OutStream());
}

// Runs the block coder on one thread, with storing and the node list switched on for its Huffman
// stage. A blockSize of 1024 cuts 2500 bytes into blocks of 1024, 1024 and 452, while 65536 keeps
// every input used here in a single block.
Bytes CompressEncode(const Bytes& data, std::int32_t blockSize, const TLZ77Settings& s) {
    TCompress c;
    c.SetThreads(1);
    c.SetBlockSize(blockSize);
    c.Huffman().SetAllowStore(true);
    c.Huffman().SetMakeNodeList(true);
    Apply(c.SlideDic(), s);
    Fill(c.InStream(), data);
    c.Encode();
    return Contents(c.OutStream());
}

// Settings as TParamReader::Range draws them: a 16-bit little-endian word, value - lo.
void Word(Bytes& out, std::int32_t value, std::int32_t lo) {
    // Only the low 16 bits are written, so value must lie in lo..lo + 65535. MaxMatch 256 with lo
    // 8 gives 248, written as F8 00.
    const auto w = static_cast<std::uint32_t>(value - lo);
    out.push_back(static_cast<std::uint8_t>(w));
    out.push_back(static_cast<std::uint8_t>(w >> 8));
}

// Appends the six settings as twelve bytes. Nothing in them says which setting is which, so order
// and lower bounds must equal those the reading target uses. The defaults come out as 3F 00 (64 -
// 1), F8 00, 01 00, 01 00, F8 00, 5F 00.
void LZ77Words(Bytes& out, const TLZ77Settings& s) {
    Word(out, s.DicSize / 1024, 1);
    Word(out, s.MaxMatch, 8);
    Word(out, s.LazyCount, 0);
    Word(out, s.SearchMode, 0);
    Word(out, s.HashSize, 8);
    Word(out, s.GiveUpRatio, 0);
}

// The first argument is taken by value, so a caller can put one settings prefix before several
// inputs and keep it unchanged.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- decoders ------------------------------------------------------------------------------

void HuffmanSeeds() {
    const std::string t = "huffman_decode";
    Put(t, "empty", HuffmanEncode({}, true));
    Put(t, "one_byte_stored", HuffmanEncode(FromHex("41"), true));
    Put(t, "one_byte_coded", HuffmanEncode(FromHex("41"), false));
    Put(t, "aaaa_coded", HuffmanEncode(FromString("AAAA"), false));
    Put(t, "ab_coded", HuffmanEncode(FromString("AB"), false));
    Put(t, "abracadabra_coded", HuffmanEncode(FromString("ABRACADABRA"), false));
    Put(t, "abracadabra_stored", HuffmanEncode(FromString("ABRACADABRA"), true));
    Put(t, "all_bytes_coded", HuffmanEncode(AllBytes(), false));
    Put(t, "fibonacci_limited", HuffmanEncode(Fibonacci(18), false));
    Put(t, "text", HuffmanEncode(MakeData(DataKind::Text, 300, 1), true));
    Put(t, "runs", HuffmanEncode(MakeData(DataKind::Runs, 300, 2), true));
    Put(t, "few_symbols", HuffmanEncode(MakeData(DataKind::FewSymbols, 300, 3), true));
    Put(t, "random_coded", HuffmanEncode(MakeData(DataKind::Random, 60, 4), false));
    Put(t, "mode3_header", FromHex("03 00 00 00 09 01 41 01 00 00"));
    Put(t, "one_symbol_bomb", HuffmanRunsBomb(20000));
    // Long enough for the decoder's interleaved lanes (a few thousand bytes of code data).
    Put(t, "long_text_coded", HuffmanEncode(MakeData(DataKind::Text, 12000, 6), false));
    Put(t, "long_mixed_coded", HuffmanEncode(MakeData(DataKind::Mixed, 12000, 7), false));
}

void LZ77Seeds() {
    const std::string t = "lz77_decode";
    TLZ77Settings lazy0;
    lazy0.LazyCount = 0;
    Put(t, "empty", LZ77Encode({}, {}));
    Put(t, "one_byte", LZ77Encode(FromHex("41"), {}));
    Put(t, "twelve_a", LZ77Encode(Bytes(12, 'a'), lazy0));
    Put(t, "pqrxpqrypqr", LZ77Encode(FromString("pqrXpqrYpqr"), lazy0));
    Put(t, "pqqrpqqqqqrpss_lazy1", LZ77Encode(FromString("pqqrpqqqqqrpss"), {}));
    Put(t, "stored_too_long", FromHex("04 00 00 00 41 42"));
    Put(t, "text", LZ77Encode(MakeData(DataKind::Text, 800, 5), {}));
    TLZ77Settings small;
    small.DicSize = 1024;
    small.MaxMatch = 8;
    small.LazyCount = 3;
    small.SearchMode = 0;
    Put(t, "text_small_window", LZ77Encode(MakeData(DataKind::Text, 600, 6), small));
    Put(t, "runs", LZ77Encode(MakeData(DataKind::Runs, 1500, 7), {}));
    Put(t, "periodic", LZ77Encode(MakeData(DataKind::Periodic, 1200, 8), small));
    TLZ77Settings never;
    never.GiveUpRatio = 0;
    never.SearchMode = 3;
    Put(t, "random_coded", LZ77Encode(MakeData(DataKind::Random, 100, 9), never));
    Put(t, "mixed", LZ77Encode(MakeData(DataKind::Mixed, 1200, 11), {}));
    Put(t, "runs_bomb", LZ77RunsBomb(200000)); // far more out than in
}

void BlockSeeds() {
    const std::string t = "block_decode";
    TLZ77Settings lazy0;
    lazy0.LazyCount = 0;
    Put(t, "empty", CompressEncode({}, 65536, lazy0));
    Put(t, "one_byte", CompressEncode(FromHex("41"), 65536, lazy0));
    Put(t, "twelve_a", CompressEncode(Bytes(12, 'a'), 65536, lazy0));
    Put(t, "text_blocks", CompressEncode(MakeData(DataKind::Text, 2500, 12), 1024, {}));
    Put(t, "runs_blocks", CompressEncode(MakeData(DataKind::Runs, 3000, 13), 1024, {}));
    Put(t, "mixed", CompressEncode(MakeData(DataKind::Mixed, 2100, 14), 1024, {}));
    Put(t, "random_stored", CompressEncode(MakeData(DataKind::Random, 200, 15), 65536, {}));
    Put(t, "few_symbols", CompressEncode(MakeData(DataKind::FewSymbols, 2100, 16), 1024, {}));
    // Blocks that look like LZ77 streams themselves.
    Put(t, "looks_like_lz77", CompressEncode(FromHex("00 00 00 00"), 65536, {}));
    Put(t, "lz77_file", CompressEncode(LZ77Encode(FromString("pqrXpqrYpqr"), lazy0), 65536, {}));
    // Stray bytes after the last block.
    Put(t, "stray_bytes", Concat(CompressEncode(Bytes(12, 'a'), 65536, lazy0), FromHex("01 02")));
    // Blocks far larger than any encoder writes, plain and Huffman-coded.
    Put(t, "hostile_blocks", RepeatBlocks(LZ77RunsBomb(100000), 3));
    Put(t, "nested_bomb", NestedBomb(100000));
    // One more than the largest block any encoder writes, between ordinary blocks.
    const Bytes small = CompressEncode(MakeData(DataKind::Text, 2500, 17), 1024, {});
    Put(t, "oversized_block", Concat(Concat(small, LZ77RunsBomb(2 * 1048576)), small));
}

// ---- framed files -----------------------------------------------------------------------------

Bytes Framed(TFrameCoder coder, const Bytes& input, int blockSize, bool named) {
    TFrameHeader h;
    h.Coder = coder;
    if (named) {
        h.HasTime = h.HasMode = h.HasName = true;
        h.TimeSeconds = 1700000000;
        h.Mode = 0640;
        h.Name = "notes.txt";
    }
    TCompress settings;
    settings.SetBlockSize(blockSize);
    settings.SetThreads(1);
    TMemoryStream out;
    TMemoryStream source;
    Fill(source, input);
    TStreamSource from(source);
    TStreamSink to(out);
    EncodeFrame(h, settings, from, to);
    return Contents(out);
}

void FramedSeeds() {
    const std::string t = "framed_decode";
    const Bytes text = MakeData(DataKind::Text, 2500, 30);
    Put(t, "compress_empty", Framed(TFrameCoder::Compress, {}, 65536, false));
    Put(t, "compress_blocks", Framed(TFrameCoder::Compress, text, 1024, true));
    Put(t, "huffman_text",
        Framed(TFrameCoder::Huffman, MakeData(DataKind::Text, 300, 31), 65536, true));
    Put(t, "lz77_runs", Framed(TFrameCoder::LZ77, MakeData(DataKind::Runs, 400, 32), 65536, false));
    Put(t, "lz77_huffman_mixed",
        Framed(TFrameCoder::LZ77Huffman, MakeData(DataKind::Mixed, 500, 33), 65536, true));
    Put(t, "huffman_lz77_few",
        Framed(TFrameCoder::HuffmanLZ77, MakeData(DataKind::FewSymbols, 500, 34), 65536, false));
    Put(t, "two_frames",
        Concat(Framed(TFrameCoder::Huffman, FromString("abracadabra"), 65536, true),
               Framed(TFrameCoder::Compress, Bytes(12, 'a'), 65536, false)));
    Bytes cut = Framed(TFrameCoder::Compress, text, 1024, false);
    cut.resize(cut.size() / 2);
    Put(t, "cut_short", cut);
    Bytes flipped = Framed(TFrameCoder::LZ77, text, 65536, false);
    flipped[flipped.size() / 2] ^= 0x10;
    Put(t, "bit_flipped", flipped);
}

// ---- round trips and the match search -----------------------------------------------------

void RoundTripSeeds() {
    const std::string t = "roundtrip";
    const Bytes text = MakeData(DataKind::Text, 400, 17);
    // 0: Huffman.
    Put(t, "huffman_store", Concat(FromHex("00 01 00"), text));
    Put(t, "huffman_coded_listing", Concat(FromHex("00 00 01"), FromString("ABRACADABRA")));
    Put(t, "huffman_fibonacci", Concat(FromHex("00 00 01"), Fibonacci(18)));
    // 1: LZ77.
    TLZ77Settings s;
    Bytes lz = {1};
    LZ77Words(lz, s);
    Put(t, "lz77_defaults_text", Concat(lz, text));
    TLZ77Settings small;
    small.DicSize = 1024;
    small.MaxMatch = 8;
    small.LazyCount = 3;
    small.SearchMode = 0;
    small.HashSize = 13;
    small.GiveUpRatio = 0;
    lz = {1};
    LZ77Words(lz, small);
    Put(t, "lz77_small_runs", Concat(lz, MakeData(DataKind::Runs, 1200, 18)));
    TLZ77Settings chains;
    chains.SearchMode = 2;
    chains.MaxMatch = 17;
    chains.HashSize = 8;
    lz = {1};
    LZ77Words(lz, chains);
    Put(t, "lz77_mode2_periodic", Concat(lz, MakeData(DataKind::Periodic, 600, 19)));
    // 2: TCompress: BlockSize, AllowStore, MakeNodeList, then the LZ77 settings.
    Bytes bc = {2};
    Word(bc, 1, 1); // BlockSize 1024
    bc.push_back(1);
    bc.push_back(1);
    LZ77Words(bc, s);
    Put(t, "compress_blocks_mixed", Concat(bc, MakeData(DataKind::Mixed, 2100, 20)));
    Put(t, "compress_lz77_lookalike", Concat(bc, LZ77Encode(FromString("pqrXpqrYpqr"), {})));
    Put(t, "compress_empty_stored_lookalike", Concat(bc, FromHex("00 00 00 00")));
    bc = {2};
    Word(bc, 2, 1);
    bc.push_back(0);
    bc.push_back(0);
    LZ77Words(bc, small);
    Put(t, "compress_no_store_random", Concat(bc, MakeData(DataKind::Random, 300, 21)));
    // 3, 4: the chained commands.
    Bytes ch = {3, 1};
    LZ77Words(ch, s);
    Put(t, "lz77_then_huffman", Concat(ch, text));
    ch = {4, 0};
    LZ77Words(ch, chains);
    Put(t, "huffman_then_lz77", Concat(ch, MakeData(DataKind::FewSymbols, 500, 22)));
    // 5, 6: the optimal parse, alone and in the combined coder.
    lz = {5};
    LZ77Words(lz, s);
    Put(t, "lz77_optimal_text", Concat(lz, text));
    lz = {5};
    LZ77Words(lz, small);
    Put(t, "lz77_optimal_small_runs", Concat(lz, MakeData(DataKind::Runs, 1200, 18)));
    bc = {6};
    Word(bc, 1, 1); // BlockSize 1024
    bc.push_back(1);
    bc.push_back(1);
    LZ77Words(bc, s);
    Put(t, "compress_optimal_mixed", Concat(bc, MakeData(DataKind::Mixed, 2100, 20)));
    // A head LZ77 cannot shrink while Huffman can, then text: where the optimal parse's block
    // by the rule alone is larger than the exact parse's (the smaller one is kept), and where
    // blocks keep forms that save little (the minimum saving).
    bc = {6};
    Word(bc, 4, 1); // BlockSize 4096
    bc.push_back(1);
    bc.push_back(0);
    LZ77Words(bc, s);
    Put(t, "compress_optimal_skewed_head",
        Concat(bc,
               Concat(testing::SkewedBytes(3000, 0, 40, 23), MakeData(DataKind::Text, 1000, 24))));
    bc[0] = 2;
    Put(t, "compress_skewed_head",
        Concat(bc,
               Concat(testing::SkewedBytes(6000, 240, 0, 25), MakeData(DataKind::Text, 3000, 26))));
}

void MatchSearchSeeds() {
    const std::string t = "match_search";
    // Writes the layout match_search_fuzz.cpp reads: six words, then the data. The first word is a
    // window number from 1 to 5, where 1 to 4 mean that many times 1024 and 5 means 65536, so
    // s.DicSize is ignored and LZ77Words can't be used.
    auto seed = [&](const std::string& name, std::int32_t window, const TLZ77Settings& s,
                    const Bytes& data) {
        Bytes b;
        Word(b, window, 1);
        Word(b, s.MaxMatch, 8);
        Word(b, s.LazyCount, 0);
        Word(b, s.SearchMode, 0);
        Word(b, s.HashSize, 8);
        Word(b, s.GiveUpRatio, 0);
        Put(t, name, Concat(b, data));
    };
    // Twelve seeds, three kinds of data for each search mode. The other settings vary along:
    // LazyCount equals the mode, mode 1 gets the shortest MaxMatch and mode 2 the smallest
    // HashSize. The last argument of MakeData runs over 23..26, 27..30 and 31..34, so no two seeds
    // share it.
    for (std::int32_t mode = 0; mode < 4; ++mode) {
        TLZ77Settings s;
        s.SearchMode = mode;
        s.LazyCount = mode % 4;
        s.MaxMatch = mode == 1 ? 8 : 256;
        s.HashSize = mode == 2 ? 8 : 256;
        s.GiveUpRatio = 0;
        const std::string m = std::to_string(mode);
        seed("mode" + m + "_text", 1, s, MakeData(DataKind::Text, 700, 23 + mode));
        seed("mode" + m + "_fewsymbols", 2, s, MakeData(DataKind::FewSymbols, 500, 27 + mode));
        seed("mode" + m + "_runs", 5, s, MakeData(DataKind::Runs, 400, 31 + mode));
    }
    TLZ77Settings s;
    s.LazyCount = 0;
    seed("pqqrpqqqqqrpss", 5, s, FromString("pqqrpqqqqqrpss"));
    seed("pqrsxpqrypqrz", 5, s, FromString("pqrsXpqrYpqrZ"));
    // With 2050 bytes this input stays below the target's cut at 3072 but above its limit of 1024
    // for the tree finder check, so that check is skipped here. The give-up ratio keeps its
    // default of 95.
    seed("random_gives_up", 5, s, MakeData(DataKind::Random, 2050, 35));
}

// ---- archives ------------------------------------------------------------------------------

constexpr std::uint32_t kDate = 0x2EB173D5; // 2003-05-17 14:30:42

// Builds an archive in memory, entry by entry in call order. Each entry is a header followed
// directly by its data, so a header must be written before the bytes it describes. One TArchiver
// supplies the header writer, the block coder, the CRC and the stream that collects the result;
// use a new writer for each archive.
class TArchiveWriter {
public:
    TArchiveWriter() {
        archiver_.Compressor().SetThreads(1);
        archiver_.Compressor().SetBlockSize(1024);
        archiver_.ArchiveStream().Clear();
    }
    // A folder is a header with no data behind it; sizes and CRC keep the values a new TFileHeader
    // has.
    void Folder(const std::string& name, std::uint32_t date = kDate) {
        TFileHeader h = Header(name, date, faDirectory);
        h.Compressed = true;
        h.HasCrc = true;
        archiver_.WriteHeader(h);
    }
    // A file coded with the block coder and its CRC; `damage` flips a bit of the data.
    void Coded(const std::string& name, const Bytes& data, std::uint8_t attributes = faArchive,
               bool damage = false) {
        TCompress& c = archiver_.Compressor();
        c.Clear();
        Fill(c.InStream(), data);
        c.Encode();
        // Copied out before the header is filled in, because the header needs the coded size and
        // precedes the data in the archive.
        Bytes coded = Contents(c.OutStream());
        // The bit is flipped in the second last byte and the length stays the same, so PackedSize
        // still leads a reader to the next entry. Results of 10 bytes or fewer are left undamaged.
        if (damage && coded.size() > 10) coded[coded.size() - 2] ^= 0x10;
        TFileHeader h = Header(name, kDate, attributes);
        h.Compressed = true;
        h.HasCrc = true;
        h.PackedSize = static_cast<std::uint32_t>(coded.size());
        h.FileSize = static_cast<std::uint32_t>(data.size());
        TMemoryStream raw;
        Fill(raw, data);
        // The CRC is taken over the plain data, not the coded bytes. It therefore still describes
        // the undamaged file when the coded data was changed above.
        h.Crc = archiver_.StreamCrc(raw);
        archiver_.WriteHeader(h);
        Append(coded);
    }
    // Stores the data as it is, which is why both sizes are equal. Compressed, HasCrc and Crc are
    // not set here.
    void Raw(const std::string& name, const Bytes& data, std::uint32_t date = kDate,
             std::uint8_t attributes = faArchive) {
        TFileHeader h = Header(name, date, attributes);
        h.PackedSize = h.FileSize = static_cast<std::uint32_t>(data.size());
        archiver_.WriteHeader(h);
        Append(data);
    }
    // Raw bytes as they are (a damaged header, a cut).
    void Append(const Bytes& bytes) {
        if (!bytes.empty())
            archiver_.ArchiveStream().Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    // Returns a copy of the archive without its last cut bytes. Headers are not adjusted, so they
    // still count what was removed. cut must not exceed the archive's size, or the unsigned
    // subtraction wraps.
    Bytes Take(std::size_t cut = 0) {
        Bytes b = Contents(archiver_.ArchiveStream());
        b.resize(b.size() - cut);
        return b;
    }

private:
    // Fills the fields every kind of entry shares and leaves sizes, CRC and flags to the caller.
    // Lengths count bytes, not characters, and go into 16-bit signed fields, so the fixed part and
    // the name together must stay within 32767.
    static TFileHeader Header(const std::string& name, std::uint32_t date,
                              std::uint8_t attributes) {
        TFileHeader h;
        h.EntryName = name;
        h.NameLength = static_cast<std::int16_t>(name.size());
        h.HeaderSize = static_cast<std::int16_t>(kFileHeaderFixedSize + name.size());
        h.FileDate = date;
        h.Attributes = attributes;
        return h;
    }
    TArchiver archiver_;
};

// Returns name and bytes of each archive instead of writing them, because ArchiveSeeds uses every
// one for two targets.
std::vector<std::pair<std::string, Bytes>> Archives() {
    std::vector<std::pair<std::string, Bytes>> out;
    const Bytes text = MakeData(DataKind::Text, 900, 36);
    {
        TArchiveWriter w;
        w.Folder("Data2");
        out.push_back({"worked_folder", w.Take()});
    }
    {
        TArchiveWriter w;
        w.Raw("Sample.txt", FromString("Sample text\r\n"));
        w.Folder("Data2");
        w.Coded("Data2\\note.txt", text);
        w.Folder("Data2\\Sub");
        w.Coded("Data2\\Sub\\runs.pas", MakeData(DataKind::Runs, 1500, 37), faReadOnly);
        w.Coded("empty.txt", {});
        out.push_back({"sound_tree", w.Take()});
    }
    {
        TArchiveWriter w; // 表 (95 5C) and ソ (83 5C): no separator inside
        w.Coded("\x95\x5C.txt", FromString("hyou"));
        w.Folder("\x83\x5C");
        // The bytes are 83 5C 5C: the first 5C is the second half of the character, the next one
        // is the real separator. Splitting at every 5C byte would get this name wrong.
        w.Raw("\x83\x5C\\a.txt", FromString("so"));
        out.push_back({"cp932_names", w.Take()});
    }
    {
        TArchiveWriter w;
        w.Raw("..\\escape.txt", FromString("up"));
        // One step down and two up, so the path ends one level above the restore folder although
        // it starts inside it.
        w.Raw("a\\..\\..\\escape2.txt", FromString("up2"));
        w.Raw("\\absolute.txt", FromString("abs"));
        w.Raw("C:drive.txt", FromString("drive"));
        w.Raw("fine.txt", FromString("fine"));
        out.push_back({"names_leaving_folder", w.Take()});
    }
    {
        TArchiveWriter w; // restore_fuzz plants a link "link" to a folder outside, and "lnk.txt"
        w.Raw("link\\through.txt", FromString("through the link"));
        w.Raw("lnk.txt", FromString("over the link"));
        w.Coded("a.txt", FromString("replaces a planted file"));
        out.push_back({"through_links", w.Take()});
    }
    {
        TArchiveWriter w;
        w.Coded("crc.txt", text, faArchive, true);
        w.Coded("ok.txt", FromString("after the damaged one"));
        out.push_back({"damaged_data", w.Take()});
    }
    {
        TArchiveWriter w;
        // Read as a packed MS-DOS date, the month bits hold 13.
        w.Raw("bad_month.txt", FromString("m"), 0x2FB173D5);
        // The date half is that of kDate, but the hour bits hold 24.
        w.Raw("bad_time.txt", FromString("t"), 0x2EB1C000);
        // All bits zero means month 0 and day 0, neither of which exists.
        w.Folder("bad_folder_date", 0x00000000);
        out.push_back({"bad_dates", w.Take()});
    }
    {
        TArchiveWriter w;
        w.Raw("first.txt", FromString("first"));
        w.Coded("cut.txt", text);
        // The cut is made after the header was written, so PackedSize of cut.txt still counts the
        // bytes that are gone.
        out.push_back({"data_past_end", w.Take(100)});
    }
    {
        TArchiveWriter w;
        w.Raw("one.txt", FromString("1"));
        w.Raw("two.txt", FromString("2"));
        Bytes b = w.Take();
        // A writer of its own puts the third header at offset 0, so the byte to change has a fixed
        // index that does not depend on the two entries before it.
        TArchiveWriter third;
        third.Raw("three.txt", FromString("3"));
        Bytes t3 = third.Take();
        t3[6] = 0x34; // "CPS04"
        out.push_back({"bad_magic_third", Concat(b, t3)});
    }
    {
        TArchiveWriter w;
        w.Raw("dup.txt", FromString("one"));
        w.Raw("dup.txt", FromString("two"));
        // The same name a third time, now as a folder where two files already claimed it.
        w.Folder("dup.txt");
        out.push_back({"duplicates", w.Take()});
    }
    out.push_back({"empty", {}});
    return out;
}

void ArchiveSeeds() {
    for (const auto& [name, bytes] : Archives()) {
        Put("archive_scan", name, bytes);
        // archive_restore: an options byte first (bit 0 MakeSubFolder, bit 1 OverwriteFiles,
        // bit 2 plant links, bit 3 the default sub-folder exists, bit 4 plant files, bit 5 the
        // tool's entry-by-entry restore, bit 6 on one thread, bit 7 chosen entries only).
        Put("archive_restore", name, Concat({0x1D}, bytes));
        Put("archive_restore", name + "_flat", Concat({0x16}, bytes));
        Put("archive_restore", name + "_tool", Concat({0x36}, bytes));
        Put("archive_restore", name + "_tool_one_thread", Concat({0x74}, bytes));
        Put("archive_restore", name + "_tool_chosen", Concat({0xF6}, bytes));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // Each target's folder is written afresh, so a seed renamed or dropped here leaves no stale
    // copy behind.
    for (const char* target : {"huffman_decode", "lz77_decode", "block_decode", "roundtrip",
                               "match_search", "archive_scan", "archive_restore", "framed_decode"})
        std::filesystem::remove_all(g_root / target);
    HuffmanSeeds();
    LZ77Seeds();
    BlockSeeds();
    RoundTripSeeds();
    MatchSearchSeeds();
    ArchiveSeeds();
    FramedSeeds();
    std::printf("%d seeds written below %s\n", g_written, g_root.c_str());
    return 0;
}

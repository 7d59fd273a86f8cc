// What the coders decided, as they decide it: observers for the views (src/views/) and for any
// library user who wants to see a coder at work, in the style of the progress observer
// (progress.h).
//
//   TLZ77Observer   hears every token the LZ77 encoder writes, in stream order: its position,
//                   a literal or a match (length, distance) and its bits under the fixed codes.
//   TBlockObserver  hears, for every block of the combined coder in block order, the sizes of
//                   the candidates it compared and the form it kept.
//
// Without an observer (the default) a coder never calls out: its loops are the same code as
// before observers existed (the LZ77 encoder's loop is compiled twice, once for each case), and
// not one byte of any stream depends on whether one is set. An observer is called on the thread
// that runs the coder; the block coder calls its observer on the thread that called Encode, in
// block order, whatever the number of threads.
#pragma once

#include <cstdint>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

// One token of the LZ77 coded form. A literal covers the one byte at Position (Length 1,
// Distance 0, 9 bits); a match covers Length bytes (3..256) copied from Distance bytes back
// and costs 1 + mlLen[Length-3] + diLen[b-1] + b bits, b = BitCount(Distance).
struct TLZ77Token {
    std::int32_t Position = 0;
    std::int32_t Length = 1;
    std::int32_t Distance = 0;
    std::int32_t Bits = 9;

    bool IsMatch() const { return Distance != 0; }
};

class TLZ77Observer {
public:
    virtual ~TLZ77Observer();
    // Encode starts on `size` input bytes (called before any token, also for an empty input).
    virtual void OnEncodeStart(std::int64_t size) { (void)size; }
    // One search of the greedy-lazy parse (not the optimal one): at `position` the window
    // offered a match of `length` bytes `distance` back (0, 0 for none). A step starts with the
    // search at its first position and tries up to LazyCount later ones; the tokens that follow
    // tell which start won. For a step mode that shows the look-ahead and the lazy decision.
    virtual void OnSearch(std::int32_t position, std::int32_t length, std::int32_t distance) {
        (void)position, (void)length, (void)distance;
    }
    // A token written, in stream order; the tokens cover the input from 0 without gaps.
    virtual void OnToken(const TLZ77Token& token) = 0;
    // The stream is the stored form (an empty input, coding given up, or EncodeStored called):
    // the tokens heard since OnEncodeStart are not in it.
    virtual void OnStored() {}
};

// The forms a block of the combined coder can be written in (the mode of its block stream and
// what is inside it).
enum class TBlockForm : std::int32_t {
    kLZ77 = 0,        // the LZ77 coded form of the block (mode 2)
    kHuffmanLZ77 = 1, // the Huffman coded form of the block's LZ77 stream (mode 1)
    kHuffman = 2,     // the Huffman coded form of the raw block (mode 1)
    kStored = 3,      // the stored form of the raw block (mode 0)
};

// The candidates one block compared, in bytes; -1 for a candidate the rule did not make.
struct TBlockCandidates {
    std::int64_t LZ77Size = -1;        // the LZ77 coder's output (always made)
    bool LZ77Stored = false;           // that output is the LZ77 coder's stored form
    std::int64_t HuffmanLZ77Size = -1; // the Huffman coder's output on the LZ77 stream
    std::int64_t HuffmanSize = -1;     // the Huffman coder's output on the raw block
    bool HuffmanStored = false;        // that output is the Huffman coder's stored form
    // The raw block is itself one LZ77 stream: its stored LZ77 form was Huffman-coded instead.
    bool Mended = false;
    TBlockForm Kept = TBlockForm::kStored;
    std::int64_t KeptSize = 0; // the block stream written
};

// One block as the combined coder wrote it.
struct TBlockRecord {
    std::int64_t Index = 0;  // 0, 1, .. in stream order
    std::int64_t Offset = 0; // its first byte in the input
    std::int64_t Size = 0;   // its input bytes
    TBlockCandidates Candidates;
};

class TBlockObserver {
public:
    virtual ~TBlockObserver();
    virtual void OnBlock(const TBlockRecord& block) = 0;
};

#pragma GCC visibility pop
} // namespace cps

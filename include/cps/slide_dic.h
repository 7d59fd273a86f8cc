// TSlideDic: the LZ77 sliding-dictionary coder. Literals and matches are written with two fixed
// prefix codes (lz77_tables.h); four match searches trade speed for thoroughness.
//
// Coded form (mode 2), every field least significant bit first:
//
//     bits 0-31   header field  DataBytes x 4 + 2, DataBytes = TotalBits div 8
//     bits 32-34  ExtraBits     TotalBits mod 8
//     bits 35-45  DicSize div 1024
//     bits 46-47  LazyCount     (informative; the decoder ignores it)
//     bits 48-55  MaxMatch - 8
//     from 56     tokens, back to back:
//                   literal  0, then the byte (8 bits)
//                   match    1, mlPat[L-3] (mlLen[L-3] bits), diPat[b-1] (diLen[b-1] bits),
//                            then the distance D in b = BitCount(D) bits
//
// Stored form (mode 0): the field n x 4, then the n input bytes.
#pragma once

#include "cps/coder_observer.h"
#include "cps/common.h"
#include "cps/progress.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

// A node of the search chains: Key -1 marks a free node.
struct TChainNode {
    std::int32_t Pos = 0;
    std::int32_t Key = -1;
    std::int32_t Older = -1;
    std::int32_t Newer = -1;
};

// The result of one match search; (0, 0) when nothing was found.
struct TMatch {
    std::int32_t Length = 0;
    std::int32_t Distance = 0;
};

class TMatchFinder; // the fast, exact search structures (match_search.h)
class TLevelParser; // the chain levels' tables (level_parse.h)

class TSlideDic {
public:
    TSlideDic();
    virtual ~TSlideDic();
    TSlideDic(const TSlideDic&) = delete;
    TSlideDic& operator=(const TSlideDic&) = delete;

    // Virtual operations, in slot order.
    virtual std::int32_t CheckHeader();
    virtual std::int32_t Encode();
    virtual std::int32_t EncodeStored();
    virtual std::int32_t Decode();
    virtual std::int32_t DecodeStored();
    virtual void MatchLengthList(bool AllSymbols, std::string& text);
    virtual void PositionBitsList(bool AllSymbols, std::string& text);
    virtual void SwapStreams();
    virtual void Clear();

    std::string ElapsedText() const;

    // Parameter setters: a value outside the documented range is ignored silently.
    void SetDicSize(std::int32_t value);     // 1024 .. 65536, multiples of 1024
    void SetMaxMatch(std::int32_t value);    // 8 .. 256
    void SetGiveUpRatio(std::int32_t value); // 0 .. 100
    void SetLazyCount(std::int32_t value);   // 0 .. 3
    void SetSearchMode(std::int32_t value);  // 0 .. 3; always calls ResetHash
    void SetHashSize(std::int32_t value);    // 8 .. 256; always calls ResetHash
    void SetPosition(std::int32_t value);    // 0 .. size of InStream
    // Encode with the optimal parse (src/compress/optimal_parse.h) instead of the greedy-lazy
    // one: the smallest coded form the format allows for DicSize and MaxMatch, readable by
    // every decoder. SearchMode and HashSize do not change its bytes; LazyCount is only
    // recorded in the header. Off by default; the window never sets it.
    void SetOptimalParse(bool value) { OptimalParse_ = value; }
    // Encode with the hash-chain parser of a compression level (src/compress/level_parse.h)
    // instead of the specified searches: 1 (fastest) .. 8, 0 (the default) for none. Its streams
    // are ordinary LZ77 streams for DicSize and MaxMatch; the search settings do not apply.
    // OptimalParse takes precedence. ApplyLevel (presets.h) gives all nine levels. The window
    // never sets it.
    void SetChainLevel(std::int32_t value); // 0 .. 8

    std::int32_t DicSize() const { return DicSize_; }
    std::int32_t MaxMatch() const { return MaxMatch_; }
    std::int32_t Position() const { return Position_; }
    std::int32_t GiveUpRatio() const { return GiveUpRatio_; }
    std::uint32_t ElapsedTime() const { return ElapsedTime_; }
    std::int32_t LazyCount() const { return LazyCount_; }
    std::int32_t SearchMode() const { return SearchMode_; }
    std::int32_t HashSize() const { return HashSize_; }
    bool OptimalParse() const { return OptimalParse_; }
    std::int32_t ChainLevel() const { return ChainLevel_; }
    // The most bytes Decode may give (common.h); negative values are ignored, Clear keeps it.
    void SetDecodeLimit(std::int64_t value) {
        if (value >= 0) DecodeLimit_ = value;
    }
    std::int64_t DecodeLimit() const { return DecodeLimit_; }

    TBitStream& InStream() { return *InStream_; }
    TBitStream& OutStream() { return *OutStream_; }
    const std::vector<TChainNode>& ChainNodes() const { return ChainNodes_; }
    const std::vector<std::int32_t>& ChainHeads() const { return ChainHeads_; }
    std::int32_t FreeNode() const { return FreeNode_; }
    const std::array<std::int32_t, 254>& MatchLengthCounts() const { return MatchLengthCounts_; }
    const std::array<std::int32_t, 16>& PositionBitsCounts() const { return PositionBitsCounts_; }

    // Progress and cancel (progress.h): reported and checked about every kProgressStep bytes
    // of input while Encode or Decode runs; null (the default) for none. Not owned.
    void SetObserver(TProgressObserver* observer) { Observer_ = observer; }
    TProgressObserver* Observer() const { return Observer_; }
    // Tokens (coder_observer.h): told of every token Encode writes, in stream order, and of the
    // stored form; null (the default) for none. Not owned. The bytes never depend on it.
    void SetTokenObserver(TLZ77Observer* observer) { TokenObserver_ = observer; }
    TLZ77Observer* TokenObserver() const { return TokenObserver_; }

    // The search routines at the current Position (exposed for the tests).
    std::int32_t LowerBound() const;
    TMatch SearchAll();
    TMatch SearchChains();
    std::int32_t InsertNode(std::int32_t p);
    void RemoveOldest(std::int32_t q);
    std::int32_t TakeFreeNode();
    void ResetHash();

protected:
    std::unique_ptr<TBitStream> InStream_;
    std::unique_ptr<TBitStream> OutStream_;
    std::int32_t DicSize_ = 65536;
    std::int32_t MaxMatch_ = 256;
    std::int32_t Position_ = 0;
    std::int32_t GiveUpRatio_ = 95;
    std::uint32_t ElapsedTime_ = 0;
    std::int32_t LazyCount_ = 1;
    std::int32_t SearchMode_ = 1;
    std::int32_t HashSize_ = 256;
    bool OptimalParse_ = false;
    std::int32_t ChainLevel_ = 0;
    std::int64_t DecodeLimit_ = kNoDecodeLimit;
    std::vector<TChainNode> ChainNodes_;
    std::vector<std::int32_t> ChainHeads_;
    std::int32_t FreeNode_ = -1;
    std::vector<std::int32_t> FreeSlots_; // the free overflow slots, FreeNode on top
    const std::uint8_t* InData_ = nullptr;
    std::int32_t InSize_ = 0; // size of InStream while Encode runs
    std::array<std::int32_t, 254> MatchLengthCounts_{};
    std::array<std::int32_t, 16> PositionBitsCounts_{};

    // Acceleration structures of the encoder (owned by match_search.cpp); they never change
    // what is written, only how fast the searches answer.
    std::unique_ptr<TMatchFinder> Finder_;
    // The search structures are as ResetHash leaves them for SearchMode x 1024 + HashSize =
    // FreshSettings_ (nothing searched or inserted since): ResetHash has nothing to do.
    bool SearchFresh_ = false;
    std::int32_t FreshSettings_ = -1;
    std::unique_ptr<TLevelParser> LevelParser_; // made on the first Encode with a chain level
    TProgressObserver* Observer_ = nullptr;
    TLZ77Observer* TokenObserver_ = nullptr;

private:
    // Encode's coded form (slide_dic_encode.cpp), compiled with and without a token observer.
    template <bool Observed> std::int32_t EncodeTokens(std::int32_t n);
    std::int32_t EncodeOptimal(std::int32_t n); // the same with OptimalParse (optimal_parse.cpp)
    std::int32_t EncodeLevel(std::int32_t n);   // the same with a ChainLevel (level_parse.cpp)
};

// The distribution reports' free routines (slide_dic_report.cpp).
void MakeDistribution(const std::int32_t* counts, std::int32_t last, std::int32_t n,
                      std::string& text, bool AllSymbols);
void MakeTableText(const std::int32_t* counts, std::int32_t last, std::int32_t n, std::string& text,
                   const std::string& title, bool AllSymbols);
// The leaves (code order, as GetNode gives them) of the Huffman code both routines build for
// counts[0 .. n-1]; empty when there is nothing to report.
std::vector<THuffmanNode> DistributionLeaves(const std::int32_t* counts, std::int32_t last,
                                             std::int32_t n, bool AllSymbols);

#pragma GCC visibility pop
} // namespace cps

// THuffman: the static canonical Huffman coder for byte streams, with code lengths limited to
// 16 bits, canonical codes sent as a symbol list plus length counts, and a stored fallback.
//
// Coded form (mode 1), every field least significant bit first:
//
//     bytes 0-3        header field  DataBytes x 4 + 1, DataBytes = TotalBits div 8
//     byte 4 bits 0-2  ExtraBits     TotalBits mod 8
//     byte 4 bits 3-7  CountWidth W  significant bits of the largest LengthCount (>= 1)
//     byte 5           SymbolCount   1..255, 0 for 256
//     next SymbolCount bytes         the symbols in code order
//     next 2 x W bytes               LengthCount[1..16], W bits each
//     the rest                       TotalBits of code data, the final byte's spare bits 0
//
// Stored form (mode 0): the field Size x 4, then the Size input bytes.
#pragma once

#include "cps/common.h"
#include "cps/progress.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

class THuffman {
public:
    THuffman();
    virtual ~THuffman();
    THuffman(const THuffman&) = delete;
    THuffman& operator=(const THuffman&) = delete;

    // Virtual operations, in slot order.
    virtual std::int32_t CountSymbols();
    virtual std::int32_t ReadFrequencies();
    virtual std::int32_t BuildTree();
    virtual std::int32_t AssignCodes();
    virtual std::int32_t WriteCoded();
    virtual void MakeListing(std::string& target);
    virtual std::int32_t CheckHeader();
    virtual std::int32_t ReadCodeTable();
    virtual std::int32_t DecodeData();
    virtual std::int32_t Encode();
    virtual std::int32_t BuildCodes();
    virtual std::int32_t EncodeStored();
    virtual std::int32_t Decode();
    virtual std::int32_t DecodeStored();
    virtual void SwapStreams();
    virtual void Clear();

    // Copies entry `position` of Nodes (0-based); ERangeError outside the table.
    void GetNode(std::int32_t position, THuffmanNode& node) const;
    std::string ElapsedText() const;

    TBitStream& InStream() { return *InStream_; }
    TBitStream& OutStream() { return *OutStream_; }
    std::int32_t NodeCount() const { return NodeCount_; }
    std::uint32_t ElapsedTime() const { return ElapsedTime_; }
    const std::string& InitialNodeList() const { return InitialNodeList_; }
    const std::string& OptimizedNodeList() const { return OptimizedNodeList_; }
    bool MakeNodeList() const { return MakeNodeList_; }
    void SetMakeNodeList(bool value); // also empties both listings
    bool AllowStore() const { return AllowStore_; }
    void SetAllowStore(bool value) { AllowStore_ = value; }
    const std::vector<THuffmanNode>& Nodes() const { return Nodes_; }
    // The most bytes Decode may give (common.h); negative values are ignored, Clear keeps it.
    void SetDecodeLimit(std::int64_t value) {
        if (value >= 0) DecodeLimit_ = value;
    }
    std::int64_t DecodeLimit() const { return DecodeLimit_; }

    // Progress and cancel (progress.h): reported and checked about every kProgressStep bytes
    // of input while Encode or Decode runs; null (the default) for none. Not owned.
    void SetObserver(TProgressObserver* observer) { Observer_ = observer; }
    TProgressObserver* Observer() const { return Observer_; }

protected:
    void SortNodes(std::int32_t first, std::int32_t last);
    void SortWorkList(std::int32_t first, std::int32_t last);
    void AssignDepths(std::int32_t index, std::int32_t depth);
    void AssignPrefixPatterns(std::int32_t index, std::int32_t depth, std::int32_t pattern);
    static std::int32_t SuffixPattern(std::uint32_t code, std::int32_t length);
    void LimitLengths();

    std::unique_ptr<TBitStream> InStream_;
    std::unique_ptr<TBitStream> OutStream_;
    std::vector<THuffmanNode> Nodes_;
    std::int32_t NodeCount_ = 0;
    bool MakeNodeList_ = false;
    std::string InitialNodeList_;
    std::string OptimizedNodeList_;
    bool AllowStore_ = true;
    std::uint32_t ElapsedTime_ = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> WorkList_; // (node Index, weight)
    std::array<std::int32_t, 17> LengthCount_{};                  // [1..16] used
    // The largest DataBytes (and decoded size) the coder accepts; the format's 30-bit field
    // fixes it at kMaxDataBytes. A test subclass lowers it to reach the limit cheaply.
    std::int64_t MaxDataBytes_ = kMaxDataBytes;
    std::int64_t DecodeLimit_ = kNoDecodeLimit;
    TProgressObserver* Observer_ = nullptr;
};

#pragma GCC visibility pop
} // namespace cps

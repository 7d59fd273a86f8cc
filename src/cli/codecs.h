// The coder registry of `cps encode` and `cps decode`.
//
// A coder is a name, a one-line summary, the option sets it reads, and its two directions.
// Each direction is either a whole-stream function (the input is read whole into a stream, the
// function fills the output stream, the tool writes it) or a streaming function that reads the
// input and writes the output itself, block by block, for inputs too large to hold twice.
//
// An option set is a group of command-line options shared by the coders that read it (the
// "huffman" set holds --no-store; an "lz77" set holds the search settings and presets). Every
// set's options appear on both commands under "<name> options"; giving an option of a set the
// chosen coder does not read is a usage error.
//
// Adding a coder: write a Register...(TCoderRegistry&) function in its own file and call it
// from RegisterCoders (codecs.cpp). Switching the default is the one constant kDefaultCoder.
#pragma once

#include "cli/cli_common.h"
#include "cps/bit_stream.h"

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class Option_group;
}

namespace cps {
class TCompress;
class THuffman;
} // namespace cps

namespace cps::cli {

// The coder `cps encode` and `cps decode` use without -c.
constexpr const char* kDefaultCoder = "compress";

enum class TDirection { Encode, Decode };

struct TOptionSet {
    std::string Name; // the help shows the group as "<Name> options"
    // Adds the set's options for the given command to the group; may add none.
    std::function<void(CLI::Option_group& group, TDirection direction)> AddOptions;
};

// Reads the whole of `in` (and may take its content: the stream is scratch) and fills `out`.
using TWholeStreamCoder = std::function<void(TBitStream& in, TBitStream& out)>;
// Reads the input to its end and writes the complete output; the tool commits it afterwards.
using TStreamingCoder = std::function<void(TInputSource& in, TOutputSink& out)>;

struct TCoder {
    std::string Name;
    std::string Summary;
    std::vector<std::string> OptionSets; // names of the option sets it reads
    TWholeStreamCoder Encode;
    TWholeStreamCoder Decode;
    // When set, used in place of the whole-stream function of that direction.
    TStreamingCoder EncodeStreaming;
    TStreamingCoder DecodeStreaming;
};

class TCoderRegistry {
public:
    // A name may be registered once; a repeated name is a programming error (std::logic_error).
    void AddOptionSet(TOptionSet set);
    void AddCoder(TCoder coder);

    const TCoder* FindCoder(const std::string& name) const;
    const std::vector<TCoder>& Coders() const { return coders_; }
    const std::vector<TOptionSet>& OptionSets() const { return optionSets_; }
    std::vector<std::string> CoderNames() const;

private:
    std::vector<TOptionSet> optionSets_;
    std::vector<TCoder> coders_;
};

// Registers every coder of the tool, in the order the help lists them.
void RegisterCoders(TCoderRegistry& registry);

// The "huffman" option set and coder.
void RegisterHuffmanCoder(TCoderRegistry& registry);
// Applies the parsed "huffman" options (--no-store) to a Huffman coder; for coders that chain it.
void ConfigureHuffman(THuffman& coder);

// Sets a block coder as the parsed options say: its threads; for encoding also its block size
// and its inner coders as every coder of the tool is set (Huffman: --no-store, no listings;
// LZ77: the "lz77" options). Framed files take every coder's settings from it.
void ConfigureCompress(TCompress& coder, TDirection direction);

// The "block" option set and the coders compress, lz77+huffman and huffman+lz77
// (codec_compress.cpp); registered after the huffman and lz77 sets they read.
void RegisterCompressCoders(TCoderRegistry& registry);

} // namespace cps::cli

// The coder registry, the list of the tool's coders, and the Huffman coder's entry.
#include "cli/codecs.h"
#include "cli/i18n.h"

#include "cli/lz77_options.h"
#include "cli/progress_line.h"
#include "cps/huffman.h"

#include <CLI/CLI.hpp>

#include <stdexcept>

namespace cps::cli {

// Keeps the coders and option sets in two lists in registration order, refusing inconsistent
// entries with std::logic_error. AddCoder checks a coder against the sets already present, so its
// option sets must be added first. For Huffman, parsing the command line writes the shared
// huffmanSettings, and the encoder reads them through ConfigureHuffman only when it runs, so
// parsing has to come before coding.
void TCoderRegistry::AddOptionSet(TOptionSet set) {
    for (const TOptionSet& s : optionSets_) {
        if (s.Name == set.Name) throw std::logic_error("option set registered twice: " + set.Name);
    }
    optionSets_.push_back(std::move(set));
}

void TCoderRegistry::AddCoder(TCoder coder) {
    if (FindCoder(coder.Name)) throw std::logic_error("coder registered twice: " + coder.Name);
    for (const std::string& set : coder.OptionSets) {
        bool known = false;
        for (const TOptionSet& s : optionSets_) known = known || s.Name == set;
        if (!known) throw std::logic_error("coder " + coder.Name + " reads unknown options " + set);
    }
    // One form per direction is enough: Encode with DecodeStreaming passes, while two encoders and
    // no decoder throw.
    if (!(coder.Encode || coder.EncodeStreaming) || !(coder.Decode || coder.DecodeStreaming)) {
        throw std::logic_error("coder " + coder.Name + " lacks a direction");
    }
    coders_.push_back(std::move(coder));
}

// The pointer leads into coders_, so a later AddCoder may reallocate the vector and leave it
// dangling; null means no such name.
const TCoder* TCoderRegistry::FindCoder(const std::string& name) const {
    for (const TCoder& c : coders_) {
        if (c.Name == name) return &c;
    }
    return nullptr;
}

std::vector<std::string> TCoderRegistry::CoderNames() const {
    std::vector<std::string> names;
    for (const TCoder& c : coders_) names.push_back(c.Name);
    return names;
}

void RegisterCoders(TCoderRegistry& registry) {
    RegisterHuffmanCoder(registry);
    RegisterLZ77Coder(registry);
    RegisterCompressCoders(registry);
    // Further coders register here, each from its own file.
}

// --- huffman ------------------------------------------------------------------------------

namespace {

struct THuffmanSettings {
    bool NoStore = false;
};

// Has static lifetime because the flag is bound to NoStore by reference and written during
// parsing, after registration has returned.
THuffmanSettings huffmanSettings;

} // namespace

void ConfigureHuffman(THuffman& coder) {
    coder.SetAllowStore(!huffmanSettings.NoStore);
}

void RegisterHuffmanCoder(TCoderRegistry& registry) {
    registry.AddOptionSet({"huffman", [](CLI::Option_group& group, TDirection direction) {
                               // The set stays empty for decoding, where the choice of a stored
                               // form does not arise.
                               if (direction != TDirection::Encode) return;
                               group.add_flag("--no-store", huffmanSettings.NoStore,
                                              Tr("Always write the Huffman coded form, even "
                                                 "when the stored form would be smaller"));
                           }});

    TCoder coder;
    coder.Name = "huffman";
    coder.Summary = TrLater("static canonical Huffman coder, codes of at most 16 bits");
    coder.OptionSets = {"huffman"};
    coder.Encode = [](TBitStream& in, TBitStream& out) {
        THuffman huffman;
        ConfigureHuffman(huffman);
        // Swapping hands over the input without a second copy; `in` is scratch, so what it holds
        // afterwards does not matter.
        huffman.InStream().SwapContents(in);
        EncodeWithProgress(huffman);
        out.SwapContents(huffman.OutStream());
    };
    coder.Decode = [](TBitStream& in, TBitStream& out) {
        THuffman huffman;
        huffman.InStream().SwapContents(in);
        DecodeWithProgress(huffman);
        out.SwapContents(huffman.OutStream());
    };
    registry.AddCoder(std::move(coder));
}

} // namespace cps::cli

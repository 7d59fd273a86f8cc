// Sections "decode-forms" and "max-vs-ratio": what the block coder's choice of forms costs in
// decoding, and the max preset against the ratio preset.
//
// "decode-forms" codes each input with the settings of cps encode (blocks of 262144 bytes,
// LZ77 that never gives up, the ratio preset) and each minimum saving of the slower forms
// (TCompress::SetMinSlowFormSaving: 0 is the combined coder's rule), then decodes it on one
// thread in memory: the size, the blocks of each form and the decode speed, side by side in
// one run. Inputs: the corpus files joined, and the files named in CPS_BENCH_DECODE_FILES
// (separated by ':'), such as a large log and a tar of system files.
//
// "max-vs-ratio" codes every corpus file with both presets through the block coder (65536 and
// 262144-byte blocks) and LZ77 alone, and reports where max would be larger: never, by the
// block coder's rule (EncodeOneBlock keeps the smaller of the two parses).
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

using namespace cps;
using namespace cps::bench;

class TCountingObserver : public TBlockObserver {
public:
    void OnBlock(const TBlockRecord& block) override { ++Counts[block.Candidates.Kept]; }
    std::map<TBlockForm, int> Counts;
};

std::vector<TCorpusFile> ExtraInputs() {
    std::vector<TCorpusFile> files;
    const char* list = std::getenv("CPS_BENCH_DECODE_FILES");
    if (list == nullptr) return files;
    std::stringstream names(list);
    std::string name;
    while (std::getline(names, name, ':')) {
        if (name.empty()) continue;
        std::ifstream in(name, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + name);
        files.push_back({name, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    return files;
}

} // namespace

CPS_BENCH_SECTION(
    BenchDecodeForms, "decode-forms", 35,
    "the block forms kept by each minimum saving of the slower forms: size and 1-thread "
    "decode speed (the joined corpus and CPS_BENCH_DECODE_FILES)") {
    std::vector<const TCorpusFile*> inputs;
    if (context.Joined() != nullptr) inputs.push_back(context.Joined());
    const std::vector<TCorpusFile> extra = ExtraInputs();
    for (const TCorpusFile& f : extra) inputs.push_back(&f);
    TTable table({"input", "min saving", "ratio %", "size vs rule", "LZ77", "LZ77+Huf", "Huffman",
                  "stored", "dec MB/s", "dec vs rule"});
    for (const TCorpusFile* file : inputs) {
        double ruleSize = 0, ruleSpeed = 0;
        for (int permille : {0, 2, 5, 10, 20, 50}) {
            TCompress c;
            c.Huffman().SetAllowStore(true);
            ApplyStartConfiguration(c.SlideDic());
            ApplyPreset(c.SlideDic(), kPresetRatio);
            c.SlideDic().SetGiveUpRatio(0);
            c.SetBlockSize(262144);
            c.SetMinSlowFormSaving(permille);
            TCountingObserver forms;
            c.SetBlockObserver(&forms);
            LoadStream(c.InStream(), file->Data);
            c.Encode();
            const Bytes encoded = StreamBytes(c.OutStream());
            TCompress d;
            d.SetThreads(1);
            LoadStream(d.InStream(), encoded);
            const double seconds = MedianSeconds(context.Repeats(), [&] { d.Decode(); });
            if (StreamBytes(d.OutStream()) != file->Data)
                context.ReportFailure("decode-forms round trip, " + file->Name);
            const double speed = MBps(file->Data.size(), seconds);
            if (permille == 0) {
                ruleSize = static_cast<double>(encoded.size());
                ruleSpeed = speed;
            }
            table.AddRow({file->Name, Fixed(permille / 10.0, 1) + " %",
                          Fixed(RatioPercent(encoded.size(), file->Data.size()), 2),
                          Fixed(encoded.size() / ruleSize, 4),
                          std::to_string(forms.Counts[TBlockForm::kLZ77]),
                          std::to_string(forms.Counts[TBlockForm::kHuffmanLZ77]),
                          std::to_string(forms.Counts[TBlockForm::kHuffman]),
                          std::to_string(forms.Counts[TBlockForm::kStored]), Fixed(speed, 1),
                          Fixed(speed / ruleSpeed, 2)});
        }
    }
    table.Print();
}

CPS_BENCH_SECTION(BenchMaxVsRatio, "max-vs-ratio", 36,
                  "preset max against preset ratio: block coder (65536 and 262144) and LZ77") {
    TTable table({"file", "coder", "ratio bytes", "max bytes", "max/ratio"});
    double worst = 0;
    for (const TCorpusFile& file : context.Files()) {
        for (int blockSize : {65536, 262144, 0}) {
            std::size_t sizes[2] = {0, 0};
            int k = 0;
            for (const TLZ77Preset* preset : {&kPresetRatio, &kPresetMax}) {
                if (blockSize == 0) {
                    TSlideDic s;
                    ApplyStartConfiguration(s);
                    ApplyPreset(s, *preset);
                    LoadStream(s.InStream(), file.Data);
                    sizes[k++] = static_cast<std::size_t>(s.Encode());
                    continue;
                }
                TCompress c;
                c.Huffman().SetAllowStore(true);
                ApplyStartConfiguration(c.SlideDic());
                ApplyPreset(c.SlideDic(), *preset);
                c.SetBlockSize(blockSize);
                LoadStream(c.InStream(), file.Data);
                sizes[k++] = static_cast<std::size_t>(c.Encode());
            }
            const double r = static_cast<double>(sizes[1]) / static_cast<double>(sizes[0]);
            worst = std::max(worst, r);
            table.AddRow({file.Name,
                          blockSize == 0 ? "lz77" : "compress " + std::to_string(blockSize),
                          std::to_string(sizes[0]), std::to_string(sizes[1]), Fixed(r, 4)});
        }
    }
    table.Print();
    context.Goal("4", "max / ratio, largest over the corpus and coders", worst, 1.0,
                 TGoalSense::AtMost);
}

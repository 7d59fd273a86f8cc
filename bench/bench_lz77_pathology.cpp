// Section "lz77-pathology": TSlideDic's encoder with every search setting on inputs made to be
// hard for match finders, generated here (nothing is stored): zeros, a 3-byte period, a
// repeated block of 1000 random bytes, random bytes, random two-letter text and repeated text
// (copies of the corpus's first text file, whose copies lie further apart than the window).
// Each input is CPS_BENCH_PATHOLOGY_MB megabytes (default 50).
//
// The settings: SearchMode 0 with LazyCount 0 to 3, and SearchModes 1 to 3 with LazyCount 0 to
// 3 and HashSize 8 or 256; DicSize 65536, MaxMatch 256 and GiveUpRatio 0, so that the search
// runs over the whole input even where coding does not pay. Each cell is the speed on the
// whole input (processor time of the encoding thread) and, in brackets, how much more a byte costs
// there than on the first fifth of it (1.0 for a search whose work grows in step with the input).
// Every stream must decode to the input. The literal reference is far too slow for inputs of this
// size; the differential tests hold the searches to it.
//
// The compression levels 1 .. 9 of cps (presets.h) run on the same inputs, with rows of their
// own and goal figures apart (L4).
//
// Goal figures: per input, the slowest setting's speed (at least 2 MB/s) and its worst growth;
// the same for the levels.
#include "bench_support.h"

#include "cps/presets.h"
#include "cps/slide_dic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <time.h>

namespace {

using namespace cps;
using namespace cps::bench;

struct TPathology {
    std::string Name;
    Bytes Data;
};

std::vector<TPathology> MakePathologies(const TBenchContext& context, std::size_t size) {
    std::uint64_t state = 20261223;
    const auto next = [&state] { // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    const auto repeat = [size](const Bytes& piece) {
        Bytes out(size);
        for (std::size_t i = 0; i < size; ++i) out[i] = piece[i % piece.size()];
        return out;
    };
    std::vector<TPathology> inputs;
    inputs.push_back({"zeros", Bytes(size, 0)});
    inputs.push_back({"period 3", repeat({'a', 'b', 'c'})});
    Bytes block(1000);
    for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(next());
    inputs.push_back({"1000-byte block", repeat(block)});
    Bytes random(size);
    for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(next());
    inputs.push_back({"random", std::move(random)});
    Bytes letters(size);
    for (std::uint8_t& b : letters) b = static_cast<std::uint8_t>('a' + (next() & 1));
    inputs.push_back({"two letters", std::move(letters)});
    const TCorpusFile* text = &context.Files().front();
    for (const TCorpusFile& f : context.Files())
        if (f.Name.size() > 4 && f.Name.compare(f.Name.size() - 4, 4, ".txt") == 0) {
            text = &f;
            break;
        }
    inputs.push_back({"text x " + text->Name, repeat(text->Data)});
    return inputs;
}

struct TSetting {
    std::int32_t Mode, Lazy, HashSize;
    std::int32_t Level = 0; // a compression level of cps (presets.h) instead of the search
    std::string Name() const {
        if (Level > 0) return "level " + std::to_string(Level);
        std::string s = "mode " + std::to_string(Mode) + " lazy " + std::to_string(Lazy);
        if (Mode > 0) s += " hash " + std::to_string(HashSize);
        return s;
    }
};

// The thread's processor time: on a shared machine the wall clock also counts the time other
// work held the processor, which would read as growth.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double EncodeSeconds(TSlideDic& coder, const std::uint8_t* data, std::size_t size) {
    coder.InStream().Clear();
    coder.InStream().Write(data, static_cast<std::int64_t>(size));
    const double start = ThreadSeconds();
    coder.Encode();
    return ThreadSeconds() - start;
}

} // namespace

CPS_BENCH_SECTION(BenchLZ77Pathology, "lz77-pathology", 25,
                  "TSlideDic encode with every search setting on generated hard inputs of "
                  "CPS_BENCH_PATHOLOGY_MB megabytes (default 50): speed and growth") {
    const char* env = std::getenv("CPS_BENCH_PATHOLOGY_MB");
    const std::size_t size =
        std::max<std::size_t>(env ? std::strtoull(env, nullptr, 10) : 50, 1) * 1000000;
    const std::vector<TPathology> inputs = MakePathologies(context, size);
    std::vector<TSetting> settings;
    // CPS_BENCH_PATHOLOGY_LEVELS=only: the compression levels alone.
    const char* levelsOnly = std::getenv("CPS_BENCH_PATHOLOGY_LEVELS");
    if (!levelsOnly || std::strcmp(levelsOnly, "only") != 0)
        for (std::int32_t mode = 0; mode < 4; ++mode)
            for (std::int32_t lazy = 0; lazy < 4; ++lazy)
                for (std::int32_t hash : {8, 256})
                    if (mode > 0 || hash == 256) settings.push_back({mode, lazy, hash});
    for (std::int32_t level = kFastestLevel; level <= kBestLevel; ++level)
        settings.push_back({0, 0, 256, level});

    std::cout << "\nLZ77 on " << size << "-byte inputs: DicSize 65536, MaxMatch 256, GiveUpRatio "
              << "0; MB/s on the whole input (cost of a byte there / on its first fifth); load "
              << "average " << Fixed(LoadAverage(), 1) << "\n";
    std::vector<std::string> header{"setting"};
    for (const TPathology& in : inputs) header.push_back(in.Name);
    TTable table(header);
    // Index 0: the specified searches, 1: the levels.
    std::vector<double> slowest[2], worstGrowth[2];
    std::vector<std::string> slowestName[2], worstName[2];
    for (int k = 0; k < 2; ++k) {
        slowest[k].assign(inputs.size(), 1e30);
        worstGrowth[k].assign(inputs.size(), 0);
        slowestName[k].resize(inputs.size());
        worstName[k].resize(inputs.size());
    }
    for (const TSetting& s : settings) {
        std::vector<std::string> row{s.Name()};
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const Bytes& data = inputs[i].Data;
            TSlideDic coder;
            coder.SetDicSize(65536);
            coder.SetMaxMatch(256);
            coder.SetGiveUpRatio(0);
            coder.SetLazyCount(s.Lazy);
            coder.SetSearchMode(s.Mode);
            coder.SetHashSize(s.HashSize);
            if (s.Level > 0) ApplyLevel(coder, s.Level);
            const double part = EncodeSeconds(coder, data.data(), data.size() / 5);
            const double whole = EncodeSeconds(coder, data.data(), data.size());
            TSlideDic decoder;
            decoder.InStream().LoadFromStream(coder.OutStream());
            decoder.Decode();
            if (static_cast<std::size_t>(decoder.OutStream().Size()) != data.size() ||
                std::memcmp(decoder.OutStream().Memory(), data.data(), data.size()) != 0)
                context.ReportFailure("lz77 " + s.Name() + " round trip on " + inputs[i].Name);
            const double speed = MBps(data.size(), whole);
            const double growth = (whole / data.size()) / (part / (data.size() / 5));
            const int k = s.Level > 0 ? 1 : 0;
            if (speed < slowest[k][i]) {
                slowest[k][i] = speed;
                slowestName[k][i] = s.Name();
            }
            if (growth > worstGrowth[k][i]) {
                worstGrowth[k][i] = growth;
                worstName[k][i] = s.Name();
            }
            row.push_back(Fixed(speed, 1) + " (" + Fixed(growth, 2) + ")");
        }
        table.AddRow(row);
    }
    table.Print();
    for (int k = 0; k < 2; ++k) {
        if (slowestName[k].front().empty()) continue; // none of these settings ran
        const std::string goal = k == 0 ? "6" : "L4";
        const std::string what = k == 0 ? "setting" : "level";
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            context.Goal(goal,
                         "lz77 " + inputs[i].Name + ", slowest " + what + " (" + slowestName[k][i] +
                             ")",
                         slowest[k][i], 2.0, TGoalSense::AtLeast, "MB/s");
            context.Goal(goal,
                         "lz77 " + inputs[i].Name + ", cost growth 1/5 -> whole (" +
                             worstName[k][i] + ")",
                         worstGrowth[k][i], 1.5, TGoalSense::AtMost);
        }
    }
}

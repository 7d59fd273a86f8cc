// cps_make_bombs: writes the decompression bombs of tests/support/bombs.h as files, to try the
// tool (and any other reader of these formats) against them by hand.
//
//     cps_make_bombs FOLDER [MEGABYTES]
//
// Each block decodes to MEGABYTES x 2^20 bytes (default, and at most, 2^30 - 1 bytes: the most
// one block stream can describe):
//
//     lz77-runs.enc     one LZ77 block of zeros (matches of 256 at distance 1)
//     four-blocks.enc   four of them back to back
//     huffman-runs.enc  one Huffman block of one symbol
//     nested.enc        one Huffman block whose content is lz77-runs.enc's block
//     bomb.cps          an archive: a sound entry, then an entry that claims 10 bytes and
//                       holds four-blocks.enc, then another sound entry
#include "support/bombs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Save(const std::string& path, const cps::testing::BombBytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok =
        f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0;
    std::printf("%s  %zu bytes%s\n", path.c_str(), bytes.size(), ok ? "" : "  NOT WRITTEN");
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    using namespace cps::testing;
    constexpr std::int64_t kMost = (std::int64_t{1} << 30) - 1;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: cps_make_bombs FOLDER [MEGABYTES]\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::int64_t size = kMost;
    if (argc == 3) {
        const long long mb = std::atoll(argv[2]);
        if (mb < 1 || mb > 1024) {
            std::fprintf(stderr, "cps_make_bombs: MEGABYTES is 1 to 1024\n");
            return 2;
        }
        size = std::min<std::int64_t>(mb << 20, kMost);
    }
    const BombBytes runs = LZ77RunsBomb(size);
    const BombBytes four = RepeatBlocks(runs, 4);
    const BombBytes one = {'o', 'n', 'e', '\n'}, two = {'t', 'w', 'o', '\n'};
    bool ok = Save(folder + "lz77-runs.enc", runs);
    ok = Save(folder + "four-blocks.enc", four) && ok;
    ok = Save(folder + "huffman-runs.enc", HuffmanRunsBomb(size)) && ok;
    ok = Save(folder + "nested.enc", NestedBomb(size)) && ok;
    ok = Save(folder + "bomb.cps", ArchiveOf({{"one.txt", 4, one, false},
                                              {"bomb.txt", 10, four},
                                              {"two.txt", 4, two, false}})) &&
         ok;
    return ok ? 0 : 1;
}

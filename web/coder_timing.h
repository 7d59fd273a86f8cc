// The speed of the window's coders, measured the same way in the browser (the WebAssembly
// module, web_window.cpp) and natively (cps_web_timing): each coder as the window configures
// it, on one file, the median of several runs. web/tests/bench.mjs sets the two side by side.
#pragma once

#include <cstdint>
#include <string>

namespace cps {

class TFrameForm;

struct TCoderTiming {
    double EncodeMs = -1; // medians of the runs
    double DecodeMs = -1;
    std::int64_t EncodedSize = -1;
};

// Times `repeats` encodings and decodings of the file at `path` with the form's coder `coder`
// (1 Huffman, 2 LZ77, 5 the block coder; others give -1s). The form must have been shown.
// Raises the coders' errors.
TCoderTiming TimeWindowCoder(TFrameForm& form, int coder, const std::string& path, int repeats);

} // namespace cps

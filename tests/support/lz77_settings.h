// The LZ77 encoder set from the parameters of the literal reference encoder, so that the two
// run with the same settings in the differential and the encoder tests.
#pragma once

#include "cps/slide_dic.h"
#include "reference/lz77_search_reference.h"

namespace cps::testing {

inline void Configure(TSlideDic& coder, const reference::TLZ77EncodeParams& p) {
    coder.SetDicSize(p.DicSize);
    coder.SetMaxMatch(p.MaxMatch);
    coder.SetGiveUpRatio(p.GiveUpRatio);
    coder.SetLazyCount(p.LazyCount);
    coder.SetSearchMode(p.SearchMode);
    coder.SetHashSize(p.HashSize);
}

} // namespace cps::testing

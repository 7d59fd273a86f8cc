// Fast, exact match finders of the LZ77 encoder (to be filled in by the encoder's author).
#pragma once

namespace cps {

class TMatchFinder {
public:
    virtual ~TMatchFinder() = default;
};

} // namespace cps

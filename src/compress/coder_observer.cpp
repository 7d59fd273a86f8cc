// The observers' vtables (coder_observer.h).
#include "cps/coder_observer.h"

namespace cps {

TLZ77Observer::~TLZ77Observer() = default;
TBlockObserver::~TBlockObserver() = default;

} // namespace cps

// The tool's input and output as the library's byte source and sink, for the drivers that read
// and write as they go (the block coder, framed files).
#pragma once

#include "cli/cli_common.h"
#include "cps/block_stream.h"

#include <algorithm>
#include <cstdint>

namespace cps::cli {

class TInputBytes : public TByteSource {
public:
    explicit TInputBytes(TInputSource& in) : in_(in) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const auto n = static_cast<std::int64_t>(std::min<std::size_t>(count, 1u << 30));
        return static_cast<std::size_t>(in_.Read(buffer, n));
    }

private:
    TInputSource& in_;
};

class TOutputBytes : public TByteSink {
public:
    explicit TOutputBytes(TOutputSink& out) : out_(out) {}
    void Write(const void* buffer, std::size_t count) override {
        out_.Write(buffer, static_cast<std::int64_t>(count));
    }

private:
    TOutputSink& out_;
};

} // namespace cps::cli

// TMemoryStream: a growable in-memory byte stream with a read/write position, loading from and
// saving to whole files. It is the base of TBitStream, the one stream type of the coders.
//
// Behaviour the coders rely on (kept exactly):
//   Read(buf, n)   Position >= 0 and n >= 0: copies min(n, Size - Position) bytes (nothing when
//                  that is <= 0), advances Position by it and returns it; otherwise returns 0.
//   Write(buf, n)  Position >= 0, n >= 0 and Position + n > 0: grows Size to Position + n when
//                  needed, copies n bytes, advances Position, returns n; otherwise returns 0.
//   SetSize(n)     resizes; a Position beyond n moves to n; added bytes are not cleared.
//   Position       may be set to any value, even past the end or negative.
//
// Sizes and positions are 64-bit here, so streams of several GiB are representable; the coders
// refuse what their formats cannot carry. Capacity grows geometrically, so writing a stream a
// few bytes at a time is amortised linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

class TMemoryStream {
public:
    TMemoryStream() = default;
    virtual ~TMemoryStream();
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    virtual std::int64_t Read(void* buffer, std::int64_t count);
    virtual std::int64_t Write(const void* buffer, std::int64_t count);

    void SetSize(std::int64_t newSize);
    void Clear();
    // Empties the stream as Clear does, but keeps its buffer when that holds no more than
    // `keep` bytes: a coder that runs block after block then neither frees nor faults in its
    // buffers again for every block.
    void ClearKeeping(std::int64_t keep);
    // Replaces the content with a regular file's bytes; a missing file, a folder, a device or a
    // FIFO raises the file-open error "ファイル %s は開けません" before anything is read.
    void LoadFromFile(const std::string& path);
    void LoadFromStream(TMemoryStream& source);
    void SaveToFile(const std::string& path) const;

    std::int64_t Position() const { return position_; }
    void SetPosition(std::int64_t position) { position_ = position; }
    std::int64_t Size() const { return size_; }
    std::uint8_t* Memory() { return data_; }
    const std::uint8_t* Memory() const { return data_; }

    // Ensures room for at least `capacity` bytes without changing Size (amortised growth, but
    // never past `ceiling` when that is larger than `capacity`: a decoder bound by a limit
    // allocates no more than the limit).
    void Reserve(std::int64_t capacity, std::int64_t ceiling = INT64_MAX);
    // Exchanges buffers, sizes and positions with another stream (no copy).
    void SwapContents(TMemoryStream& other) noexcept;

protected:
    // Grows Size to at least `newSize`, clearing the added bytes; Position is unchanged.
    void GrowZeroed(std::int64_t newSize);

private:
    void SetCapacity(std::int64_t capacity);

    std::uint8_t* data_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;
    std::int64_t position_ = 0;
};

#pragma GCC visibility pop
} // namespace cps

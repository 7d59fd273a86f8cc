// TParallelRestore: restoring an archive with the decoding of small entries spread over worker
// threads (see archive_io.h).
//
// The reader is sequential (the archive may come from a pipe) and so is the writing (the
// restore target keeps the open folders of one path). What can run at once is the decoding:
// the caller's thread reads each small entry's coded bytes into memory and queues it; workers
// decode queued entries, each with a coder of its own, checking size and CRC as the target
// would; the caller's thread takes the queue in order and writes each entry through the target,
// which runs the same checks in the same order as an entry-by-entry restore (a file that exists
// is skipped even when its data would not decode, a short entry fails as running past the end).
// An entry that is not small is streamed by the caller's thread once the queue is empty.
//
//     reader --+--> small entries, queued in order --> workers decode --+
//              +--> folders, large entries (after the queue) -----------+--> target, in order
//
// The queue holds at most kQueueBytes + threads x 1 MiB of coded and decoded bytes and
// 64 x threads entries, so memory stays bounded whatever the archive holds.
#include "cps/archive_io.h"

#include "archive/work_queue.h"
#include "cps/block_coder.h"
#include "cps/errors.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace cps {

namespace {

constexpr std::uint32_t kSmallFile = 1u << 20;
constexpr std::uint64_t kQueueBytes = 16u << 20;
constexpr std::size_t kBatchEntries = 32;
constexpr std::uint64_t kBatchBytes = 256u << 10;

// An entry's coded bytes read ahead; Short() tells that the archive ended inside them.
class TBufferedData : public TEntryData {
public:
    TBufferedData(const std::vector<std::uint8_t>& bytes, bool truncated)
        : bytes_(bytes), truncated_(truncated) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, bytes_.size() - at_);
        if (n == 0) {
            if (truncated_) short_ = true;
            return 0;
        }
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    bool Short() const override { return short_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    bool truncated_;
    bool short_ = false;
    std::size_t at_ = 0;
};

class TVectorSink : public TByteSink {
public:
    explicit TVectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
    void Write(const void* buffer, std::size_t count) override {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        out_.insert(out_.end(), p, p + count);
    }

private:
    std::vector<std::uint8_t>& out_;
};

} // namespace

struct TParallelRestore::TJob {
    TFileHeader Header;
    bool Folder = false;
    std::vector<std::uint8_t> Coded;
    bool Truncated = false;
    bool Submitted = false; // handed to the workers (in a batch)
    // Filled by a worker.
    bool Done = false;
    bool Ok = false;
    TArchiveIssue Issue = TArchiveIssue::kUnreadable;
    std::string Detail;
    std::vector<std::uint8_t> Decoded;
    std::uint64_t Bytes() const { return Coded.size() + Header.FileSize; }
};

// Workers take small entries in batches, so that waking a thread is paid once for many of them.
struct TParallelRestore::TPool : TWorkQueue<std::vector<TJob*>> {};

TParallelRestore::TParallelRestore(TArchiveReader& reader, TRestoreTarget& target, TCompress& coder,
                                   int threads)
    : reader_(reader), target_(target), coder_(coder), threads_(EffectiveThreads(threads)) {}

TParallelRestore::~TParallelRestore() = default;

void TParallelRestore::Finish(TJob& job, const TDone& done) {
    if (!job.Folder) pool_->WaitUntil([&] { return job.Done; });
    TArchiveIssue issue = TArchiveIssue::kUnreadable;
    std::string detail;
    std::int32_t result = target_.RestoreEntry(
        job.Header,
        [&](TByteSink& sink, TArchiveIssue& why, std::string& text) {
            if (!job.Ok) {
                why = job.Issue;
                text = job.Detail;
                return false;
            }
            sink.Write(job.Decoded.data(), job.Decoded.size());
            return true;
        },
        issue, detail);
    if (result == kRestoreSkipped && job.Truncated) {
        result = kRestoreFailed;
        issue = TArchiveIssue::kPastEnd;
        detail.clear();
    }
    done(job.Header, result, issue, detail);
}

void TParallelRestore::Run(const TSelect& select, const TDone& done) {
    pool_ = std::make_unique<TPool>();
    if (threads_ > 1) {
        // The workers hold the queue itself: pool_ is already empty while it is destroyed.
        // threads_ in all: the workers and this thread, which writes the entries.
        pool_->Start(threads_ - 1, [pool = pool_.get()] {
            TCompress coder;
            coder.SetThreads(1);
            for (std::vector<TJob*> batch; pool->Take(batch);) {
                for (TJob* job : batch) {
                    TBufferedData data(job->Coded, job->Truncated);
                    TVectorSink sink(job->Decoded);
                    job->Decoded.reserve(job->Header.FileSize);
                    try {
                        job->Ok = DecodeEntryData(coder, job->Header, data, sink, job->Issue,
                                                  job->Detail);
                    } catch (const std::exception& e) {
                        job->Ok = false;
                        job->Issue = TArchiveIssue::kCannotDecode;
                        job->Detail = e.what();
                    }
                    if (!job->Ok) job->Decoded.clear();
                    job->Coded = std::vector<std::uint8_t>();
                }
                pool->Finish([&] {
                    for (TJob* job : batch) job->Done = true;
                });
            }
        });
    }
    std::deque<std::unique_ptr<TJob>> pending;
    // On every way out, the workers stop (after the job in hand) before the jobs go.
    struct TStopFirst {
        std::unique_ptr<TPool>& Pool;
        ~TStopFirst() { Pool.reset(); }
    } stopFirst{pool_};
    std::uint64_t queued = 0;
    const std::uint64_t budget = kQueueBytes + static_cast<std::uint64_t>(threads_) * kSmallFile;
    const std::size_t maxAhead = 64 * static_cast<std::size_t>(threads_);
    std::vector<TJob*> batch;
    std::uint64_t batchBytes = 0;
    auto submit = [&] {
        if (batch.empty()) return;
        for (TJob* job : batch) job->Submitted = true;
        pool_->Put(std::move(batch));
        batch.clear();
        batchBytes = 0;
    };
    auto finishFirst = [&] {
        TJob& job = *pending.front();
        if (!job.Folder && !job.Submitted) submit();
        Finish(job, done);
        queued -= job.Bytes();
        pending.pop_front();
    };
    TFileHeader h;
    while (reader_.Next(h)) {
        if (select && !select(h)) continue;
        const bool small = h.FileSize <= kSmallFile && h.DataSize() <= 2 * kSmallFile;
        if (threads_ > 1 && (h.IsFolder() || small)) {
            auto job = std::make_unique<TJob>();
            job->Header = h;
            job->Folder = h.IsFolder();
            if (!job->Folder) {
                job->Coded.resize(h.DataSize());
                job->Coded.resize(reader_.Data().ReadFully(job->Coded.data(), job->Coded.size()));
                job->Truncated = !reader_.SkipData();
            }
            queued += job->Bytes();
            TJob* raw = job.get();
            pending.push_back(std::move(job));
            if (!raw->Folder) {
                batch.push_back(raw);
                batchBytes += raw->Coded.size();
                if (batch.size() >= kBatchEntries || batchBytes >= kBatchBytes) submit();
            }
            while (!pending.empty() && (queued > budget || pending.size() > maxAhead))
                finishFirst();
            continue;
        }
        while (!pending.empty()) finishFirst();
        TArchiveIssue issue = TArchiveIssue::kUnreadable;
        std::string detail;
        std::int32_t r = target_.RestoreEntry(h, coder_, reader_.Data(), issue, detail);
        if (r != kRestoreFailed && !h.IsFolder() && !reader_.SkipData()) {
            r = kRestoreFailed;
            issue = TArchiveIssue::kPastEnd;
            detail.clear();
        }
        done(h, r, issue, detail);
    }
    while (!pending.empty()) finishFirst();
}

} // namespace cps

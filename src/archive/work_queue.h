// TWorkQueue: a few worker threads taking jobs from one queue, for the archiver's parallel
// build and restore. The caller puts jobs in archive order and waits for each one's result in
// that order; a worker marks a job finished under the queue's lock, so the caller sees
// everything the worker wrote into it. Destroying the queue (or Stop) lets every worker finish
// the job in hand and joins them; jobs still queued are never started.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cps {

template <typename TItem> class TWorkQueue {
public:
    TWorkQueue() = default;
    ~TWorkQueue() { Stop(); }
    TWorkQueue(const TWorkQueue&) = delete;
    TWorkQueue& operator=(const TWorkQueue&) = delete;

    // Starts `threads` workers, each running `body`: a loop over Take until it gives false.
    void Start(int threads, const std::function<void()>& body) {
        for (int t = 0; t < threads; ++t) threads_.emplace_back(body);
    }
    void Put(TItem item) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.push_back(std::move(item));
        }
        work_.notify_one();
    }
    // For a worker: waits for the next job; false once the queue is stopped.
    bool Take(TItem& item) {
        std::unique_lock<std::mutex> lock(lock_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return false;
        item = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }
    // For the caller, to code a job itself while it waits: the next job if one is queued.
    bool TryTake(TItem& item) {
        std::lock_guard<std::mutex> guard(lock_);
        if (stop_ || queue_.empty()) return false;
        item = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }
    // For the caller: whether `done` (evaluated under the lock) holds now.
    template <typename TDonePredicate> bool Holds(TDonePredicate&& done) {
        std::lock_guard<std::mutex> guard(lock_);
        return done();
    }
    // For a worker (or the caller, for a job it took): runs `mark` (which records that a job is
    // finished) under the lock and wakes the caller.
    template <typename TMark> void Finish(TMark&& mark) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            mark();
        }
        finished_.notify_all();
    }
    // For the caller: waits until `done` (evaluated under the lock) holds.
    template <typename TDonePredicate> void WaitUntil(TDonePredicate&& done) {
        std::unique_lock<std::mutex> lock(lock_);
        finished_.wait(lock, done);
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    std::mutex lock_;
    std::condition_variable work_, finished_;
    std::deque<TItem> queue_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

} // namespace cps

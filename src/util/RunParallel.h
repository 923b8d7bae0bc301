#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

/// The threads a long step over many items is shared by: the cores, up to four.
inline unsigned WorkerThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

/// Calls work(i, w) for every i below count on `workers` threads, w the thread's
/// number; each thread takes the next `chunk` items, and every item writes only its
/// own result. The first error of any thread is thrown here once all have stopped.
template <typename TWork>
void RunParallel(std::size_t count, std::size_t workers, std::size_t chunk, const TWork& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr error;
    std::mutex errorLock;
    const auto run = [&](std::size_t w) {
        try {
            for (std::size_t begin = next.fetch_add(chunk); begin < count;
                 begin = next.fetch_add(chunk))
                for (std::size_t i = begin; i < std::min(count, begin + chunk); ++i)
                    work(i, w);
        } catch (...) {
            next = count; // the others stop at their next chunk
            const std::lock_guard<std::mutex> hold(errorLock);
            if (!error)
                error = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    try {
        for (std::size_t w = 1; w < workers; ++w)
            pool.emplace_back(run, w);
    } catch (const std::system_error&) {
        // No thread to be had: the threads running, and this one, take what is left.
    }
    run(0);
    for (std::thread& thread : pool)
        thread.join();
    if (error)
        std::rethrow_exception(error);
}

#pragma once

#include <chrono>
#include <future>
#include <system_error>

#ifdef __GLIBC__
#include <malloc.h>
#endif

/// Gives the memory freed so far back to the system. Work done on a second thread
/// allocates from that thread's own arena, and what it frees there stays with the
/// process: the window's thread, allocating elsewhere, never takes it up again.
inline void ReleaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

/// Turns off malloc's fast lists. A search makes and frees millions of small blocks;
/// kept aside in those lists, freed blocks are merged in bulk whenever a large one
/// comes or goes, by a walk over a heap far larger than the caches. Merged as each is
/// freed, a block touches only its neighbours, and its memory is soon taken up again.
inline void MergeFreedBlocksAsTheyGo() {
#ifdef __GLIBC__
    mallopt(M_MXFAST, 0);
#endif
}

/// Makes every thread allocate from the one heap. The window loads its library and
/// sorts on threads of their own, then searches and shows the results on its own
/// thread; with an arena a thread, what one thread frees is never taken up by another,
/// and the window would hold the library's memory twice over.
inline void OneHeapForEveryThread() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

/// Runs `work` on a second thread while this one calls `pump` every `intervalMs`
/// until the work is done, so that a long step which cannot pump by itself (a sort
/// of a million records, loading the library) leaves the window painting and its
/// buttons answering. Returns what the work returns; an exception of the work comes
/// out here. Work done within the first interval sees no pump at all. What the
/// pumped handlers touch, the work must not touch.
template <class TWork, class TPump>
auto WorkWhilePumping(TWork& work, TPump&& pump, int intervalMs) {
    std::future<decltype(work())> done;
    try {
        done = std::async(std::launch::async, [&work] { return work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the work is done here, unpumped, as before.
        return work();
    }
    // Should a pump throw, the future's end still waits for the work.
    while (done.wait_for(std::chrono::milliseconds(intervalMs)) != std::future_status::ready)
        pump();
    return done.get();
}

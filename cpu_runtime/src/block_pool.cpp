// A pool of hardware_concurrency() threads shared by every launch: each
// launch posts a job whose blocks are claimed in contiguous slabs by the pool
// threads and by the launching thread.
#include "block_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

__thread uint3 threadIdx;
__thread uint3 blockIdx;
__thread dim3 blockDim;
__thread dim3 gridDim;

namespace cpu_runtime {
namespace {

constexpr uint64_t inline_thread_limit = 4096;

struct Job {
    dim3 grid;
    dim3 block;
    const std::function<void()>* run_block;
    uint64_t block_count;
    uint64_t blocks_per_claim;
    std::atomic<uint64_t> next_block{0};
    // Blocks finished, counted under `mutex` so that the launcher's wait is a
    // real happens-before edge after every block's writes.
    std::mutex mutex;
    std::condition_variable finished;
    uint64_t blocks_done = 0;
};

struct Pool {
    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::shared_ptr<Job>> jobs;  // jobs that may still have unclaimed blocks
    std::vector<std::thread> threads;
};

// Claims and runs blocks of `job` until none is left.
void run_blocks(Job& job)
{
    gridDim = job.grid;
    blockDim = job.block;
    const uint64_t gy = job.grid.y, gz = job.grid.z;
    uint64_t ran = 0;
    for (;;) {
        const uint64_t first = job.next_block.fetch_add(job.blocks_per_claim, std::memory_order_relaxed);
        if (first >= job.block_count)
            break;
        const uint64_t end = std::min(job.block_count, first + job.blocks_per_claim);
        // Blocks in x-slowest order: the update kernels map blockIdx.x to the
        // x planes, so that a slab is a run of neighbouring planes that the
        // worker walks along y and z, the axes of their rows.
        for (uint64_t b = first; b < end; ++b) {
            blockIdx = uint3{static_cast<unsigned>(b / (gy * gz)), static_cast<unsigned>((b / gz) % gy),
                             static_cast<unsigned>(b % gz)};
            (*job.run_block)();
        }
        ran += end - first;
    }
    if (ran == 0)
        return;
    std::lock_guard<std::mutex> lock(job.mutex);
    job.blocks_done += ran;
    if (job.blocks_done == job.block_count)
        job.finished.notify_all();
}

void retire_job(Pool& pool, const std::shared_ptr<Job>& job)
{
    std::lock_guard<std::mutex> lock(pool.mutex);
    const auto it = std::find(pool.jobs.begin(), pool.jobs.end(), job);
    if (it != pool.jobs.end())
        pool.jobs.erase(it);
}

void serve(Pool& pool)
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            pool.work.wait(lock, [&] { return !pool.jobs.empty(); });
            job = pool.jobs.front();
        }
        run_blocks(*job);
        retire_job(pool, job);
    }
}

// Never destroyed: its threads run for the life of the process.
Pool& pool()
{
    static Pool* const instance = [] {
        Pool* p = new Pool;
        const unsigned count = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            p->threads.emplace_back(serve, std::ref(*p));
        return p;
    }();
    return *instance;
}

}  // namespace

void run_grid(dim3 grid, dim3 block, const std::function<void()>& run_block)
{
    const uint64_t block_count = uint64_t{grid.x} * grid.y * grid.z;
    const uint64_t thread_count = block_count * block.x * block.y * block.z;
    auto job = std::make_shared<Job>();
    job->grid = grid;
    job->block = block;
    job->run_block = &run_block;
    job->block_count = block_count;
    job->blocks_per_claim = 1;
    // Waking the pool costs more than a few thousand trivial threads: such a
    // grid runs on the launching thread alone.
    if (block_count > 1 && thread_count > inline_thread_limit) {
        Pool& p = pool();
        // Claims of several blocks keep the shared counter off the critical
        // path of large grids while leaving every thread many claims to share.
        job->blocks_per_claim = std::max<uint64_t>(1, block_count / (16 * (p.threads.size() + 1)));
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            p.jobs.push_back(job);
        }
        const uint64_t helpers = std::min<uint64_t>(block_count - 1, p.threads.size());
        for (uint64_t i = 0; i < helpers; ++i)
            p.work.notify_one();
        run_blocks(*job);
        retire_job(p, job);
    } else {
        run_blocks(*job);
    }
    std::unique_lock<std::mutex> lock(job->mutex);
    job->finished.wait(lock, [&] { return job->blocks_done == job->block_count; });
}

}  // namespace cpu_runtime

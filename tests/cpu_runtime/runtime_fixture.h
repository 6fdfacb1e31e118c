// Fixture of the CPU runtime tests: every test starts from a fresh runtime
// configured through the environment variables it names, and small kernels
// that the tests share.
#pragma once

#include <cpu_runtime_testing.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>
#include <cpu_kernel_launch.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

// Sets exactly the given CPU_RUNTIME_* variables (the others unset) and
// resets the runtime so that it reads them.
inline void configure_runtime(const std::map<std::string, std::string>& values)
{
    for (const char* name : {"CPU_RUNTIME_DEVICES", "CPU_RUNTIME_NO_PEER", "CPU_RUNTIME_SYNC", "CPU_RUNTIME_REPORT",
                             "CPU_RUNTIME_FAIL", "CPU_RUNTIME_TRACE", "CPU_RUNTIME_KERNELS"})
        unsetenv(name);
    for (const auto& [name, value] : values)
        setenv(name.c_str(), value.c_str(), 1);
    cpu_runtime_reset();
}

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { configure_runtime({}); }
    void TearDown() override { configure_runtime({}); }
};

// Long enough never to expire on a loaded machine when the awaited event
// does happen; it only bounds a failing test.
constexpr std::chrono::seconds wait_limit{20};

// data[i] = data[i] * 2 + step, i in [0, count): the order of two launches
// changes the result.
__global__ inline void double_and_add(float* data, int count, float step)
{
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < count)
        data[i] = data[i] * 2.0f + step;
}

// *flag = 1 (seen by wait_for_flag on another stream or thread).
__global__ inline void raise_flag(std::atomic<int>* flag)
{
    flag->store(1);
}

// *seen = 1 once *flag becomes 1, 0 when wait_limit runs out first.
__global__ inline void wait_for_flag(std::atomic<int>* flag, int* seen)
{
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    while (flag->load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    *seen = flag->load();
}

// Sleeps, then stores 1: work that is still running when the host goes on.
__global__ inline void sleep_then_mark(std::atomic<int>* mark, int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    mark->store(1);
}

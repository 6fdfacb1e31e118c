// Device arrays, a test stream and bitwise float comparisons for the kernel
// tests on the CPU runtime.
#pragma once

#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

struct cuda_free_deleter {
    void operator()(void* pointer) const { cudaFree(pointer); }
};

// A device allocation of exactly the host vector's size, so that AddressSanitizer
// sees any access beyond it.
template <class T>
using device_array = std::unique_ptr<T, cuda_free_deleter>;

template <class T>
device_array<T> upload(const std::vector<T>& host)
{
    T* device = nullptr;
    EXPECT_EQ(cudaMalloc(&device, host.size() * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(device, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
    return device_array<T>(device);
}

template <class T>
std::vector<T> download(const device_array<T>& device, size_t count)
{
    std::vector<T> host(count);
    EXPECT_EQ(cudaMemcpy(host.data(), device.get(), count * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
}

template <class T>
void overwrite(const device_array<T>& device, const std::vector<T>& host)
{
    EXPECT_EQ(cudaMemcpy(device.get(), host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
}

inline uint32_t float_bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float float_from_bits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Equal bit patterns element by element (NaN payloads and the sign of zero
// included); reports the first mismatch and how many there are.
inline testing::AssertionResult same_bits(const std::vector<float>& expected, const std::vector<float>& actual)
{
    if (expected.size() != actual.size())
        return testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
    size_t mismatches = 0;
    size_t first = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        if (float_bits(expected[i]) != float_bits(actual[i]) && mismatches++ == 0)
            first = i;
    if (mismatches == 0)
        return testing::AssertionSuccess();
    std::ostringstream message;
    message << mismatches << " of " << expected.size() << " elements differ; first at " << first << ": expected "
            << expected[first] << " (0x" << std::hex << float_bits(expected[first]) << "), got " << std::dec
            << actual[first] << " (0x" << std::hex << float_bits(actual[first]) << ")";
    return testing::AssertionFailure() << message.str();
}

// Blocks of `block` threads enough for `count` items; at least one block,
// since the runtime refuses an empty grid.
inline unsigned int blocks_for(int count, int block)
{
    const int blocks = (count + block - 1) / block;
    return static_cast<unsigned int>(blocks < 1 ? 1 : blocks);
}

// A non-blocking stream per test, as the drivers create theirs.
class KernelTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
        ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
    }
    void TearDown() override { EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess); }
    void synchronize() { ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess); }

    cudaStream_t stream = nullptr;
};

template <class Param>
class KernelParamTest : public KernelTest, public testing::WithParamInterface<Param> {};

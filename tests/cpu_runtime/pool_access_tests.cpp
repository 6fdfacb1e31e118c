// Default memory pools: the argument checks of cudaDeviceGetDefaultMemPool
// and cudaMemPoolSetAccess, the access each pool records for every device,
// and injected failures of both.
#include "runtime_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using PoolAccessTest = RuntimeTest;

cudaMemAccessDesc access_of(int device, cudaMemAccessFlags flags = cudaMemAccessFlagsProtReadWrite,
                            cudaMemLocationType type = cudaMemLocationTypeDevice)
{
    cudaMemAccessDesc desc = {};
    desc.location.type = type;
    desc.location.id = device;
    desc.flags = flags;
    return desc;
}

cudaMemPool_t pool_of(int device)
{
    cudaMemPool_t pool = nullptr;
    EXPECT_EQ(cudaDeviceGetDefaultMemPool(&pool, device), cudaSuccess) << device;
    return pool;
}

// The access of every device to every pool, [pool's device][device], of the
// first `devices` devices.
std::vector<std::vector<int>> access_table(int devices)
{
    std::vector<std::vector<int>> table(devices, std::vector<int>(devices));
    for (int pool = 0; pool < devices; ++pool)
        for (int device = 0; device < devices; ++device)
            table[pool][device] = cpu_runtime_pool_access(pool, device);
    return table;
}

// Only the own device, read-write.
std::vector<std::vector<int>> untouched_table(int devices)
{
    std::vector<std::vector<int>> table(devices, std::vector<int>(devices, cudaMemAccessFlagsProtNone));
    for (int device = 0; device < devices; ++device)
        table[device][device] = cudaMemAccessFlagsProtReadWrite;
    return table;
}

// Every refused call returns its code, leaves it as the last error and
// grants nothing; a list with one bad descriptor grants none of the good ones.
TEST_F(PoolAccessTest, ArgumentChecks)
{
    configure_runtime({{"CPU_RUNTIME_DEVICES", "3"}, {"CPU_RUNTIME_NO_PEER", "1:0"}});
    const cudaMemPool_t pool0 = pool_of(0);
    static cudaMemPool_t untouched = nullptr;
    static char host[16];
    struct Case {
        const char* what;
        std::function<cudaError_t()> call;
        cudaError_t code;
    };
    const auto set = [](cudaMemPool_t pool, std::vector<cudaMemAccessDesc> list) {
        return [pool, list] { return cudaMemPoolSetAccess(pool, list.data(), list.size()); };
    };
    const std::vector<Case> cases = {
        {"no pool pointer", [] { return cudaDeviceGetDefaultMemPool(nullptr, 0); }, cudaErrorInvalidValue},
        {"device -1", [] { return cudaDeviceGetDefaultMemPool(&untouched, -1); }, cudaErrorInvalidDevice},
        {"device 3", [] { return cudaDeviceGetDefaultMemPool(&untouched, 3); }, cudaErrorInvalidDevice},
        {"null pool", set(nullptr, {access_of(2)}), cudaErrorInvalidValue},
        {"unknown pool", set(reinterpret_cast<cudaMemPool_t>(host), {access_of(2)}), cudaErrorInvalidValue},
        {"null list", [pool0] { return cudaMemPoolSetAccess(pool0, nullptr, 1); }, cudaErrorInvalidValue},
        {"count 0",
         [pool0] {
             const cudaMemAccessDesc to2 = access_of(2);
             return cudaMemPoolSetAccess(pool0, &to2, 0);
         },
         cudaErrorInvalidValue},
        {"invalid location", set(pool0, {access_of(2, cudaMemAccessFlagsProtReadWrite, cudaMemLocationTypeInvalid)}),
         cudaErrorInvalidValue},
        {"host location", set(pool0, {access_of(2, cudaMemAccessFlagsProtReadWrite, cudaMemLocationTypeHost)}),
         cudaErrorInvalidValue},
        // Write-only is no access that CUDA knows.
        {"flags 2", set(pool0, {access_of(2, static_cast<cudaMemAccessFlags>(2))}), cudaErrorInvalidValue},
        {"location id -1", set(pool0, {access_of(-1)}), cudaErrorInvalidDevice},
        {"location id 3", set(pool0, {access_of(3)}), cudaErrorInvalidDevice},
        {"own device read only", set(pool0, {access_of(0, cudaMemAccessFlagsProtRead)}), cudaErrorInvalidValue},
        {"own device none", set(pool0, {access_of(0, cudaMemAccessFlagsProtNone)}), cudaErrorInvalidValue},
        {"a device that cannot access", set(pool0, {access_of(1)}), cudaErrorInvalidDevice},
        {"a good descriptor, then a bad one", set(pool0, {access_of(2), access_of(1)}), cudaErrorInvalidDevice},
        {"a bad descriptor, then a good one",
         set(pool0, {access_of(2, static_cast<cudaMemAccessFlags>(2)), access_of(2)}), cudaErrorInvalidValue},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.what;
        EXPECT_EQ(cudaGetLastError(), c.code) << c.what;
        EXPECT_EQ(untouched, nullptr) << c.what;
        EXPECT_EQ(access_table(3), untouched_table(3)) << c.what;
    }
    // The own device already has read-write access: granting it is allowed
    // and changes nothing.
    const cudaMemAccessDesc own = access_of(0);
    EXPECT_EQ(cudaMemPoolSetAccess(pool0, &own, 1), cudaSuccess);
    EXPECT_EQ(access_table(3), untouched_table(3));

    // A pool of a device that a reset took away is no longer known.
    const cudaMemPool_t pool2 = pool_of(2);
    configure_runtime({{"CPU_RUNTIME_DEVICES", "2"}});
    const cudaMemAccessDesc to0 = access_of(0);
    EXPECT_EQ(cudaMemPoolSetAccess(pool2, &to0, 1), cudaErrorInvalidValue);
}

// Each device's pool keeps its own handle and records, per device, the
// access last granted; a reset forgets every grant.
TEST_F(PoolAccessTest, GrantsAreRecordedPerPoolAndDevice)
{
    configure_runtime({{"CPU_RUNTIME_DEVICES", "3"}});
    const cudaMemPool_t pools[3] = {pool_of(0), pool_of(1), pool_of(2)};
    EXPECT_NE(pools[0], pools[1]);
    EXPECT_NE(pools[1], pools[2]);
    EXPECT_NE(pools[0], pools[2]);
    EXPECT_EQ(pool_of(1), pools[1]);
    // The pool belongs to the device named, not to the current one.
    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    EXPECT_EQ(pool_of(1), pools[1]);

    // Device 0 to device 1's pool, then devices 0 and 2 to device 2's...
    const cudaMemAccessDesc to0 = access_of(0);
    ASSERT_EQ(cudaMemPoolSetAccess(pools[1], &to0, 1), cudaSuccess);
    const cudaMemAccessDesc to0_and_1[2] = {access_of(0, cudaMemAccessFlagsProtRead), access_of(1)};
    ASSERT_EQ(cudaMemPoolSetAccess(pools[2], to0_and_1, 2), cudaSuccess);
    std::vector<std::vector<int>> expected = untouched_table(3);
    expected[1][0] = cudaMemAccessFlagsProtReadWrite;
    expected[2][0] = cudaMemAccessFlagsProtRead;
    expected[2][1] = cudaMemAccessFlagsProtReadWrite;
    EXPECT_EQ(access_table(3), expected);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);

    // ... a later grant replaces an earlier one, and a grant of no access
    // takes it away.
    const cudaMemAccessDesc upgrade = access_of(0);
    ASSERT_EQ(cudaMemPoolSetAccess(pools[2], &upgrade, 1), cudaSuccess);
    const cudaMemAccessDesc revoke = access_of(0, cudaMemAccessFlagsProtNone);
    ASSERT_EQ(cudaMemPoolSetAccess(pools[1], &revoke, 1), cudaSuccess);
    expected[2][0] = cudaMemAccessFlagsProtReadWrite;
    expected[1][0] = cudaMemAccessFlagsProtNone;
    EXPECT_EQ(access_table(3), expected);

    // Peer access is a grant of its own and changes no pool's.
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    ASSERT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaSuccess);
    EXPECT_EQ(cpu_runtime_pool_access(1, 0), cudaMemAccessFlagsProtNone);

    cpu_runtime_reset();
    EXPECT_EQ(access_table(3), untouched_table(3));
    EXPECT_EQ(pool_of(2), pools[2]);
}

// The n-th call fails with the fitting or given code before any check and
// grants nothing; the calls before and after it work.
TEST_F(PoolAccessTest, InjectedFailuresGrantNothing)
{
    configure_runtime({{"CPU_RUNTIME_DEVICES", "3"},
                       {"CPU_RUNTIME_FAIL", "cudaMemPoolSetAccess:2,cudaMemPoolSetAccess:3:999,"
                                            "cudaDeviceGetDefaultMemPool:2"}});
    cudaMemPool_t pool = nullptr;
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&pool, 1), cudaSuccess);
    cudaMemPool_t refused = nullptr;
    EXPECT_EQ(cudaDeviceGetDefaultMemPool(&refused, 2), cudaErrorInvalidDevice);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);

    const cudaMemAccessDesc to0 = access_of(0), to2 = access_of(2);
    ASSERT_EQ(cudaMemPoolSetAccess(pool, &to0, 1), cudaSuccess);
    EXPECT_EQ(cudaMemPoolSetAccess(pool, &to2, 1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cpu_runtime_pool_access(1, 2), cudaMemAccessFlagsProtNone);
    EXPECT_EQ(cudaMemPoolSetAccess(pool, &to2, 1), static_cast<cudaError_t>(999));
    EXPECT_EQ(cpu_runtime_pool_access(1, 2), cudaMemAccessFlagsProtNone);
    ASSERT_EQ(cudaMemPoolSetAccess(pool, &to2, 1), cudaSuccess);
    EXPECT_EQ(cpu_runtime_pool_access(1, 0), cudaMemAccessFlagsProtReadWrite);
    EXPECT_EQ(cpu_runtime_pool_access(1, 2), cudaMemAccessFlagsProtReadWrite);
}

}  // namespace

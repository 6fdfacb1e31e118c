// Each program's device arrays, read from the CPU runtime's call trace and
// held against the program's documented tables: on every GPU, the arrays it
// allocates on its body_stream and their sizes, in order; the fields it
// zeroes; the host arrays it uploads (by the hash of the bytes: the map's
// own planes of the GPU domain, or the whole table), in order; the arrays
// passed to fd_u and fd_p; the time advance of every field over four
// streams; and the release of every array, in order. An array of no values
// is never allocated, zeroed or uploaded, and its release is a null pointer.
// On three GPUs: the grant of pool access that goes with every enabled peer
// access.
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"
#include "runtime_trace.h"

namespace {

// What one device array holds, which gives its size.
enum class Kind {
    field,             // two time levels of the GPU domain
    map,               // one level, float32
    set_index,         // one level, int32 (dcmap)
    coefficient_sets,  // 18 * ndmap
    signals,           // ncoords * nTic
    source_rows,       // ncoords rows
    zero_rows          // ncoordszero rows
};

struct DeviceArray {
    std::string name;  // its file is name + ".dat" for those uploaded
    Kind kind;
};

// One program's tables.
struct Layout {
    std::vector<DeviceArray> allocation;  // stream-ordered, in order
    std::vector<std::string> uploads;
    std::vector<std::string> fd_u, fd_p;  // the pointer arguments, in order
    std::vector<std::string> time_advance[4];  // on body_stream, halo_stream, halo_stream_2, halo_stream_3
    std::vector<std::string> releases;
};

using Names = std::vector<std::string>;

Names joined(std::initializer_list<Names> parts)
{
    Names all;
    for (const Names& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<DeviceArray> of_kind(const Names& names, Kind kind)
{
    std::vector<DeviceArray> arrays;
    for (const std::string& name : names)
        arrays.push_back({name, kind});
    return arrays;
}

std::vector<DeviceArray> joined(std::initializer_list<std::vector<DeviceArray>> parts)
{
    std::vector<DeviceArray> all;
    for (const std::vector<DeviceArray>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// apml and bpml of each listed direction for one mechanism: apmlu1, bpmlu1, ...
Names relaxation_maps(const std::string& directions, char mechanism)
{
    Names names;
    for (char d : directions)
        for (const char* map : {"apml", "bpml"})
            names.push_back(std::string(map) + d + mechanism);
    return names;
}

const std::vector<DeviceArray> tables = {{"dmap", Kind::coefficient_sets},
                                         {"dcmap", Kind::set_index},
                                         {"icmat", Kind::signals},
                                         {"icc", Kind::source_rows}};
const Names table_uploads = {"dmap", "icmat", "icc"};
const Names output_arrays = {"out_coords", "out_values", "out_index"};

Layout exponential_layout(int dimension)
{
    const Names fields = dimension == 2 ? Names{"p", "ux", "uy"} : Names{"p", "ux", "uy", "uz"};
    Layout l;
    l.allocation = joined({of_kind(fields, Kind::field), of_kind({"rho", "K", "beta", "a_exp"}, Kind::map), tables});
    l.uploads = joined({dimension == 2 ? Names{"rho", "K", "beta", "dcmap", "a_exp"}
                                       : Names{"rho", "K", "beta", "a_exp", "dcmap"},
                        table_uploads});
    l.fd_u = joined({{"rho", "K", "dmap", "dcmap", "a_exp"}, fields});
    l.fd_p = joined({{"K", "beta", "dmap", "dcmap", "a_exp"}, fields});
    l.time_advance[0] = fields;
    l.releases = joined({fields, {"rho", "K", "beta", "dmap", "dcmap", "a_exp", "icmat", "icc"}, output_arrays});
    return l;
}

// The two-relaxation programs: the gradient directions are x, y (and z),
// the divergence terms u, w (u, v, w); the maps name them, but in the
// low-memory programs the x maps serve every gradient direction and the u
// maps every divergence term.
Layout relaxation_layout(int dimension, bool shared)
{
    const Names fields = dimension == 2 ? Names{"p", "ux", "uy"} : Names{"p", "ux", "uy", "uz"};
    const std::string axes = dimension == 2 ? "xy" : "xyz", terms = dimension == 2 ? "uw" : "uvw";
    const std::string map_axes = shared ? "x" : axes, map_terms = shared ? "u" : terms;
    Names kappas;
    for (char d : map_axes + map_terms)
        kappas.push_back(std::string("kappa") + d);
    // In file order: the mechanism-1 maps of the divergence, then of the
    // gradient directions, then mechanism 2 likewise.
    const Names file_maps = joined({kappas, relaxation_maps(map_terms + map_axes, '1'),
                                    relaxation_maps(map_terms + map_axes, '2')});
    // Auxiliary fields in argument order: gradient (mechanism 1 of every
    // direction, then 2), then divergence.
    Names aux_arguments, aux_allocation;
    for (const std::string& directions : {axes, terms})
        for (char mechanism : {'1', '2'})
            for (char d : directions)
                aux_arguments.push_back(std::string("aux_") + d + mechanism);
    for (const std::string& directions : {terms, axes})
        for (char d : directions)
            for (char mechanism : {'1', '2'})
                aux_allocation.push_back(std::string("aux_") + d + mechanism);
    auto kernel_maps = [&](const std::string& kappa_directions, const std::string& directions) {
        Names names;
        for (char d : kappa_directions)
            names.push_back(std::string("kappa") + d);
        const Names first = relaxation_maps(directions, '1'), second = relaxation_maps(directions, '2');
        return joined({names, first, second});
    };
    const Names u_maps = kernel_maps(map_axes, map_axes), p_maps = kernel_maps(map_terms, map_terms);
    const size_t half = aux_arguments.size() / 2;
    const Names gradient_aux(aux_arguments.begin(), aux_arguments.begin() + half);
    const Names divergence_aux(aux_arguments.begin() + half, aux_arguments.end());

    Layout l;
    l.allocation = joined({of_kind(fields, Kind::field), of_kind(file_maps, Kind::map),
                           of_kind(aux_allocation, Kind::field), of_kind({"rho", "K", "beta"}, Kind::map), tables});
    if (shared)
        l.allocation.push_back({"icczero", Kind::zero_rows});
    l.uploads = joined({{"rho", "K", "beta", "dcmap"}, file_maps, table_uploads});
    if (shared)
        l.uploads.push_back("icczero");
    l.fd_u = joined({{"rho", "K", "dmap", "dcmap"}, u_maps, fields, gradient_aux});
    l.fd_p = joined({{"K", "beta", "dmap", "dcmap"}, p_maps, fields, divergence_aux});
    l.time_advance[0] = fields;
    const size_t per_stream = (aux_arguments.size() + 2) / 3;
    for (size_t a = 0; a < aux_arguments.size(); ++a)
        l.time_advance[1 + a / per_stream].push_back(aux_arguments[a]);
    l.releases = joined({fields, aux_arguments, u_maps, p_maps, {"rho", "K", "beta", "dmap", "dcmap", "icmat", "icc"}});
    if (shared)
        l.releases.push_back("icczero");
    l.releases = joined({l.releases, output_arrays});
    return l;
}

Layout layout_of(const Program& program)
{
    if (program.attenuation == Attenuation::exponential)
        return exponential_layout(program.dimension);
    return relaxation_layout(program.dimension, program.attenuation == Attenuation::two_relaxation_shared);
}

// ---- The run ----

const int gpus = 2;

// Full: sources, output points on every GPU and, where the program has
// them, a zero point. Empty tables: no sources, no zero points, and output
// points on GPU 0 only (its output range is [0, 20)), so that every table
// array and GPU 1's output arrays have no values.
struct TracedCase {
    bool empty_tables;
};

void PrintTo(const TracedCase& t, std::ostream* os) { *os << (t.empty_tables ? "empty tables" : "full"); }

Case traced_case(const Program& program, const TracedCase& t, int nX = 40)
{
    Case c = varied_case(program, program.dimension == 2 ? Grid{nX, 20, 1} : Grid{nX, 18, 19}, 2);
    if (t.empty_tables) {
        for (int x : {10, 14})
            add_receiver(c, {x, 9, 9});
        return c;
    }
    add_source(c, {12, 9, 9}, gaussian_pulse(c.nTic, 1.0f, 1.0f, 1.0e3f));
    add_source(c, {27, 10, 9}, gaussian_pulse(c.nTic, 1.0f, 1.0f, -5.0e2f));
    for (int x : {10, 14, 25, 30})
        add_receiver(c, {x, 9, 9});
    if (has_zero_points(program))
        add_zero_point(c, {20, 11, 10});
    return c;
}

// The GPU domain and the output range of every GPU, from its decomposition lines.
struct Domain {
    int start, local_nx;
    int output_start, output_end;
};

std::vector<Domain> domains_of(const std::string& out)
{
    std::vector<Domain> domains;
    for (int i = 0; i < gpus; ++i) {
        const std::string head = "\nGPU " + std::to_string(i) + ": global range [";
        const std::string output_head = "\nOutput " + head.substr(1);
        Domain d{-1, -1, -1, -1};
        const size_t at = out.find(head);
        if (at != std::string::npos)
            sscanf(out.c_str() + at + head.size(), "%d, %*d), gpu_domain_local_nx = %d", &d.start, &d.local_nx);
        const size_t output_at = out.find(output_head);
        if (output_at != std::string::npos)
            sscanf(out.c_str() + output_at + output_head.size(), "%d, %d)", &d.output_start, &d.output_end);
        domains.push_back(d);
    }
    return domains;
}

using SetupOrderParam = OnProgram<TracedCase>;

class SetupOrder : public ::testing::TestWithParam<SetupOrderParam> {
protected:
    void SetUp() override
    {
        program_ = GetParam().program;
        c_ = traced_case(*program_, GetParam().row);
        layout_ = layout_of(*program_);
        RunDirectory trace_dir;
        const std::string trace = trace_dir.file("trace.txt");
        const CaseRun run = run_case(c_, {devices(gpus), "CPU_RUNTIME_TRACE=" + trace});
        ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
        records_ = read_runtime_trace(trace);
        domains_ = domains_of(run.result.out);
        for (const Domain& d : domains_) {
            ASSERT_GT(d.local_nx, 0) << run.result.out;
            ASSERT_LT(d.output_start, d.output_end) << run.result.out;
        }
        for (int gpu = 0; gpu < gpus; ++gpu)
            for (const DeviceArray& a : layout_.allocation)
                if (bytes_of(a, gpu) > 0)
                    allocated_[gpu].push_back(a);
    }

    int plane() const { return c_.nY * (program_->dimension == 3 ? c_.nZ : 1); }
    int points(int gpu) const { return domains_[gpu].local_nx * plane(); }
    int columns() const { return program_->dimension; }

    // The output points in GPU gpu's output range (every one of the cases
    // lies inside the grid).
    int output_points(int gpu) const
    {
        int count = 0;
        const std::vector<int32_t>& rows = c_.ints.at("outc.dat");
        for (size_t r = 0; r < rows.size(); r += columns())
            count += rows[r] >= domains_[gpu].output_start && rows[r] < domains_[gpu].output_end;
        return count;
    }

    // Whether array `name` has no values on GPU gpu, so is never allocated.
    bool empty_on(const std::string& name, int gpu) const
    {
        for (const std::string& output : output_arrays)
            if (name == output)
                return output_points(gpu) == 0;
        for (const DeviceArray& a : layout_.allocation)
            if (a.name == name)
                return bytes_of(a, gpu) == 0;
        ADD_FAILURE() << "no array " << name;
        return false;
    }

    long long bytes_of(const DeviceArray& a, int gpu) const
    {
        switch (a.kind) {
        case Kind::field: return 8LL * points(gpu);
        case Kind::map:
        case Kind::set_index: return 4LL * points(gpu);
        case Kind::coefficient_sets: return 72LL * c_.ndmap;
        case Kind::signals: return 4LL * ncoords(c_) * c_.nTic;
        case Kind::source_rows: return 4LL * columns() * ncoords(c_);
        case Kind::zero_rows: return 4LL * columns() * ncoordszero(c_);
        }
        return -1;
    }

    // The hash of what GPU gpu must receive for array `name`: its GPU
    // domain's planes of a grid map, or the whole table.
    std::string expected_hash(const std::string& name, int gpu) const
    {
        const std::string file = name + ".dat";
        const bool grid = name != "dmap" && name != "icmat" && name != "icc" && name != "icczero";
        const size_t first = grid ? static_cast<size_t>(domains_[gpu].start) * plane() : 0;
        if (c_.ints.count(file)) {
            const std::vector<int32_t>& v = c_.ints.at(file);
            const size_t count = grid ? static_cast<size_t>(points(gpu)) : v.size();
            return trace_hash(v.data() + first, count * 4);
        }
        const std::vector<float>& v = c_.floats.at(file);
        const size_t count = grid ? static_cast<size_t>(points(gpu))
                                  : name == "icmat" ? static_cast<size_t>(ncoords(c_)) * c_.nTic : v.size();
        return trace_hash(v.data() + first, count * 4);
    }

    // The records of `call` made with GPU gpu current.
    std::vector<TraceRecord> on_gpu(const std::string& call, int gpu) const
    {
        std::vector<TraceRecord> kept;
        for (const TraceRecord& r : records_of(records_, {call}))
            if (r.current == gpu)
                kept.push_back(r);
        return kept;
    }

    // Allocation name (m<N>) -> device array name, for GPU gpu: its
    // stream-ordered arrays in the documented order, then its three output
    // arrays, out_values, out_coords and out_index, as it allocates them;
    // arrays of no values have no allocation.
    std::map<std::string, std::string> names_on(int gpu) const
    {
        std::map<std::string, std::string> names;
        const std::vector<TraceRecord> pool = on_gpu("cudaMallocAsync", gpu);
        for (size_t k = 0; k < pool.size() && k < allocated_[gpu].size(); ++k)
            names[pool[k].field("ptr")] = allocated_[gpu][k].name;
        const std::vector<TraceRecord> plain = on_gpu("cudaMalloc", gpu);
        const char* outputs[] = {"out_values", "out_coords", "out_index"};
        for (size_t k = 0; k < plain.size() && k < 3; ++k)
            names[plain[k].field("ptr")] = outputs[k];
        names["null"] = "null";
        return names;
    }

    static std::string name_of(const std::map<std::string, std::string>& names, const std::string& pointer)
    {
        const auto found = names.find(pointer);
        return found == names.end() ? "(" + pointer + ")" : found->second;
    }

    const Program* program_ = nullptr;
    Case c_;
    Layout layout_;
    std::vector<DeviceArray> allocated_[gpus];  // the arrays of the allocation table with values, in order
    std::vector<TraceRecord> records_;
    std::vector<Domain> domains_;
};

TEST_P(SetupOrder, AllocationsInOrderOnBodyStreamWithTheirSizes)
{
    for (int gpu = 0; gpu < gpus; ++gpu) {
        const std::vector<TraceRecord> pool = on_gpu("cudaMallocAsync", gpu);
        ASSERT_EQ(pool.size(), allocated_[gpu].size()) << "GPU " << gpu;
        for (size_t k = 0; k < pool.size(); ++k) {
            EXPECT_EQ(std::stoll(pool[k].field("size")), bytes_of(allocated_[gpu][k], gpu))
                << "GPU " << gpu << " allocation " << k << " (" << allocated_[gpu][k].name << ")";
            EXPECT_EQ(pool[k].field("stream"), "s" + std::to_string(gpu) + ".0") << pool[k].line;
        }
        // The output arrays, as the output points of the GPU's range need them.
        const std::vector<TraceRecord> plain = on_gpu("cudaMalloc", gpu);
        const long long records = output_points(gpu);
        std::vector<long long> output_bytes;
        if (records > 0)
            output_bytes = {4 * records, 4 * (columns() + 1) * records, 4 * records};
        ASSERT_EQ(plain.size(), output_bytes.size()) << "GPU " << gpu;
        for (size_t k = 0; k < plain.size(); ++k)
            EXPECT_EQ(std::stoll(plain[k].field("size")), output_bytes[k]) << plain[k].line;
    }
}

TEST_P(SetupOrder, EveryFieldZeroedInAllocationOrder)
{
    for (int gpu = 0; gpu < gpus; ++gpu) {
        const std::map<std::string, std::string> names = names_on(gpu);
        Names expected, zeroed;
        for (const DeviceArray& a : layout_.allocation)
            if (a.kind == Kind::field)
                expected.push_back(a.name);
        for (const TraceRecord& r : on_gpu("cudaMemsetAsync", gpu)) {
            zeroed.push_back(name_of(names, r.field("ptr")));
            EXPECT_EQ(r.field("value"), "0");
            EXPECT_EQ(std::stoll(r.field("count")), 8LL * points(gpu)) << r.line;
        }
        EXPECT_EQ(zeroed, expected) << "GPU " << gpu;
    }
}

// The hash tells the uploaded bytes apart: every map of the varied medium
// has values of its own, and each GPU gets its own planes.
TEST_P(SetupOrder, UploadsInOrderCarryTheRightHostArrays)
{
    for (int gpu = 0; gpu < gpus; ++gpu) {
        const std::map<std::string, std::string> names = names_on(gpu);
        Names uploaded;
        std::vector<std::string> hashes;
        for (const TraceRecord& r : on_gpu("cudaMemcpyAsync", gpu))
            if (r.field("kind") == "HostToDevice") {
                uploaded.push_back(name_of(names, r.field("dst")));
                hashes.push_back(r.field("hash"));
            }
        Names expected;
        for (const std::string& name : layout_.uploads)
            if (!empty_on(name, gpu))
                expected.push_back(name);
        ASSERT_EQ(uploaded, expected) << "GPU " << gpu;
        for (size_t k = 0; k < uploaded.size(); ++k)
            EXPECT_EQ(hashes[k], expected_hash(uploaded[k], gpu)) << "GPU " << gpu << " upload of " << uploaded[k];
    }
}

TEST_P(SetupOrder, UpdateKernelsGetTheArraysOfTheirArgumentLists)
{
    for (int gpu = 0; gpu < gpus; ++gpu) {
        const std::map<std::string, std::string> names = names_on(gpu);
        for (const auto& [kernel, expected] : {std::pair{"fd_u", layout_.fd_u}, std::pair{"fd_p", layout_.fd_p}}) {
            int launches = 0;
            for (const TraceRecord& r : on_gpu("cudaLaunchKernel", gpu)) {
                if (r.field("kernel") != kernel)
                    continue;
                ++launches;
                const std::vector<std::string> args = r.arguments();
                ASSERT_GE(args.size(), expected.size()) << r.line;
                Names passed;
                for (size_t a = 0; a < expected.size(); ++a)
                    passed.push_back(name_of(names, args[a]));
                EXPECT_EQ(passed, expected) << r.line;
            }
            EXPECT_GT(launches, 0) << kernel << " on GPU " << gpu;
        }
    }
}

// The first step's time advance of GPU gpu: each field's level 1 over its
// level 0, on the stream its table gives, in order.
TEST_P(SetupOrder, TimeAdvanceOfEveryFieldOnItsStream)
{
    size_t count = 0;
    for (const Names& on_stream : layout_.time_advance)
        count += on_stream.size();
    for (int gpu = 0; gpu < gpus; ++gpu) {
        const std::map<std::string, std::string> names = names_on(gpu);
        Names advanced[4];
        size_t seen = 0;
        for (const TraceRecord& r : on_gpu("cudaLaunchKernel", gpu)) {
            if (r.field("kernel") != "proceed_time")
                continue;
            if (seen++ == count)
                break;
            const std::vector<std::string> args = r.arguments();
            ASSERT_EQ(args.size(), 3u) << r.line;
            const std::string stream = r.field("stream");
            const int s = stream.back() - '0';
            ASSERT_TRUE(stream.rfind("s" + std::to_string(gpu) + ".", 0) == 0 && s >= 0 && s < 4) << r.line;
            advanced[s].push_back(name_of(names, args[0]));
            EXPECT_EQ(args[1], args[0] + "+" + std::to_string(4LL * points(gpu))) << r.line;
            EXPECT_EQ(args[2], std::to_string(points(gpu))) << r.line;
        }
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(advanced[s], layout_.time_advance[s]) << "GPU " << gpu << ", stream " << s;
    }
}

TEST_P(SetupOrder, EveryArrayReleasedOnceInOrder)
{
    for (int gpu = 0; gpu < gpus; ++gpu) {
        const std::map<std::string, std::string> names = names_on(gpu);
        Names released, expected;
        for (const TraceRecord& r : on_gpu("cudaFree", gpu)) {
            released.push_back(name_of(names, r.field("ptr")));
            EXPECT_EQ(r.result, 0) << r.line;
        }
        for (const std::string& name : layout_.releases)
            expected.push_back(empty_on(name, gpu) ? "null" : name);
        EXPECT_EQ(released, expected) << "GPU " << gpu;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SetupOrder,
                         ::testing::ValuesIn(on_programs(programs_under_test(),
                                                         std::vector<TracedCase>{{false}, {true}})));

// ---- Peer access and pool access on three GPUs ----

// The fields come from the default pools, which peer access does not cover:
// each pair (i, j) whose peer access is enabled must also grant GPU i
// read-write access to GPU j's pool, right after the enable and before the
// first halo copy; a pair that cannot be reached gets neither.
using PoolAccess = ::testing::TestWithParam<OnProgram<PeerCase>>;

std::string enable_event(int gpu, int peer)
{
    return "GPU " + std::to_string(gpu) + " enables peer access to GPU " + std::to_string(peer);
}

std::string grant_event(int pool_device, const std::string& access)
{
    return "pool of GPU " + std::to_string(pool_device) + " grants " + access;
}

TEST_P(PoolAccess, EveryEnabledPairIsGrantedThePeersPoolBeforeTheFirstHaloCopy)
{
    const Program& program = *GetParam().program;
    const PeerCase pc = GetParam().row;
    const PeerSetup peers = peer_setup(program, 3, pc.from, pc.to);
    Names expected;
    for (const auto& [gpu, peer] : peers.enabled) {
        expected.push_back(enable_event(gpu, peer));
        expected.push_back(grant_event(peer, "device:" + std::to_string(gpu) + ":3"));
    }

    RunDirectory trace_dir;
    const std::string trace = trace_dir.file("trace.txt");
    const CaseRun run =
        run_case(traced_case(program, TracedCase{false}, 100), {devices(3), no_peer_entry(pc), "CPU_RUNTIME_TRACE=" + trace});
    ASSERT_EQ(run.result.exit_status, peers.stopped ? 1 : 0) << run.result.err;

    std::map<std::string, int> pool_devices;  // the pools the run asked for, by their trace names
    Names events;
    bool copied = false;
    for (const TraceRecord& r : read_runtime_trace(trace)) {
        std::string event;
        if (r.call == "cudaMemcpyPeerAsync")
            copied = true;
        else if (r.call == "cudaDeviceGetDefaultMemPool" && r.result == 0)
            pool_devices[r.field("mem_pool")] = std::stoi(r.field("device"));
        else if (r.call == "cudaDeviceEnablePeerAccess")
            event = enable_event(r.current, std::stoi(r.field("peer_device")));
        else if (r.call == "cudaMemPoolSetAccess") {
            const auto pool = pool_devices.find(r.field("mem_pool"));
            event = grant_event(pool == pool_devices.end() ? -1 : pool->second, r.field("desc_list"));
        }
        if (event.empty())
            continue;
        if (r.result != 0)
            event += ", refused with " + std::to_string(r.result);
        if (copied)
            event += ", after a halo copy";
        events.push_back(event);
    }
    EXPECT_EQ(events, expected);
    EXPECT_EQ(copied, !peers.stopped);
}

INSTANTIATE_TEST_SUITE_P(PeerCases, PoolAccess,
                         ::testing::ValuesIn(on_programs(programs_under_test(), three_gpu_peer_cases())));

}  // namespace

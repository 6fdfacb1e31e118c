#!/bin/sh
# Builds the CPU preset, writes the bundled 2D example into a run directory,
# runs tavorin_2d_exponential_attenuation_gpu there and summarises genout.dat.
# Usage: examples/run_example.sh [run directory]   (default: build/example-2d)
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
run_dir=${1:-"$source_dir/build/example-2d"}
# TAVORIN_BUILD_DIR: build there instead of the cpu preset's build/cpu.
if [ -n "$TAVORIN_BUILD_DIR" ]; then
    build_dir=$TAVORIN_BUILD_DIR
    cmake -S "$source_dir" -B "$build_dir" -DTAVORIN_BACKEND=cpu -DCMAKE_BUILD_TYPE=Release >/dev/null
else
    build_dir="$source_dir/build/cpu"
    (cd "$source_dir" && cmake --preset cpu >/dev/null)
fi
cmake --build "$build_dir" --target tavorin_2d_exponential_attenuation_gpu make_example_2d summarize_genout \
    -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

mkdir -p "$run_dir"
cd "$run_dir"
rm -f genout.dat
"$build_dir/bin/make_example_2d"
"$build_dir/bin/tavorin_2d_exponential_attenuation_gpu" >run.log
echo "Console output: $run_dir/run.log"
echo "genout.dat:     $run_dir/genout.dat"
receivers=$(od -An -t d4 ncoordsout.dat | tr -d ' ')
steps_per_frame=$(od -An -t d4 modT.dat | tr -d ' ')
"$build_dir/bin/summarize_genout" genout.dat "$receivers" "$steps_per_frame"

#!/usr/bin/env bash
# Register and local-memory use of the CUDA build's kernels, from the report
# that ptxas prints for each compile with -Xptxas -v.
#
#   kernel_resources.sh check COMPILE_COMMAND...
#       Compiler launcher: runs one nvcc compile, passes its output on, keeps
#       the ptxas report next to the object as <object>.resources, and fails
#       the compile (removing the object) when a kernel or device function
#       has a stack frame or spills registers. The update kernels are meant
#       to keep every value in registers; local memory is far slower.
#   kernel_resources.sh table BUILD_DIR
#       One line per compiled function of the build: registers, stack frame,
#       spill stores and spill loads in bytes, architecture, name, object.
set -uo pipefail

# Reads ptxas reports and prints "registers stack stores loads arch name" per
# function; a device function that is not an entry has no register line (-).
summarize() {
    awk '
        function flush() {
            if (name != "")
                print (registers == "" ? "-" : registers), stack, stores, loads, (arch == "" ? "-" : arch), name
            name = ""; registers = ""
        }
        /Compiling entry function/ {
            arch = $NF; gsub(/\047/, "", arch)
        }
        /Function properties for/ { flush(); name = $NF }
        /bytes stack frame/ { stack = $1; stores = $5; loads = $9 }
        /Used [0-9]+ registers/ {
            for (i = 1; i < NF; ++i)
                if ($i == "Used") registers = $(i + 1)
        }
        END { flush() }
    ' "$@"
}

demangle() {
    if command -v c++filt >/dev/null 2>&1; then c++filt; else cat; fi
}

case "${1:-}" in
check)
    shift
    object=""
    source=""
    arguments=("$@")
    for ((i = 0; i + 1 < ${#arguments[@]}; ++i)); do
        [[ "${arguments[i]}" == "-o" ]] && object="${arguments[i + 1]}"
        [[ "${arguments[i]}" == "-c" ]] && source="${arguments[i + 1]}"
    done
    output="$(mktemp)"
    "$@" >"$output" 2>&1
    status=$?
    cat "$output" >&2
    if ((status == 0)) && [[ -n "$object" ]]; then
        cp "$output" "$object.resources"
        failures="$(summarize "$output" | awk '$2 > 0 || $3 > 0 || $4 > 0')"
        if [[ -n "$failures" ]]; then
            while read -r registers stack stores loads arch name; do
                printf 'error: %s (%s) of %s, %s: %s bytes stack frame, %s bytes spill stores, %s bytes spill loads;' \
                    "$(demangle <<<"$name" | sed 's/(.*//')" "$name" "${source:-$object}" "$arch" "$stack" "$stores" \
                    "$loads" >&2
                printf ' kernels must keep their values in registers\n' >&2
            done <<<"$failures"
            rm -f "$object" "$object.resources"
            status=1
        fi
    fi
    rm -f "$output"
    exit "$status"
    ;;
table)
    build_dir="${2:?usage: kernel_resources.sh table BUILD_DIR}"
    mapfile -t reports < <(find "$build_dir" -name '*.resources' | sort)
    if ((${#reports[@]} == 0)); then
        echo "no ptxas reports under $build_dir: configure the CUDA build with TAVORIN_CHECK_KERNEL_RESOURCES=ON" >&2
        exit 1
    fi
    printf '%-9s %-6s %-12s %-11s %-6s %s\n' registers stack spill_stores spill_loads arch "function (object)"
    for report in "${reports[@]}"; do
        object="${report%.resources}"
        summarize "$report" | while read -r registers stack stores loads arch name; do
            printf '%-9s %-6s %-12s %-11s %-6s %s (%s)\n' "$registers" "$stack" "$stores" "$loads" "$arch" \
                "$(demangle <<<"$name" | sed 's/(.*//')" "${object#"$build_dir"/}"
        done
    done
    ;;
*)
    echo "usage: kernel_resources.sh check COMPILE_COMMAND... | kernel_resources.sh table BUILD_DIR" >&2
    exit 2
    ;;
esac

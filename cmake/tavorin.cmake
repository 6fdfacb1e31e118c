# Build settings shared by every target: the back end, floating point that
# gives the same float32 bits on the CPU and on the GPU, and the helpers the
# folders use to declare their targets.

set(TAVORIN_PROGRAMS
  tavorin_2d_exponential_attenuation_gpu
  tavorin_3d_exp_attenuation_multi_gpu
  tavorin_2_relax_multi_gpu_optimized
  tavorin_3d_2_relax_multi_gpu
  tavorin_2d_2_relax_multi_gpu_low_mem
  tavorin_3d_2_relax_multi_gpu_low_mem)

find_package(Threads REQUIRED)

add_library(gpu_runtime INTERFACE)
if(TAVORIN_BACKEND STREQUAL "cpu")
  # No contraction of a * b + c into one rounding, no fast math: only the
  # explicit fmaf calls of the kernels are fused, as on the device.
  add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)
elseif(TAVORIN_BACKEND STREQUAL "cuda")
  if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES OR CMAKE_CUDA_ARCHITECTURES STREQUAL "")
    message(FATAL_ERROR "Set CMAKE_CUDA_ARCHITECTURES to the one target architecture, e.g. 80")
  endif()
  list(LENGTH CMAKE_CUDA_ARCHITECTURES tavorin_arch_count)
  if(NOT tavorin_arch_count EQUAL 1)
    message(FATAL_ERROR "A build holds the device code of exactly one architecture")
  endif()
  set(CMAKE_CUDA_STANDARD 17)
  set(CMAKE_CUDA_STANDARD_REQUIRED ON)
  set(CMAKE_CUDA_RUNTIME_LIBRARY Static)
  enable_language(CUDA)
  find_package(CUDAToolkit REQUIRED)
  # Correctly rounded division, reciprocal and square root, subnormals kept,
  # and no contraction of a separate multiply and add (-fmad=false).
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:CUDA>:--default-stream=per-thread;-fmad=false;-prec-div=true;-prec-sqrt=true;-ftz=false>"
    "$<$<COMPILE_LANGUAGE:CXX>:-ffp-contract=off>")
  # Host code compiled by the C++ compiler uses the per-thread default stream too.
  add_compile_definitions(CUDA_API_PER_THREAD_DEFAULT_STREAM=1)
  # The kernels keep every value in registers. With the check on, each CUDA
  # compile prints the ptxas report of its kernels (registers, stack frame,
  # spills), keeps it next to the object, and fails when a kernel or device
  # function has a stack frame or spills, naming it.
  option(TAVORIN_CHECK_KERNEL_RESOURCES "Fail a CUDA compile whose kernels spill or use a stack frame" ON)
  if(TAVORIN_CHECK_KERNEL_RESOURCES)
    add_compile_options("$<$<COMPILE_LANGUAGE:CUDA>:--ptxas-options=-v>")
    set(CMAKE_CUDA_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/kernel_resources.sh check ${CMAKE_CUDA_COMPILER_LAUNCHER})
  endif()
  target_link_libraries(gpu_runtime INTERFACE CUDA::cudart_static)
else()
  message(FATAL_ERROR "TAVORIN_BACKEND must be cpu or cuda")
endif()
target_link_libraries(gpu_runtime INTERFACE Threads::Threads)

# Sources are written once in CUDA C++ (.cu); the CPU build compiles them as
# C++ against the CPU runtime's header.
function(tavorin_cuda_sources)
  if(TAVORIN_BACKEND STREQUAL "cpu")
    foreach(source IN LISTS ARGN)
      if(source MATCHES "\\.cu$")
        set_source_files_properties(${source} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES LANGUAGE CXX)
        # GCC's constant propagation across calls would first clone the
        # kernels' coefficient-set lambdas (called with the constant stride
        # and term count of the fixed stencil path), and a clone is no longer
        # inlined into the block functions: the stencil would stay a call,
        # compiled without the AVX2+FMA target, each fmaf a call into libm.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
          set_property(SOURCE ${source} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} APPEND PROPERTY COMPILE_OPTIONS -fno-ipa-cp)
        endif()
      endif()
    endforeach()
  endif()
endfunction()

# __FILE__ names a source file of this folder by its bare name, so that the
# error reports read "tavorin_2d_exponential_attenuation_gpu.cu:123".
function(tavorin_bare_file_names target)
  if(TAVORIN_BACKEND STREQUAL "cuda")
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CUDA>:-Xcompiler=-fmacro-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}/=>"
      "$<$<COMPILE_LANGUAGE:CXX>:-fmacro-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}/=>")
  else()
    target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}/=")
  endif()
endfunction()

# The CPU runtime's call trace names each kernel by its symbol, which an
# executable keeps only when it exports its symbols (-rdynamic).
function(tavorin_export_kernel_names target)
  if(TAVORIN_BACKEND STREQUAL "cpu")
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  endif()
endfunction()

function(tavorin_add_library name)
  tavorin_cuda_sources(${ARGN})
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC gpu_runtime)
  tavorin_bare_file_names(${name})
endfunction()

# tavorin_add_program(name SOURCES ... LIBS ...)
function(tavorin_add_program name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  tavorin_cuda_sources(${arg_SOURCES})
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} gpu_runtime)
  tavorin_bare_file_names(${name})
  tavorin_export_kernel_names(${name})
endfunction()

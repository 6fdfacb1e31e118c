// One runtime call inside a driver step that several programs share: checked
// through __check_cuda in the exponential-attenuation programs, its result
// ignored in the two-relaxation programs.
#pragma once

#include "check_cuda.h"

// checked != 0: the call goes through CHECK_CUDA (a failure ends the process,
// naming the step's file and function); checked == 0: the result is dropped.
#define CUDA_CALL(checked, call) ((checked) ? (void)CHECK_CUDA(call) : (void)(call))

// One runtime call inside a driver step that several programs share: checked
// through __check_cuda in the exponential-attenuation programs, its result
// ignored in the two-relaxation programs.
#pragma once

#include "check_cuda.h"

// checked != 0: the call goes through __check_cuda (a failure ends the
// process, naming the call's file and line and `function`); checked == 0: the
// result is dropped.
#define CUDA_CALL_IN(checked, function, call) \
    ((checked) ? (void)__check_cuda((call), __FILE__, __LINE__, (function)) : (void)(call))

// As CUDA_CALL_IN, naming the enclosing function.
#define CUDA_CALL(checked, call) CUDA_CALL_IN(checked, __func__, call)

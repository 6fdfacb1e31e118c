// The number of GPUs a run uses.
#pragma once

// Queries the runtime's device count (checked), keeps the first MAX_GPUS and
// prints "Number of GPUs: %d\n" with the count used, which it returns. A
// count below 1 is returned as it is, for check_run_limits to refuse.
int count_gpus(const char* file, int line, const char* function);

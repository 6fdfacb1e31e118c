// Test-only hooks of the CPU runtime; the programs never call these.
#pragma once

// Waits for all queued work, then frees every stream and allocation, forgets
// peer enables, fault counters and every thread's last error and current
// device, and reads CPU_RUNTIME_DEVICES, _NO_PEER, _SYNC, _REPORT and _FAIL
// again, so that one test process can try several configurations (setenv,
// then cpu_runtime_reset). No other thread may use the runtime meanwhile.
void cpu_runtime_reset(void);

// SPDX-License-Identifier: MIT
// What the processor the program runs on offers beyond the x86-64 baseline,
// asked on first use rather than at start, since each question to the
// processor is slow in a virtual machine and most runs never ask.
#pragma once

// Whether AVX2 instructions run here: the processor has them and the system
// saves the wide registers they use. False on other processors.
bool processor_has_avx2();

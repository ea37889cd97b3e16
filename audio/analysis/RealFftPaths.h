// The copies of real_fft built for different instruction sets. real_fft picks
// one at run time; tests reach each copy here so that the one this processor
// would not pick stays checked too.
#pragma once

namespace real_fft_paths {

// Baseline x86-64 (SSE2) or plain C++ elsewhere; runs on every processor.
void Portable(int n, int direction, float* a, int* ip, float* w);

}  // namespace real_fft_paths

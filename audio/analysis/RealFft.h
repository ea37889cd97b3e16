// In-place single-precision real FFT with caller-owned work and table arrays.
//
// Data layout of the half spectrum (forward output, backward input), for
// R[k] = sum x[j]·cos(2πjk/n) and I[k] = sum x[j]·sin(2πjk/n) (plus sign on
// the sine sum):
//   a[0] = R[0], a[1] = R[n/2], a[2k] = R[k], a[2k+1] = I[k] for 0 < k < n/2.
//
// The caller owns three arrays and keeps them between calls:
//   a  — n floats, transformed in place;
//   ip — work array of at least RealFftWorkSize(nmax) ints; ip[0] = nw and
//        ip[1] = nc count the table entries built so far. Set ip[0] = 0
//        before the first call with a fresh pair so the tables get built.
//   w  — table array of at least RealFftTableSize(nmax) floats: the twiddle
//        table in w[0..nw-1], the cosine table in w[nw..nw+nc-1].
// Tables are built for the longest n seen so far and serve every shorter n;
// calls sharing one (ip, w) pair must not overlap. Nothing is allocated.
#pragma once
#include <cstddef>

// n: a power of two, at least 2 (any other n leaves every array untouched).
// direction >= 0 forward (unscaled);
// direction < 0 backward, which yields n/2 times the forward input (the
// caller multiplies by 2/n).
void real_fft(int n, int direction, float* a, int* ip, float* w);

// Minimum sizes of the work and table arrays for transforms up to n values.
std::size_t RealFftWorkSize(int n);
std::size_t RealFftTableSize(int n);

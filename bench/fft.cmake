# The FFT benchmark compares real_fft with FFTW (single precision) and
# KissFFT; only this benchmark links them.
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
target_link_libraries(bench_fft PRIVATE PkgConfig::FFTW3F PkgConfig::KISSFFT)

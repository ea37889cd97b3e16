// Memory for the arrays real_fft works on, aligned to a cache line: the
// transform's vector loads run measurably slower (most at the longest
// lengths) on an array that only has malloc's 16-byte alignment.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

inline constexpr std::size_t kFftAlignment = 64;

template <typename T>
struct FftAlignedAllocator {
    using value_type = T;
    FftAlignedAllocator() = default;
    template <typename U>
    FftAlignedAllocator(const FftAlignedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kFftAlignment}));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t{kFftAlignment}); }
    template <typename U>
    bool operator==(const FftAlignedAllocator<U>&) const noexcept
    {
        return true;
    }
};

// A std::vector whose data() is aligned for real_fft.
template <typename T>
using FftVector = std::vector<T, FftAlignedAllocator<T>>;

// An array of `count` uninitialised values, aligned for real_fft; null when
// the memory cannot be had.
struct FftArrayDelete {
    void operator()(void* p) const noexcept { ::operator delete[](p, std::align_val_t{kFftAlignment}); }
};
template <typename T>
using FftArray = std::unique_ptr<T[], FftArrayDelete>;

template <typename T>
FftArray<T> TryAllocFftArray(std::size_t count)
{
    return FftArray<T>(
        static_cast<T*>(::operator new[](count * sizeof(T), std::align_val_t{kFftAlignment}, std::nothrow)));
}

// Entry point of the effect pad. Until the pad's windows exist this reports
// what the build holds and how to exercise it.
#include <cstdio>

int main(int, char**)
{
    std::printf("KELVARO ZR5 effect pad\n"
                "The audio engine, device link and window kit are built as libraries;\n"
                "run the test suite with: ctest --test-dir build --output-on-failure\n");
    return 0;
}

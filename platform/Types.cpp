/*
 * Scales an int by a ratio. The product is formed in 64 bits, so it cannot overflow before the
 * division.
 */
#include "platform/Types.h"

#include <limits>

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    std::int64_t product = static_cast<std::int64_t>(a) * b;
    bool negative = (product < 0) != (c < 0);
    std::uint64_t num = product < 0 ? static_cast<std::uint64_t>(-product) : static_cast<std::uint64_t>(product);
    std::uint64_t den =
        c < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(c)) : static_cast<std::uint64_t>(c);
    // Adding half the divisor rounds the magnitude half up. For 7 * 1 / 2, q = (7 + 1) / 2 = 4,
    // and for -7 * 1 / 2 the result is -4.
    std::uint64_t q = (num + den / 2) / den;
    // A negative result may have one more unit of magnitude, so INT_MIN fits.
    if (q > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + (negative ? 1u : 0u))
        return -1;
    return negative ? static_cast<int>(-static_cast<std::int64_t>(q)) : static_cast<int>(q);
}

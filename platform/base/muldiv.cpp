#include "platform/base/muldiv.h"

#include <climits>

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(nNumber) * nNumerator;
    const bool negative = (product < 0) != (nDenominator < 0);
    // |product| <= 2^62 and |divisor| <= 2^31, so the magnitudes fit in unsigned 64 bits.
    const uint64_t magnitude =
        product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    const uint64_t divisor =
        nDenominator < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(nDenominator)) : nDenominator;
    uint64_t quotient = magnitude / divisor;
    if ((magnitude % divisor) * 2 >= divisor)
        ++quotient;
    // Windows refuses INT_MIN as a result as well as anything beyond it.
    if (quotient > static_cast<uint64_t>(INT_MAX))
        return -1;
    const int result = static_cast<int>(quotient);
    return negative ? -result : result;
}

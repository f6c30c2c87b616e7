#include "ui/playback_arithmetic.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>

namespace hollisk::ui {

namespace {

__extension__ typedef unsigned __int128 u128;

std::int32_t saturated(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Rounds value * 2^-shift to an integer, ties to even.
u128 roundShiftHalfEven(u128 value, int shift)
{
    if (shift <= 0)
        return value;
    const u128 quotient = value >> shift;
    const u128 remainder = value & ((u128{1} << shift) - 1);
    const u128 half = u128{1} << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0))
        return quotient + 1;
    return quotient;
}

int bitLength(u128 value)
{
    const auto high = static_cast<std::uint64_t>(value >> 64);
    if (high != 0)
        return 128 - std::countl_zero(high);
    return 64 - std::countl_zero(static_cast<std::uint64_t>(value));
}

} // namespace

std::int32_t RoundedSeconds(std::int32_t ms)
{
    // The extended value nearest to 0.001 is Thousandth * 2^-73 with a 64-bit
    // mantissa. The product is formed exactly, rounded to 64 significant bits
    // as the extended multiplication does, then rounded to an integer. Done
    // in integers, the result is the same on every machine.
    constexpr int ThousandthExponent = 73;
    constexpr std::uint64_t Thousandth = 9444732965739290427ULL; // round(2^73 / 1000)
    const std::uint64_t magnitude =
        ms < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
    u128 product = u128{magnitude} * Thousandth;
    const int excess = bitLength(product) - 64;
    if (excess > 0)
        product = roundShiftHalfEven(product, excess) << excess;
    const auto seconds = static_cast<std::int64_t>(roundShiftHalfEven(product, ThousandthExponent));
    return static_cast<std::int32_t>(ms < 0 ? -seconds : seconds);
}

QString PositionText(std::int32_t ms, QChar decimalSeparator)
{
    // Written from the last digit back into a buffer: the text is made on
    // every pass of the segment loop, and this is one allocation, the QString.
    const std::int64_t hundredths = (std::int64_t{ms} + 5) / 10;
    std::uint64_t magnitude = static_cast<std::uint64_t>(hundredths < 0 ? -hundredths : hundredths);
    constexpr int Width = 5;
    // Ten digits at most, the separator and the sign.
    char16_t text[16];
    char16_t* const end = std::end(text);
    char16_t* first = end;
    const auto digit = [&] {
        *--first = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    };
    digit();
    digit();
    *--first = decimalSeparator.unicode();
    do
        digit();
    while (magnitude != 0);
    if (hundredths < 0)
        *--first = u'-';
    while (end - first < Width)
        *--first = u' ';
    return QString(reinterpret_cast<const QChar*>(first), end - first);
}

std::int32_t SecondsToMs(std::int32_t seconds) { return saturated(std::int64_t{seconds} * 1000); }

std::int32_t SaturatedAdd(std::int32_t a, std::int32_t b) { return saturated(std::int64_t{a} + b); }

std::int32_t SegmentStepMs(std::int32_t advanceMs, std::int32_t segmentLengthMs)
{
    return std::max(advanceMs > 0 ? advanceMs : segmentLengthMs, 0);
}

QString FileNameWithoutFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace hollisk::ui

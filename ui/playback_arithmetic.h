#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

namespace hollisk::ui {

// A time in ms times 0.001 in 64-bit-mantissa extended precision, rounded to
// the nearest whole second, halves to even. The constant lies a little below
// 0.001, so 1500 ms gives 1 while 2500 ms gives 2.
std::int32_t RoundedSeconds(std::int32_t ms);

// The position in seconds with two decimals, "%5.2f" style, with a third
// decimal of 5 rounding up: 0 gives " 0.00", 123456 gives "123.46".
QString PositionText(std::int32_t ms, QChar decimalSeparator);

// Whole seconds of a setting as ms, saturated to the 32-bit range.
std::int32_t SecondsToMs(std::int32_t seconds);

// a + b saturated to the 32-bit range.
std::int32_t SaturatedAdd(std::int32_t a, std::int32_t b);

// How far a step of one segment goes: the Increment, or the Loop Length
// where the Increment is 0 or less; never below 0.
std::int32_t SegmentStepMs(std::int32_t advanceMs, std::int32_t segmentLengthMs);

// The name after the path's last "/".
QString FileNameWithoutFolder(const QString& path);

} // namespace hollisk::ui

#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

namespace hollisk::ui {

// What a screen reader says for a place in the recording or the run, in
// words a listener takes in at once, rather than the digits on the screen.

// Whole seconds as hours, minutes and seconds, the parts that are zero left
// out: "0 seconds", "59 seconds", "1 minute", "12 minutes 34 seconds",
// "1 hour 2 minutes 5 seconds", "25 hours". Below zero reads as zero.
QString SpokenTime(std::int64_t seconds);

// The play of the segment that sounds, among its count: "play 2 of 3".
QString SpokenPlayCount(std::int32_t play, std::int32_t count);

// "speed 0.95", "speed 1.0".
QString SpokenSpeed(int percent, QChar decimalSeparator);

// A timestamp put on the clipboard, without the brackets a screen reader
// would name: "copied 00:12:34" for "[00:12:34]".
QString SpokenCopied(const QString& stamp);

// Where a remembered recording starts again: "from 12 minutes 34 seconds,
// where you stopped".
QString SpokenRestored(std::int64_t second);

} // namespace hollisk::ui

#pragma once

#include "platform/speech/draft.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hollisk::speech {

enum class DraftFormat { Text, SubRip, WebVtt };

// "txt", "srt" or "vtt"; nothing for another name.
std::optional<DraftFormat> draftFormatNamed(std::string_view name);

// How a line of the text export is stamped: the milliseconds of its start
// (the caller adds its offset and chooses its format).
using TimestampWriter = std::function<std::string(std::int64_t ms)>;

// "[hh:mm:ss]", hours counting on past a day; below 0 reads as 0.
std::string bracketedTimestamp(std::int64_t ms);

// The draft as lines "[hh:mm:ss] text", one a segment.
std::string draftAsText(const Draft& draft, const TimestampWriter& timestamp = bracketedTimestamp);
// The draft as SubRip subtitles: numbered cues "00:00:01,000 --> 00:00:02,500".
std::string draftAsSubRip(const Draft& draft);
// The draft as WebVTT: "WEBVTT", then cues "00:00:01.000 --> 00:00:02.500".
std::string draftAsWebVtt(const Draft& draft);
std::string exportDraft(const Draft& draft, DraftFormat format);

} // namespace hollisk::speech

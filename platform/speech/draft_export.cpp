/*
 * Turns a finished draft into text in one of three formats. Both subtitle formats come from the
 * same cue builder and differ in the mark before the milliseconds, the numbering and the header;
 * the plain format writes one stamped line a segment instead. All of them clean a segment's text
 * first and leave the segment out when nothing remains.
 */
#include "platform/speech/draft_export.h"

#include <cmath>
#include <cstdio>

namespace hollisk::speech {
namespace {

// Rounding to whole milliseconds comes before the split into fields, so a carry reaches the larger
// units: 59.9996 s becomes 60000 ms and prints as one minute, not as 60 seconds. Negative times
// become 0.
std::int64_t millisecondsOf(double seconds) { return std::max<std::int64_t>(0, std::llround(seconds * 1000.0)); }

// hh:mm:ss and the milliseconds after `separator`.
std::string cueTime(double seconds, char separator)
{
    // With ',' as separator, 3661.5 s is 3661500 ms and gives "01:01:01,500".
    const std::int64_t ms = millisecondsOf(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60), separator,
                  static_cast<long long>(ms % 1000));
    return text;
}

// A segment's text without the blank the tokens begin it with; a line break
// inside would end a cue early, so it reads as a space.
std::string cueText(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    // Text of nothing but blanks and tabs becomes empty, which is what the callers test to skip a
    // segment.
    std::string trimmed = first == std::string::npos ? std::string() : text.substr(first);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.pop_back();
    for (char& c : trimmed) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return trimmed;
}

std::string cues(const Draft& draft, char separator, bool numbered)
{
    std::string out;
    int number = 0;
    for (const DraftSegment& segment : draft.segments) {
        const std::string text = cueText(segment.text);
        if (text.empty())
            continue;
        // Counts the cues written, not the segments, so a skipped segment leaves no gap in the
        // numbers.
        if (numbered)
            out += std::to_string(++number) + "\n";
        // An end before its start is raised to the start, so no cue runs backwards: 5.0 to 4.2 is
        // written as 5.0 to 5.0. The blank line after the text closes the cue.
        out += cueTime(segment.start, separator) + " --> " + cueTime(std::max(segment.end, segment.start), separator) +
            "\n" + text + "\n\n";
    }
    return out;
}

} // namespace

std::optional<DraftFormat> draftFormatNamed(std::string_view name)
{
    if (name == "txt")
        return DraftFormat::Text;
    if (name == "srt")
        return DraftFormat::SubRip;
    if (name == "vtt")
        return DraftFormat::WebVtt;
    return std::nullopt;
}

std::string bracketedTimestamp(std::int64_t ms)
{
    ms = std::max<std::int64_t>(0, ms);
    char text[40];
    std::snprintf(text, sizeof text, "[%02lld:%02lld:%02lld]", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60));
    return text;
}

std::string draftAsText(const Draft& draft, const TimestampWriter& timestamp)
{
    std::string out;
    for (const DraftSegment& segment : draft.segments) {
        const std::string text = cueText(segment.text);
        if (!text.empty())
            out += timestamp(millisecondsOf(segment.start)) + " " + text + "\n";
    }
    return out;
}

std::string draftAsSubRip(const Draft& draft) { return cues(draft, ',', true); }

std::string draftAsWebVtt(const Draft& draft) { return "WEBVTT\n\n" + cues(draft, '.', false); }

std::string exportDraft(const Draft& draft, DraftFormat format)
{
    switch (format) {
    case DraftFormat::Text:
        return draftAsText(draft);
    case DraftFormat::SubRip:
        return draftAsSubRip(draft);
    case DraftFormat::WebVtt:
        return draftAsWebVtt(draft);
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace hollisk::speech

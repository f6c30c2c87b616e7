/*
 * Strips full stops, spaces and newlines from the end of a library's message, so that it sits
 * cleanly in brackets inside a longer sentence.
 */
#include "platform/audio/readers/reader_refusal.h"

namespace hollisk::audio {

std::string reasonWithDetail(const std::string& reason, const char* library, const std::string& detail)
{
    std::string text = detail;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text.empty() ? reason : reason + " (" + library + ": " + text + ")";
}

} // namespace hollisk::audio

#pragma once

#include "platform/speech/draft.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hollisk::ui {

// One phrase of a draft as the draft window shows it, "[hh:mm:ss] text",
// with where each of its words lies in that text.
struct DraftLine {
    struct Word {
        int from = 0; // the word's characters in `text`, without the blank before it
        int to = 0;
        bool spaceBefore = false;
        double start = 0; // seconds
        double end = 0;
    };
    QString text;
    std::int64_t startMs = 0;
    std::size_t segment = 0; // its place in the draft's segments
    // A phrase whose words were not timed is one word, timed as the phrase.
    std::vector<Word> words;
};

// A line for each phrase that has any text, in the draft's order.
std::vector<DraftLine> DraftLines(const speech::Draft& draft);

// Whether a word from `start` to `end` (seconds) is inside [fromMs, toMs):
// its middle is, so that a word a segment's edge cuts goes to the side that
// holds more of it, and to one side only.
bool WordWithin(double start, double end, std::int64_t fromMs, std::int64_t toMs);

// The words of `lines` inside [fromMs, toMs), in order, as one text.
QString WordsWithin(const std::vector<DraftLine>& lines, std::int64_t fromMs, std::int64_t toMs);

} // namespace hollisk::ui

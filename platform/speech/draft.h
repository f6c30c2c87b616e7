#pragma once

#include <string>
#include <vector>

namespace hollisk::speech {

// One word of a draft, timed from the decoder's attention; its text keeps
// the space before it, as the tokens write it (" hello").
struct DraftWord {
    std::string text;
    double start = 0; // seconds from the recording's start
    double end = 0;
    double probability = 0;
};

// One phrase between two timestamps the decoder wrote.
struct DraftSegment {
    double start = 0;
    double end = 0;
    std::string text;
    std::vector<DraftWord> words; // empty when the words were not timed
};

// A machine's draft of a recording: what it heard, phrase by phrase.
struct Draft {
    std::string language; // the code the draft was made in: "en", "de"
    std::string model; // the model's name as the user gave it
    std::vector<DraftSegment> segments;
    // False when it was stopped before the recording's end.
    bool complete = false;
};

} // namespace hollisk::speech

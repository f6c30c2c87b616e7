// How a draft's phrases become the draft window's lines, and which words a
// segment of the loop holds.
#include "ui/draft_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hollisk;

namespace {

speech::DraftWord word(const char* text, double start, double end) { return {text, start, end, 1}; }

TEST(DraftLines, WordsKeepTheirOwnSpacingAndPhrasesWithoutTextAreLeftOut)
{
    speech::Draft draft;
    draft.segments = {
        // A token that sticks to the word before it, and a line break inside one.
        {1.5, 3, " Hello, world", {word(" Hello", 1.5, 2), word(",", 2, 2.1), word(" wo\nrld", 2.1, 3)}},
        {4, 5, "  \n", {}},
        {3725.4, 3727, " Ünïcode text ", {}},
    };
    const std::vector<ui::DraftLine> lines = ui::DraftLines(draft);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, QStringLiteral("[00:00:01] Hello, wo rld"));
    EXPECT_EQ(lines[0].startMs, 1500);
    EXPECT_EQ(lines[1].text, QStringLiteral("[01:02:05] Ünïcode text"));
    EXPECT_EQ(lines[1].segment, 2u);
    // Each word's characters are the word's, without the blank before it.
    std::vector<std::string> pieces;
    for (const ui::DraftLine::Word& w : lines[0].words)
        pieces.push_back(lines[0].text.mid(w.from, w.to - w.from).toStdString());
    EXPECT_EQ(pieces, (std::vector<std::string>{"Hello", ",", "wo rld"}));
    EXPECT_EQ(ui::WordsWithin(lines, 0, 10000).toStdString(), "Hello, wo rld");
    EXPECT_EQ(ui::WordsWithin(lines, 0, 4000000).toStdString(), "Hello, wo rld Ünïcode text");
}

TEST(DraftLines, AWordBelongsToTheSegmentHoldingItsMiddle)
{
    const struct {
        double start, end;
        std::int64_t fromMs, toMs;
        bool within;
    } cases[] = {
        {5.8, 6.6, 6000, 12000, true}, // middle 6.2
        {5.4, 6.2, 6000, 12000, false}, // middle 5.8
        {11.8, 12.0, 6000, 12000, true}, // middle 11.9
        {11.9, 12.3, 6000, 12000, false}, // middle 12.1
        {5.5, 6.5, 6000, 12000, true}, // middle on the start: in
        {11.5, 12.5, 6000, 12000, false}, // middle on the end: in the next
        {7, 7, 6000, 12000, true}, // a word of no length, at its time
        {7, 6, 6000, 12000, true}, // an end before the start reads as the start
        {7, 8, 6000, 6000, false}, // an empty segment holds nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " in " << c.fromMs << "-" << c.toMs);
        EXPECT_EQ(ui::WordWithin(c.start, c.end, c.fromMs, c.toMs), c.within);
    }
}

} // namespace

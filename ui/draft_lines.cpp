/*
 * Turns a draft's phrases into lines of text that remember where each word lies and when it was
 * spoken, and picks words back out of them by time. DraftLines builds the text through addWord,
 * which records the offsets that WordsWithin later cuts by. A line's text must therefore not
 * change once its words are recorded.
 */
#include "ui/draft_lines.h"

#include "platform/speech/draft_export.h"

#include <cmath>

namespace hollisk::ui {
namespace {

// A word's text as a line shows it: a line break inside reads as a space.
QString shownText(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return shown;
}

// Appends `piece` to the line as a word, without the blanks around it.
void addWord(DraftLine& line, const std::string& piece, double start, double end)
{
    const QString text = shownText(piece);
    qsizetype first = 0;
    while (first < text.size() && text[first].isSpace())
        ++first;
    qsizetype last = text.size();
    while (last > first && text[last - 1].isSpace())
        --last;
    // A blank piece adds no word, and a phrase of nothing but blanks thus ends up without a line.
    if (first == last)
        return;
    // A piece without a leading blank continues the word before it: " Hello" and "," give
    // "Hello,". The first piece is set off from the timestamp in either case.
    const bool spaceBefore = first > 0 || line.words.empty();
    if (spaceBefore)
        line.text += QLatin1Char(' ');
    DraftLine::Word word;
    word.from = static_cast<int>(line.text.size());
    line.text += text.mid(first, last - first);
    word.to = static_cast<int>(line.text.size());
    word.spaceBefore = spaceBefore;
    word.start = start;
    word.end = end;
    line.words.push_back(word);
}

} // namespace

std::vector<DraftLine> DraftLines(const speech::Draft& draft)
{
    std::vector<DraftLine> lines;
    for (std::size_t i = 0; i < draft.segments.size(); ++i) {
        const speech::DraftSegment& segment = draft.segments[i];
        DraftLine line;
        line.startMs = std::max<std::int64_t>(0, std::llround(segment.start * 1000.0));
        // Phrases without text are skipped, so a line's own index can be lower than its segment's.
        line.segment = i;
        line.text = QString::fromStdString(speech::bracketedTimestamp(line.startMs));
        for (const speech::DraftWord& word : segment.words)
            addWord(line, word.text, word.start, word.end);
        if (segment.words.empty())
            addWord(line, segment.text, segment.start, segment.end);
        if (!line.words.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

bool WordWithin(double start, double end, std::int64_t fromMs, std::int64_t toMs)
{
    // Half the sum, in milliseconds: 1.0 to 1.5 gives 2.5 * 500 = 1250. An end before the start
    // counts as the start.
    const double middleMs = (start + std::max(start, end)) * 500.0;
    return middleMs >= static_cast<double>(fromMs) && middleMs < static_cast<double>(toMs);
}

QString WordsWithin(const std::vector<DraftLine>& lines, std::int64_t fromMs, std::int64_t toMs)
{
    QString text;
    for (const DraftLine& line : lines) {
        bool firstOfLine = true;
        for (const DraftLine::Word& word : line.words) {
            if (!WordWithin(word.start, word.end, fromMs, toMs))
                continue;
            // A phrase's first word begins after a blank, as after the stamp.
            if (!text.isEmpty() && (word.spaceBefore || firstOfLine))
                text += QLatin1Char(' ');
            text += line.text.mid(word.from, word.to - word.from);
            firstOfLine = false;
        }
    }
    return text;
}

} // namespace hollisk::ui

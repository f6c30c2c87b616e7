/*
 * Finds when each word of a decoded window was spoken, from the decoder's cross-attention. align()
 * decodes the known tokens again in one go, turns the heads' weights into one token-by-frame
 * matrix, warps a monotonic path through it and reads each word's start off the path. placeWords()
 * then trims words that swallowed a pause, joins punctuation to its neighbours and deals the words
 * out to the segments. The model must still hold the window's encoding when align() runs, and
 * align() replaces the decoder's state. `lastSpeechEnd` carries the end of speech from segment to
 * segment and from one placeWords() call to the next.
 */
#include "platform/speech/word_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

namespace hollisk::speech {
namespace {

// Attention frames are two mel frames each: 50 a second.
constexpr double AttentionFramesPerSecond = 50.0;
// Odd, so that a window has a middle: three frames on each side of the one replaced.
constexpr int MedianWidth = 7;

// The order of the characters matters, since isPunctuation() looks for its text as a substring:
// "./" is found, "?!" is not.
constexpr std::string_view AsciiPunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
constexpr std::string_view PrependedMarks[] = {"\"", "'", "\xE2\x80\x9C", "\xC2\xBF", "(", "[", "{", "-"};
constexpr std::string_view AppendedMarks[] = {"\"",
                                              "'",
                                              ".",
                                              "\xE3\x80\x82",
                                              ",",
                                              "\xEF\xBC\x8C",
                                              "!",
                                              "\xEF\xBC\x81",
                                              "?",
                                              "\xEF\xBC\x9F",
                                              ":",
                                              "\xEF\xBC\x9A",
                                              "\xE2\x80\x9D",
                                              ")",
                                              "]",
                                              "}",
                                              "\xE3\x80\x81"};
constexpr std::string_view SentenceEnds[] = {".", "\xE3\x80\x82", "!", "\xEF\xBC\x81", "?", "\xEF\xBC\x9F"};

// Compares the whole text with each mark, so "." matches and "end." does not.
template <std::size_t N> bool isOneOf(std::string_view text, const std::string_view (&marks)[N])
{
    return std::find(std::begin(marks), std::end(marks), text) != std::end(marks);
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
}

// A run of ASCII punctuation, as Python's `in string.punctuation` reads it
// (which the empty text passes too).
bool isPunctuation(std::string_view text) { return AsciiPunctuation.find(text) != std::string_view::npos; }

// Takes a copy because it sorts. An even count averages the middle two: 0.2, 0.4, 0.5 and 0.9 give
// 0.45; no values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double roundedToHundredths(double seconds) { return std::round(seconds * 100.0) / 100.0; }

// A merged mark's entry is emptied, not erased, so indexes stay valid and the total of tokens is
// unchanged; placeWords() passes over entries without text. The leading space decides the
// direction for marks in both lists: a quote with a space before it opens, one without closes.
void mergePunctuation(std::vector<WordTiming>& words)
{
    // An opening mark joins the word after it...
    if (words.size() >= 2) {
        std::size_t following = words.size() - 1;
        // Runs from right to left with `following` held still over merged marks, so that several
        // opening marks in a row all join the same word, in their order.
        for (std::size_t i = words.size() - 1; i-- > 0;) {
            WordTiming& previous = words[i];
            if (previous.text.starts_with(' ') && isOneOf(trimmed(previous.text), PrependedMarks)) {
                WordTiming& next = words[following];
                next.text = previous.text + next.text;
                next.tokens.insert(next.tokens.begin(), previous.tokens.begin(), previous.tokens.end());
                previous.text.clear();
                previous.tokens.clear();
            } else {
                following = i;
            }
        }
    }
    // ...a closing one the word before it.
    std::size_t previousIndex = 0;
    for (std::size_t j = 1; j < words.size(); ++j) {
        WordTiming& previous = words[previousIndex];
        WordTiming& next = words[j];
        // The text is compared untrimmed, so a mark with a space before it stays a word of its own
        // here. `previousIndex` stays put after a merge, letting a run such as "?" and a closing
        // quote gather on one word.
        if (!previous.text.ends_with(' ') && isOneOf(next.text, AppendedMarks)) {
            previous.text += next.text;
            previous.tokens.insert(previous.tokens.end(), next.tokens.begin(), next.tokens.end());
            next.text.clear();
            next.tokens.clear();
        } else {
            previousIndex = j;
        }
    }
}

} // namespace

// Smooths each row on its own, in place. Rows no longer than half the width are left as they are,
// because the mirrored edge would need values the row does not have.
void medianFilterRows(std::span<float> values, int rows, int columns, int width)
{
    const int half = width / 2;
    if (columns <= half || width <= 1)
        return;
    std::vector<float> padded(static_cast<std::size_t>(columns + 2 * half));
    std::vector<float> window(static_cast<std::size_t>(width));
    for (int row = 0; row < rows; ++row) {
        float* line = values.data() + static_cast<std::ptrdiff_t>(row) * columns;
        // Mirrored at both edges, the edge value itself not repeated.
        for (int i = 0; i < columns + 2 * half; ++i) {
            // With a width of 7, a row a b c d e is padded to d c b a b c d e d c b.
            int source = i - half;
            if (source < 0)
                source = -source;
            if (source >= columns)
                source = 2 * (columns - 1) - source;
            padded[static_cast<std::size_t>(i)] = line[std::clamp(source, 0, columns - 1)];
        }
        for (int i = 0; i < columns; ++i) {
            // Read from the padded copy, since `line` is overwritten as the loop goes.
            // nth_element() reorders the window, which is therefore filled afresh for each column.
            std::copy_n(padded.begin() + i, width, window.begin());
            std::nth_element(window.begin(), window.begin() + half, window.end());
            line[i] = window[static_cast<std::size_t>(half)];
        }
    }
}

// Finds a path through a row-major cost matrix that never goes back in row or column, by summing
// costs forwards and then walking the recorded steps backwards. For the costs 0 1 / 1 0 it returns
// (0,0), (1,1). A matrix without rows or columns gives an empty path.
std::vector<std::pair<int, int>> dynamicTimeWarp(std::span<const float> cost, int rows, int columns)
{
    if (rows <= 0 || columns <= 0)
        return {};
    const auto width = static_cast<std::size_t>(columns + 1);
    const auto at = [width](int row, int column) {
        return static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column);
    };
    // One row and one column larger than the matrix. All of that border but the corner is
    // infinite, so that a path of finite cost can start only at the corner.
    std::vector<float> total(static_cast<std::size_t>(rows + 1) * width, std::numeric_limits<float>::infinity());
    // How each cell was reached: 0 diagonally, 1 from the row above, 2 from
    // the column before.
    std::vector<std::uint8_t> step(total.size(), 2);
    total[0] = 0;
    // Column by column and downwards, so the three neighbours a cell looks at are already summed.
    for (int column = 1; column <= columns; ++column) {
        for (int row = 1; row <= rows; ++row) {
            const float diagonal = total[at(row - 1, column - 1)];
            const float above = total[at(row - 1, column)];
            const float before = total[at(row, column - 1)];
            float best = before;
            std::uint8_t from = 2;
            // The diagonal or the row above is taken only when strictly less than both others;
            // otherwise the step comes from the column before, as when all three are equal.
            if (diagonal < above && diagonal < before) {
                best = diagonal;
                from = 0;
            } else if (above < diagonal && above < before) {
                best = above;
                from = 1;
            }
            total[at(row, column)] = cost[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
                                          static_cast<std::size_t>(column - 1)] +
                best;
            step[at(row, column)] = from;
        }
    }
    for (int row = 1; row <= rows; ++row)
        step[at(row, 0)] = 1; // the first column is left upwards
    std::vector<std::pair<int, int>> path;
    int row = rows, column = columns;
    while (row > 0 || column > 0) {
        // Less one for the border, which turns border cells into the negative ones dropped below.
        // Each turn lowers the row, the column or both, so the walk ends at the corner.
        path.emplace_back(row - 1, column - 1);
        const std::uint8_t from = row == 0 ? 2 : step[at(row, column)];
        if (from == 0) {
            --row;
            --column;
        } else if (from == 1) {
            --row;
        } else {
            --column;
        }
    }
    std::reverse(path.begin(), path.end());
    // The walk ends on the cell before the matrix; only its cells count.
    std::erase_if(path, [](const std::pair<int, int>& cell) { return cell.first < 0 || cell.second < 0; });
    return path;
}

// Each token lands in exactly one word and their order is kept, so the words' token counts add up
// to the number given; align() relies on this to find a word's first token. As an example, the
// pieces " hel", "lo", "," and " you" become " hello", "," and " you".
std::vector<std::pair<std::string, std::vector<std::int32_t>>>
splitIntoWords(std::span<const std::int32_t> tokens, const Tokenizer& tokenizer, bool spaceless)
{
    // First into pieces of whole characters...
    std::vector<std::pair<std::string, std::vector<std::int32_t>>> pieces;
    std::string bytes;
    std::vector<std::int32_t> pending;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        pending.push_back(tokens[i]);
        bytes += tokenizer.bytesOf(tokens[i]);
        // A character may be spread over several tokens; they are held back until their bytes form
        // valid UTF-8. The last token closes its piece whatever the bytes are, so no token is
        // lost.
        if (isValidUtf8(bytes) || i + 1 == tokens.size()) {
            pieces.emplace_back(validUtf8(bytes), std::move(pending));
            bytes.clear();
            // Moved from above, so its contents are unspecified until cleared.
            pending.clear();
        }
    }
    if (spaceless)
        return pieces;
    // ...then pieces into words at spaces and punctuation.
    std::vector<std::pair<std::string, std::vector<std::int32_t>>> words;
    for (auto& [text, pieceTokens] : pieces) {
        const bool special = !tokenizer.isText(pieceTokens.front());
        // Trimmed text that comes out empty counts as punctuation too, so a piece of mere line
        // breaks starts a word.
        if (words.empty() || special || text.starts_with(' ') || isPunctuation(trimmed(text))) {
            words.emplace_back(std::move(text), std::move(pieceTokens));
        } else {
            words.back().first += text;
            words.back().second.insert(words.back().second.end(), pieceTokens.begin(), pieceTokens.end());
        }
    }
    return words;
}

// `probabilities` runs parallel to `textTokens`, and `frames` counts the window's mel frames with
// sound. The result is empty when there is no text, no head to read, too long a sequence for the
// decoder or too little to split into words; callers must expect that.
std::vector<WordTiming> WordAligner::align(std::span<const std::int32_t> start,
                                           std::span<const std::int32_t> textTokens,
                                           std::span<const float> probabilities, int frames, bool spaceless) const
{
    if (textTokens.empty() || heads_.empty())
        return {};
    const SpecialTokens& special = tokenizer_.special();
    std::vector<std::int32_t> sequence(start.begin(), start.end());
    sequence.push_back(special.noTimestamps);
    sequence.insert(sequence.end(), textTokens.begin(), textTokens.end());
    sequence.push_back(special.endOfText);
    const int context = model_.dimensions().audioContext;
    if (static_cast<int>(sequence.size()) > model_.dimensions().textContext)
        return {};

    // Decoded from a reset, so that the rows of the weights are the tokens of `sequence`, from the
    // first on.
    model_.resetDecoder();
    model_.decode(sequence);
    const std::vector<float> weights = model_.alignmentWeights(heads_);
    const int tokenCount = static_cast<int>(sequence.size());
    const int headCount = static_cast<int>(heads_.size());
    // The pointer arithmetic below counts on exactly this size: per head a row for each token, per
    // row a value for each encoder frame.
    if (weights.size() !=
        static_cast<std::size_t>(headCount) * static_cast<std::size_t>(tokenCount) * static_cast<std::size_t>(context))
        return {};
    // Only the frames that hold sound, each token's weights over them
    // summing to 1 again.
    const int columns = std::clamp(frames / 2, 1, context);
    // A column covers two mel frames, so 700 frames give 350 columns. At least one column remains
    // even for 0 frames, and never more than the encoder has.
    std::vector<float> matrix(static_cast<std::size_t>(tokenCount) * static_cast<std::size_t>(columns), 0.0f);
    std::vector<float> head(matrix.size());
    for (int h = 0; h < headCount; ++h) {
        for (int t = 0; t < tokenCount; ++t) {
            const float* source = weights.data() + (static_cast<std::ptrdiff_t>(h) * tokenCount + t) * context;
            float* row = head.data() + static_cast<std::ptrdiff_t>(t) * columns;
            const double sum = std::accumulate(source, source + columns, 0.0);
            for (int c = 0; c < columns; ++c)
                row[c] = sum > 0 ? static_cast<float>(source[c] / sum) : 0.0f;
        }
        // Each frame normalised across the tokens, so that a frame every
        // token attends to stands out no more than the others.
        for (int c = 0; c < columns; ++c) {
            // Mean and deviation over the tokens of one frame: values 0.2 and 0.6 have mean 0.4
            // and deviation 0.2, and become -1 and 1. A frame equal for all tokens becomes 0
            // instead of dividing by zero.
            double mean = 0, square = 0;
            for (int t = 0; t < tokenCount; ++t)
                mean += head[static_cast<std::size_t>(t * columns + c)];
            mean /= tokenCount;
            for (int t = 0; t < tokenCount; ++t) {
                const double deviation = head[static_cast<std::size_t>(t * columns + c)] - mean;
                square += deviation * deviation;
            }
            const double deviation = std::sqrt(square / tokenCount);
            for (int t = 0; t < tokenCount; ++t) {
                float& value = head[static_cast<std::size_t>(t * columns + c)];
                value = deviation > 0 ? static_cast<float>((value - mean) / deviation) : 0.0f;
            }
        }
        // Along time, within each token's row: a peak of a frame or two vanishes before the heads
        // are averaged, so one head's flicker does not pull the path.
        medianFilterRows(head, tokenCount, columns, MedianWidth);
        for (std::size_t i = 0; i < matrix.size(); ++i)
            matrix[i] += head[i] / static_cast<float>(headCount);
    }

    // The rows from <|notimestamps|> to the last text token: each is the
    // attention with which the next token was read. The path is cheapest
    // where the attention is strongest.
    const int firstRow = static_cast<int>(start.size());
    const int rows = static_cast<int>(textTokens.size()) + 1;
    std::vector<float> cost(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            cost[static_cast<std::size_t>(r * columns + c)] =
                -matrix[static_cast<std::size_t>((firstRow + r) * columns + c)];
    }
    const std::vector<std::pair<int, int>> path = dynamicTimeWarp(cost, rows, columns);

    // When each token's row is first reached.
    std::vector<double> tokenTimes;
    // The path can stay on a row for many columns; only the first counts, so column 120 puts a
    // token at 2.4 seconds. Entry i belongs to text token i, and the one after the last to the end
    // token.
    int lastRow = -1;
    for (const auto& [row, column] : path) {
        if (row != lastRow) {
            tokenTimes.push_back(column / AttentionFramesPerSecond);
            lastRow = row;
        }
    }
    std::vector<std::int32_t> withEnd(textTokens.begin(), textTokens.end());
    // The end token makes a last word that gets no timing itself; its row tells where the word
    // before it ends.
    withEnd.push_back(special.endOfText);
    auto words = splitIntoWords(withEnd, tokenizer_, spaceless);
    if (words.size() <= 1)
        return {};
    std::vector<WordTiming> timings;
    // Index of the word's first token. Words of 2 and 1 tokens start at 0 and 2, and the second
    // ends at entry 3. A word thus ends where the next begins, and any pause between them falls
    // inside one of the two.
    std::size_t boundary = 0;
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
        const std::size_t next = boundary + words[w].second.size();
        WordTiming timing;
        timing.text = std::move(words[w].first);
        timing.tokens = std::move(words[w].second);
        timing.start = boundary < tokenTimes.size() ? tokenTimes[boundary] : 0;
        timing.end = next < tokenTimes.size() ? tokenTimes[next] : timing.start;
        double sum = 0;
        // Tokens beyond the end of `probabilities` add nothing but still count in the mean.
        for (std::size_t i = boundary; i < next && i < probabilities.size(); ++i)
            sum += probabilities[i];
        timing.probability = next > boundary ? sum / static_cast<double>(next - boundary) : 0;
        timings.push_back(std::move(timing));
        boundary = next;
    }
    return timings;
}

// Word times come relative to the window and leave with `windowStart` added, on the same clock as
// the segments' times and `lastSpeechEnd`. `alignment` is a copy, edited freely here.
void placeWords(std::span<DraftSegment> segments, std::span<const std::vector<std::int32_t>> textTokens,
                std::vector<WordTiming> alignment, double windowStart, double& lastSpeechEnd)
{
    std::vector<double> durations;
    // Words of no length are left out, as they would drag the median down.
    for (const WordTiming& word : alignment) {
        if (word.end - word.start != 0)
            durations.push_back(word.end - word.start);
    }
    // Capped so that a window of slow or stretched words does not raise the limits: durations of
    // 0.2, 0.3 and 1.0 give 0.3 and a maximum of 0.6, while a median of 0.9 gives 0.7 and 1.4.
    const double medianDuration = std::min(0.7, median(durations));
    const double maxDuration = medianDuration * 2;

    // A word at a sentence's end stretches over the pause after it; keep it
    // to twice the usual length.
    if (!durations.empty()) {
        // With a maximum of 0.6, a "." from 2.0 to 3.5 ends at 2.6 instead, while a word from 3.5
        // to 5.0 right after a "." starts at 4.4. The first word has none before it to look at and
        // is skipped.
        for (std::size_t i = 1; i < alignment.size(); ++i) {
            if (alignment[i].end - alignment[i].start <= maxDuration)
                continue;
            if (isOneOf(alignment[i].text, SentenceEnds))
                alignment[i].end = alignment[i].start + maxDuration;
            else if (isOneOf(alignment[i - 1].text, SentenceEnds))
                alignment[i].start = alignment[i].end - maxDuration;
        }
    }
    // Only now, because the loop above recognises a sentence's end by a mark standing alone, which
    // merging would attach to its word.
    mergePunctuation(alignment);

    std::size_t index = 0;
    for (std::size_t s = 0; s < segments.size() && s < textTokens.size(); ++s) {
        DraftSegment& segment = segments[s];
        std::vector<DraftWord> words;
        std::size_t taken = 0;
        // Words are dealt out by token count, and `index` runs on across the segments. A word is
        // never split: it goes whole to the segment that reaches it.
        while (index < alignment.size() && taken < textTokens[s].size()) {
            const WordTiming& timing = alignment[index];
            if (!timing.text.empty())
                words.push_back({timing.text, roundedToHundredths(windowStart + timing.start),
                                 roundedToHundredths(windowStart + timing.end), timing.probability});
            taken += timing.tokens.size();
            ++index;
        }
        if (!words.empty()) {
            // The first word after a pause, or the two first, take the pause
            // in: cut them to the usual length.
            DraftWord& first = words.front();
            // With a median of 0.3 and a last speech end of 10.0, a first word from 10.0 to 12.0
            // qualifies: 2.0 is over 1.2, and its length over 0.6. It then starts at 11.4.
            if (first.end - lastSpeechEnd > medianDuration * 4 &&
                (first.end - first.start > maxDuration ||
                 (words.size() > 1 && words[1].end - first.start > maxDuration * 2))) {
                // The border shared by the two words moves first, since the first word's start is
                // then measured back from its new end.
                if (words.size() > 1 && words[1].end - words[1].start > maxDuration) {
                    const double boundary = std::max(words[1].end / 2, words[1].end - maxDuration);
                    first.end = words[1].start = boundary;
                }
                first.start = std::max(0.0, first.end - maxDuration);
            }
            // The segment's own timestamps, where its first or last word
            // runs far past them.
            if (segment.start < first.end && segment.start - 0.5 > first.start)
                first.start = std::max(0.0, std::min(first.end - medianDuration, segment.start));
            else
                segment.start = first.start;
            // On either side the segment takes the word's time unless the word overruns it by more
            // than half a second. A last word from 5.0 to 7.0 in a segment ending at 6.0 is cut to
            // 6.0, but keeps at least the median length.
            DraftWord& last = words.back();
            if (segment.end > last.start && segment.end + 0.5 < last.end)
                last.end = std::max(last.start + medianDuration, segment.end);
            else
                segment.end = last.end;
            // Set only by segments with words, so that a pause is measured across any empty ones
            // between.
            lastSpeechEnd = segment.end;
        }
        segment.words = std::move(words);
    }
}

} // namespace hollisk::speech

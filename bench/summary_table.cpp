/*
 * Turns rows of per-run values into a Markdown table. Printing reduces each side of a row to its
 * median, then the helpers format the cells, the ratio and the verdict from those two optional
 * numbers, where an empty one means the program gave no values.
 */
#include "bench/summary_table.h"

#include <algorithm>
#include <cmath>

namespace hollisk::bench {

namespace {

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

std::string cell(const std::optional<double>& median, const std::string& note, int decimals)
{
    if (median)
        return fixed(*median, decimals);
    return note.empty() ? "failed (see notes)" : note;
}

// The order of the checks matters: a missing median is caught before it is read, and a zero
// divisor before the division. 3 against 2 gives 1.50, with two decimals whatever the row uses.
std::string ratio(const Row& row, const std::optional<double>& ours, const std::optional<double>& theirs)
{
    if (!ours || !theirs)
        return "–";
    if (!row.sameMeasure)
        return "n/a (not the same measure)";
    if (*theirs == 0)
        return *ours == 0 ? "equal (both 0)" : "– (mpv 0)";
    return fixed(*ours / *theirs, 2);
}

// Without a check function or a median of ours the target is printed bare. Theirs may be empty, so
// `met` has to cope with that.
std::string verdict(const Row& row, const std::optional<double>& ours, const std::optional<double>& theirs)
{
    if (row.target.empty())
        return "–";
    if (!row.met || !ours)
        return row.target;
    return row.target + (row.met(*ours, theirs) ? ": met" : ": MISSED");
}

} // namespace

std::optional<double> Median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    // For 1, 2, 3, 10 this is 2, and the result (2 + 3) / 2 = 2.5.
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void SummaryTable::print(std::FILE* out) const
{
    std::fprintf(out, "| Measure | hollisk | mpv | hollisk/mpv | Target |\n");
    std::fprintf(out, "|---|---:|---:|---:|---|\n");
    for (const Row& row : rows_) {
        const std::optional<double> ours = Median(row.ours);
        const std::optional<double> theirs = Median(row.theirs);
        std::fprintf(out, "| %s | %s | %s | %s | %s |\n", row.measure.c_str(),
                     cell(ours, row.oursNote, row.decimals).c_str(), cell(theirs, row.theirsNote, row.decimals).c_str(),
                     ratio(row, ours, theirs).c_str(), verdict(row, ours, theirs).c_str());
    }
}

} // namespace hollisk::bench

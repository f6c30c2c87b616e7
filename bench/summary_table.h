#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hollisk::bench {

// The middle value of the runs (the mean of the middle two for an even
// count); nullopt for none.
std::optional<double> Median(std::vector<double> values);

// One measure, one value a run for each program.
struct Row {
    std::string measure;
    std::vector<double> ours;
    std::vector<double> theirs;
    // Printed instead of a value when a program has none, e.g. "not measured: why".
    std::string oursNote;
    std::string theirsNote;
    int decimals = 2;
    // Only when both programs measure the same thing is their ratio printed.
    bool sameMeasure = false;
    std::string target;
    // Whether our median meets the target; empty for no verdict.
    std::function<bool(double ours, std::optional<double> theirs)> met;
};

// One Markdown table: measure, our median, mpv's median, their ratio, and
// the target with whether it is met.
class SummaryTable {
public:
    void add(Row row) { rows_.push_back(std::move(row)); }
    void print(std::FILE* out) const;

private:
    std::vector<Row> rows_;
};

} // namespace hollisk::bench

#pragma once

#include <map>
#include <optional>
#include <string>

namespace hollisk::bench {

// The key=value lines a probe prints, one pair a line.
class KeyValues {
public:
    explicit KeyValues(const std::string& text);

    std::optional<std::string> text(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    // As number(), but throws std::runtime_error naming the missing key.
    double required(const std::string& key) const;

private:
    std::map<std::string, std::string> values_;
};

} // namespace hollisk::bench

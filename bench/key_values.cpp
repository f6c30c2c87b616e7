/*
 * Splits the text into a map once, on construction, and answers look-ups from it. required() rests
 * on number() and that on text(), so a missing key and an unreadable number look alike to the
 * caller.
 */
#include "bench/key_values.h"

#include <sstream>
#include <stdexcept>

namespace hollisk::bench {

KeyValues::KeyValues(const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Only the first '=' splits, so "a=b=c" gives a the value "b=c". A repeated key keeps its
        // last value.
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values_[line.substr(0, equals)] = line.substr(equals + 1);
    }
}

std::optional<std::string> KeyValues::text(const std::string& key) const
{
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

std::optional<double> KeyValues::number(const std::string& key) const
{
    const auto value = text(key);
    if (!value)
        return std::nullopt;
    try {
        return std::stod(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

double KeyValues::required(const std::string& key) const
{
    const auto value = number(key);
    if (!value)
        throw std::runtime_error("the probe printed no " + key);
    return *value;
}

} // namespace hollisk::bench

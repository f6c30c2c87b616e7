/*
 * Reads a checkpoint's decoding settings from JSON. The folder loader only fetches the text; the
 * parser starts from the struct's defaults and overwrites what it finds. Errors of the JSON
 * library, from bad syntax to a list element of the wrong type, leave as a single
 * std::runtime_error.
 */
#include "platform/speech/generation_config.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hollisk::speech {
namespace {

std::vector<std::int32_t> tokenList(const nlohmann::json& whole, const char* key)
{
    std::vector<std::int32_t> tokens;
    const auto found = whole.find(key);
    // An absent key and an explicit null both mean an empty list. An element that is not a number
    // makes get() throw, which fromJson() reports as damage.
    if (found == whole.end() || found->is_null())
        return tokens;
    for (const nlohmann::json& token : *found)
        tokens.push_back(token.get<std::int32_t>());
    return tokens;
}

} // namespace

GenerationConfig GenerationConfig::fromFolder(const std::filesystem::path& folder)
{
    std::ifstream stream(folder / "generation_config.json", std::ios::binary);
    if (!stream)
        return {};
    std::ostringstream text;
    text << stream.rdbuf();
    return fromJson(text.str());
}

GenerationConfig GenerationConfig::fromJson(std::string_view text)
{
    GenerationConfig config;
    try {
        const nlohmann::json whole = nlohmann::json::parse(text);
        if (const auto heads = whole.find("alignment_heads"); heads != whole.end() && heads->is_array()) {
            // at() throws on an entry with fewer than two elements, so a short pair counts as
            // damage too. The indices are not compared with the model's layers and heads here.
            for (const nlohmann::json& head : *heads)
                config.alignmentHeads.push_back({head.at(0).get<int>(), head.at(1).get<int>()});
        }
        config.suppressTokens = tokenList(whole, "suppress_tokens");
        config.beginSuppressTokens = tokenList(whole, "begin_suppress_tokens");
        // A value of another type is passed over and the default stays; the same holds for
        // is_multilingual below.
        if (const auto index = whole.find("max_initial_timestamp_index"); index != whole.end() && index->is_number())
            config.maxInitialTimestampIndex = index->get<int>();
        if (const auto multilingual = whole.find("is_multilingual");
            multilingual != whole.end() && multilingual->is_boolean())
            config.multilingual = multilingual->get<bool>();
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("The model's generation_config.json is damaged.");
    }
    return config;
}

bool isMultilingual(const GenerationConfig& config, const ModelDimensions& dimensions) noexcept
{
    // value_or() falls back only when the field is unset, so an explicit false wins even over a
    // large vocabulary.
    return config.multilingual.value_or(dimensions.vocabulary >= 51865);
}

} // namespace hollisk::speech

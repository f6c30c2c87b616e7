/*
 * Keeps drafts as JSON files named from a recording's key and a model's name. Storing turns the
 * draft into JSON, writes it beside its final place and renames it; finding reads that file back
 * and compares the model named inside. Both get the path from the same function and must keep
 * doing so. A lookup that fails gives an empty optional, while a draft that cannot be stored
 * throws.
 */
#include "platform/speech/draft_cache.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace hollisk::speech {
namespace {

// Written into each draft and compared on reading. Raise it when the fields change, and files of
// the old layout count as no draft.
constexpr int FormatVersion = 1;

// A model's name in a file name: what is not a letter, a digit, '.', '-' or
// '_' becomes '_' (so "openai/whisper-base" is "openai_whisper-base").
std::string fileNamePart(const std::string& text)
{
    std::string part;
    // Goes byte by byte, so a letter that takes two bytes in UTF-8 becomes two underscores.
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_';
        part.push_back(plain ? c : '_');
    }
    return part.substr(0, 120);
}

} // namespace

std::string draftToJson(const Draft& draft)
{
    nlohmann::json segments = nlohmann::json::array();
    for (const DraftSegment& segment : draft.segments) {
        // Stays an empty array for a segment without timed words; the key is still written,
        // because reading fails without it.
        nlohmann::json words = nlohmann::json::array();
        for (const DraftWord& word : segment.words)
            words.push_back({{"text", word.text}, {"start", word.start}, {"end", word.end}, {"p", word.probability}});
        segments.push_back({{"start", segment.start}, {"end", segment.end}, {"text", segment.text}, {"words", words}});
    }
    const nlohmann::json whole{{"version", FormatVersion},
                               {"language", draft.language},
                               {"model", draft.model},
                               {"complete", draft.complete},
                               {"segments", segments}};
    // Bytes that are not UTF-8 are replaced, never a reason to fail.
    return whole.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Draft> draftFromJson(const std::string& text)
{
    // Text that does not parse, a missing field (`at`) and a value of the wrong type (`get`) all
    // throw from the library, and all end in the one catch below.
    try {
        const nlohmann::json whole = nlohmann::json::parse(text);
        if (whole.at("version").get<int>() != FormatVersion)
            return std::nullopt;
        Draft draft;
        draft.language = whole.at("language").get<std::string>();
        draft.model = whole.at("model").get<std::string>();
        draft.complete = whole.at("complete").get<bool>();
        for (const nlohmann::json& item : whole.at("segments")) {
            DraftSegment segment;
            segment.start = item.at("start").get<double>();
            segment.end = item.at("end").get<double>();
            segment.text = item.at("text").get<std::string>();
            for (const nlohmann::json& word : item.at("words"))
                segment.words.push_back({word.at("text").get<std::string>(), word.at("start").get<double>(),
                                         word.at("end").get<double>(), word.at("p").get<double>()});
            draft.segments.push_back(std::move(segment));
        }
        return draft;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::filesystem::path DraftCache::defaultFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // A relative or empty value is passed over for HOME, since a relative folder would move with
    // the working directory.
    if (xdg != nullptr && xdg[0] == '/')
        return std::filesystem::path(xdg) / "hollisk" / "drafts";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache" / "hollisk" / "drafts";
}

std::filesystem::path DraftCache::fileFor(const std::string& recordingKey, const std::string& model) const
{
    // The key "a b" with the model "openai/whisper-base" gives "a_b--openai_whisper-base.json".
    return folder_ / (fileNamePart(recordingKey) + "--" + fileNamePart(model) + ".json");
}

std::optional<Draft> DraftCache::find(const std::string& recordingKey, const std::string& model) const
{
    std::ifstream file(fileFor(recordingKey, model), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    // An empty file leaves no text, which the parser refuses, so it counts as no draft.
    text << file.rdbuf();
    std::optional<Draft> draft = draftFromJson(text.str());
    // Two models whose names differ only in what the file name cannot hold
    // share a file: the one inside tells.
    if (!draft || draft->model != model)
        return std::nullopt;
    return draft;
}

void DraftCache::store(const std::string& recordingKey, const Draft& draft) const
{
    std::error_code error;
    // An error here is not looked at: without the folder the file below cannot open, and the check
    // after the flush throws.
    std::filesystem::create_directories(folder_, error);
    const std::filesystem::path path = fileFor(recordingKey, draft.model);
    // In the same folder, so that the rename stays on one file system and replaces the old draft
    // in one step; the process ID keeps two running programs off each other's unfinished file.
    const std::filesystem::path aside = path.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << draftToJson(draft);
        // Flushing brings out write errors still hidden by the buffer, such as a full disk, before
        // the rename can replace a good draft.
        if (!out.flush())
            throw std::runtime_error("The draft cannot be kept in " + folder_.string() + ".");
    }
    std::filesystem::rename(aside, path, error);
    if (error) {
        std::filesystem::remove(aside, error);
        throw std::runtime_error("The draft cannot be kept in " + folder_.string() + ".");
    }
}

} // namespace hollisk::speech

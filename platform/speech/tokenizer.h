#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hollisk::speech {

// The tokens of a Whisper checkpoint that steer its decoder, looked up by
// name, so that English-only and multilingual checkpoints (whose ids differ)
// are both read right.
struct SpecialTokens {
    std::int32_t endOfText = -1; // <|endoftext|>: the first special token
    std::int32_t startOfTranscript = -1; // <|startoftranscript|>
    std::int32_t startOfPrevious = -1; // <|startofprev|>: before a prompt
    std::int32_t transcribe = -1; // -1 where the checkpoint has no such token
    std::int32_t translate = -1;
    std::int32_t noTimestamps = -1; // <|notimestamps|>
    std::int32_t noSpeech = -1; // <|nospeech|>, or <|nocaptions|> in older checkpoints
    std::int32_t timestampBegin = -1; // <|0.00|>; each next id is 0.02 s later
};

// Turns a Whisper checkpoint's token ids back into text: byte-level BPE, as
// the hub's tokenizer files (vocab.json and added_tokens.json, or
// tokenizer.json) describe it. Encoding is not needed: the transcriber only
// reads what the decoder writes.
class Tokenizer {
public:
    // Reads the tokenizer files in `folder`. Throws std::runtime_error with a
    // sentence for the user when they are missing or damaged.
    static Tokenizer fromFolder(const std::filesystem::path& folder);

    // From the files' contents: vocab.json's text, and added_tokens.json's
    // (may be empty when the vocabulary holds the special tokens too).
    static Tokenizer fromJson(std::string_view vocabulary, std::string_view addedTokens);

    const SpecialTokens& special() const noexcept { return special_; }
    std::int32_t size() const noexcept { return static_cast<std::int32_t>(bytes_.size()); }

    // The bytes a token stands for: a piece of UTF-8 that may stop inside a
    // character; for a special token its name ("<|en|>").
    const std::string& bytesOf(std::int32_t id) const;

    // The text of `ids`, leaving out special and timestamp tokens; bytes that
    // do not form UTF-8 (a character cut off at the end) become U+FFFD.
    std::string decode(std::span<const std::int32_t> ids) const;

    bool isTimestamp(std::int32_t id) const noexcept { return id >= special_.timestampBegin && id < size(); }
    bool isText(std::int32_t id) const noexcept { return id >= 0 && id < special_.endOfText; }
    // Seconds into the window of a timestamp token.
    double timestampSeconds(std::int32_t id) const noexcept { return (id - special_.timestampBegin) * 0.02; }

    // The language tokens, by code ("en", "de", "yue"...). English-only
    // checkpoints have them too, but were not trained to read them.
    const std::map<std::string, std::int32_t>& languages() const noexcept { return languages_; }
    std::optional<std::int32_t> languageToken(std::string_view code) const;
    // The code of a language token; empty for any other id.
    std::string languageCode(std::int32_t id) const;

    // The id of a token by its exact text in the vocabulary ("Ġ" for a space).
    std::optional<std::int32_t> idOf(std::string_view token) const;

private:
    Tokenizer() = default;
    void add(std::int32_t id, std::string text, bool special);
    void findSpecialTokens();

    std::vector<std::string> bytes_;
    std::vector<std::string> pieces_; // the vocabulary's text of each token
    std::map<std::string, std::int32_t, std::less<>> ids_;
    std::map<std::string, std::int32_t> languages_;
    SpecialTokens special_;
};

// Replaces what is not UTF-8 in `bytes` by U+FFFD, one for each maximal bad
// sequence, as a decoder that replaces errors does.
std::string validUtf8(std::string_view bytes);

// True when `bytes` is whole UTF-8: no character cut off or malformed.
bool isValidUtf8(std::string_view bytes);

} // namespace hollisk::speech

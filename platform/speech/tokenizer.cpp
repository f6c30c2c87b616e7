/*
 * Loads a Whisper vocabulary from JSON, finds the tokens that steer the decoder, and turns token
 * ids back into UTF-8 text. Both file layouts end in the same parser, which fills the id and text
 * tables first and looks up the special tokens after, since that search reads the finished tables.
 * Damaged input ends in a std::runtime_error, so no half-filled tokenizer reaches a caller. Text
 * is joined as raw bytes and made valid UTF-8 only at the end, because a token may stop inside a
 * character.
 */
#include "platform/speech/tokenizer.h"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hollisk::speech {
namespace {

// GPT-2's byte-level BPE writes each byte as one printable character: the
// printable Latin-1 bytes as themselves, every other byte as a code point
// from 256 on, in byte order.
std::array<int, 512> byteOfCodePoint()
{
    // 68 bytes are not printable, so the code points in use end at 323 and fit the table; -1 marks
    // those that stand for no byte.
    std::array<int, 512> table{};
    table.fill(-1);
    int next = 256;
    for (int byte = 0; byte < 256; ++byte) {
        // The space, 0x20, is the 33rd byte that fails this test and so becomes 256 + 32 = 288,
        // U+0120, written "Ġ".
        const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || byte >= 0xAE;
        table[static_cast<std::size_t>(printable ? byte : next++)] = byte;
    }
    return table;
}

// The bytes a vocabulary entry stands for; nothing when it holds a
// character outside the byte alphabet (then it is not a byte-level token).
std::optional<std::string> bytesOfPiece(std::string_view piece)
{
    static const std::array<int, 512> table = byteOfCodePoint();
    std::string bytes;
    bytes.reserve(piece.size());
    std::size_t i = 0;
    while (i < piece.size()) {
        const auto lead = static_cast<unsigned char>(piece[i]);
        std::uint32_t codePoint = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            codePoint = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0 && i + 1 < piece.size()) {
            // "Ġ" is C4 A0 in UTF-8: (0x04 << 6) | 0x20 gives 0x120, which the table turns back
            // into a space.
            codePoint = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(piece[i + 1]) & 0x3Fu);
            length = 2;
        } else {
            return std::nullopt; // byte-level characters all lie below U+0200
        }
        if (codePoint >= table.size() || table[codePoint] < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(table[codePoint]));
        i += length;
    }
    return bytes;
}

std::string readWhole(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw std::runtime_error("The model's tokenizer file " + path.filename().string() + " cannot be read.");
    std::ostringstream text;
    text << stream.rdbuf();
    return std::move(text).str();
}

// The length of the UTF-8 character at `bytes[i]`, or 0 where none starts
// whole; `stop` is then where the bad sequence ends.
std::size_t characterLength(std::string_view bytes, std::size_t i, std::size_t& stop)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out, as they could only begin an overlong form of an ASCII character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A smaller second byte would spell a character that fits in two bytes; the limit after F0
        // does the same for three.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        // Anything higher lies beyond U+10FFFF, the last code point.
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // A stray continuation byte or an impossible lead is a bad sequence of one byte.
        stop = i + 1;
        return 0;
    }
    std::size_t j = i + 1;
    // Stops at the first byte that does not fit, without consuming it: in E2 41 only E2 is bad and
    // the 'A' is read next. E2 82 at the end of the text is one bad sequence of two bytes.
    for (; j < i + length && j < bytes.size(); ++j) {
        const auto byte = static_cast<unsigned char>(bytes[j]);
        const bool inRange = j == i + 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!inRange)
            break;
    }
    if (j == i + length)
        return length;
    stop = j; // the lead and the continuation bytes that fitted
    return 0;
}

} // namespace

std::string validUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t stop = i + 1;
        const std::size_t length = characterLength(bytes, i, stop);
        if (length > 0) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            // U+FFFD in UTF-8. The bad sequence holds at least its lead byte, so the loop always
            // moves on.
            text.append("\xEF\xBF\xBD");
            i = stop;
        }
    }
    return text;
}

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t stop = 0;
        const std::size_t length = characterLength(bytes, i, stop);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

Tokenizer Tokenizer::fromFolder(const std::filesystem::path& folder)
{
    // vocab.json wins when both layouts are present; added_tokens.json may be absent.
    if (std::filesystem::exists(folder / "vocab.json")) {
        const std::filesystem::path added = folder / "added_tokens.json";
        return fromJson(readWhole(folder / "vocab.json"),
                        std::filesystem::exists(added) ? readWhole(added) : std::string());
    }
    if (!std::filesystem::exists(folder / "tokenizer.json"))
        throw std::runtime_error("The model has no tokenizer (neither vocab.json nor tokenizer.json).");
    // tokenizer.json holds the same vocabulary under "model", and the
    // special tokens in a list of their own.
    try {
        // Rebuilds the two texts of the other layout, so that one parser serves both. Its
        // std::runtime_error passes the handler below, which catches JSON errors only, and keeps
        // its own message.
        const nlohmann::json whole = nlohmann::json::parse(readWhole(folder / "tokenizer.json"));
        nlohmann::json added = nlohmann::json::object();
        for (const nlohmann::json& token : whole.at("added_tokens"))
            added[token.at("content").get<std::string>()] = token.at("id");
        return fromJson(whole.at("model").at("vocab").dump(), added.dump());
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("The model's tokenizer.json is damaged.");
    }
}

Tokenizer Tokenizer::fromJson(std::string_view vocabulary, std::string_view addedTokens)
{
    Tokenizer tokenizer;
    try {
        const nlohmann::json vocab = nlohmann::json::parse(vocabulary);
        if (!vocab.is_object())
            throw std::runtime_error("The model's vocabulary is not a table of tokens.");
        for (const auto& [piece, id] : vocab.items())
            tokenizer.add(id.get<std::int32_t>(), piece, false);
        // Read after the vocabulary, so where both name the same id, the added token's text takes
        // its place.
        if (!addedTokens.empty()) {
            const nlohmann::json added = nlohmann::json::parse(addedTokens);
            for (const auto& [name, id] : added.items())
                tokenizer.add(id.get<std::int32_t>(), name, true);
        }
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("The model's vocabulary is damaged.");
    }
    tokenizer.findSpecialTokens();
    return tokenizer;
}

void Tokenizer::add(std::int32_t id, std::string text, bool special)
{
    // Ids are dense from 0 in every checkpoint; a wild one is a damaged file,
    // not a reason to allocate gigabytes.
    constexpr std::int32_t MaxTokens = 1 << 20;
    if (id < 0 || id >= MaxTokens)
        throw std::runtime_error("The model's vocabulary holds a token id out of range.");
    const auto index = static_cast<std::size_t>(id);
    // Both tables grow together, so one size serves both. Ids that no entry names stay as empty
    // strings.
    if (index >= bytes_.size()) {
        bytes_.resize(index + 1);
        pieces_.resize(index + 1);
    }
    // A special token's bytes are its name; "<|en|>" is no byte-level text.
    std::optional<std::string> bytes =
        special || text.starts_with("<|") ? std::optional<std::string>(text) : bytesOfPiece(text);
    // Text outside the byte alphabet is kept as it is. The map takes `text` by move, so that line
    // must stay last.
    bytes_[index] = bytes ? std::move(*bytes) : text;
    pieces_[index] = text;
    ids_[std::move(text)] = id;
}

// Needs all tokens added first. The end of text, the start of the transcript and the first
// timestamp are required; the others stay -1 when absent, and their users have to allow for that.
void Tokenizer::findSpecialTokens()
{
    const auto find = [this](std::string_view name) { return idOf(name).value_or(-1); };
    special_.endOfText = find("<|endoftext|>");
    special_.startOfTranscript = find("<|startoftranscript|>");
    special_.startOfPrevious = find("<|startofprev|>");
    special_.transcribe = find("<|transcribe|>");
    special_.translate = find("<|translate|>");
    special_.noTimestamps = find("<|notimestamps|>");
    special_.noSpeech = find("<|nospeech|>");
    if (special_.noSpeech < 0)
        special_.noSpeech = find("<|nocaptions|>");
    // Without a token of that name the timestamps are taken to start right after <|notimestamps|>:
    // 50363 there gives 50364.
    special_.timestampBegin = find("<|0.00|>");
    if (special_.timestampBegin < 0 && special_.noTimestamps >= 0)
        special_.timestampBegin = special_.noTimestamps + 1;
    if (special_.endOfText < 0 || special_.startOfTranscript < 0 || special_.timestampBegin < 0)
        throw std::runtime_error("The model's vocabulary lacks Whisper's special tokens.");

    // The language tokens lie between <|startoftranscript|> and the task
    // tokens: "<|en|>", "<|haw|>", "<|yue|>".
    const std::int32_t end = special_.translate >= 0 ? special_.translate : special_.timestampBegin;
    // The bound on the id matters as much as the length test below: "<|0.00|>" has 8 characters
    // and would pass for a language.
    for (std::int32_t id = special_.startOfTranscript + 1; id < end && id < size(); ++id) {
        const std::string& name = pieces_[static_cast<std::size_t>(id)];
        // "<|en|>" has 6 characters, and dropping two at each end leaves "en". Codes of one to
        // four characters pass; "<|transcribe|>" is too long.
        if (name.size() > 4 && name.size() <= 8 && name.starts_with("<|") && name.ends_with("|>"))
            languages_[name.substr(2, name.size() - 4)] = id;
    }
}

// An id out of range gives a shared empty string, so the result can always be a reference.
const std::string& Tokenizer::bytesOf(std::int32_t id) const
{
    static const std::string none;
    if (id < 0 || id >= size())
        return none;
    return bytes_[static_cast<std::size_t>(id)];
}

// The bytes of all tokens are joined before they are checked. Checked one by one, a character
// split over two tokens would turn into replacement characters.
std::string Tokenizer::decode(std::span<const std::int32_t> ids) const
{
    std::string bytes;
    for (const std::int32_t id : ids) {
        if (isText(id))
            bytes += bytes_[static_cast<std::size_t>(id)];
    }
    return validUtf8(bytes);
}

std::optional<std::int32_t> Tokenizer::languageToken(std::string_view code) const
{
    const auto found = languages_.find(std::string(code));
    if (found == languages_.end())
        return std::nullopt;
    return found->second;
}

// The map leads from code to id, so the way back is a search through it.
std::string Tokenizer::languageCode(std::int32_t id) const
{
    for (const auto& [code, token] : languages_) {
        if (token == id)
            return code;
    }
    return {};
}

// The map's transparent comparison finds a string_view without making a string of it.
std::optional<std::int32_t> Tokenizer::idOf(std::string_view token) const
{
    const auto found = ids_.find(token);
    if (found == ids_.end())
        return std::nullopt;
    return found->second;
}

} // namespace hollisk::speech

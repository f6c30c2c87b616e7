/*
 * Turns a recording into timed phrases, one window of up to 30 s after another. Each window is
 * read, made into log-mel features, encoded and decoded, at rising temperatures if the result
 * looks poor; its timestamp tokens then cut it into phrases, and word times may refine them. The
 * position `seek`, in mel frames, ties the steps together: how far it moves depends on where the
 * last finished phrase or word ended, and it moves forward on every pass. The tokens of kept
 * phrases become the prompt of later windows. A stop request returns the phrases found so far, not
 * marked complete.
 */
#include "platform/speech/transcriber.h"

#include "platform/speech/logit_rules.h"
#include "platform/speech/window_decoder.h"
#include "platform/speech/word_timing.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace hollisk::speech {
namespace {

constexpr int FramesPerTimestep = 2; // mel frames per 0.02 s timestamp step
// The divisor is a double so that no fraction is lost. With the model's 10 ms frames this is 100,
// and a seek of 250 is 2.5 s.
constexpr double FramesPerSecond = SpeechSampleRate / static_cast<double>(MelHop);

// Keeps the samples from the current window's start on, read from the audio
// as the windows move forward, so that a recording of hours is never held
// whole.
class WindowFeed {
public:
    // Keeps a reference, so the audio must outlive the feed. The feed counts samples by what it
    // has read, so nothing else may read from the audio meanwhile.
    explicit WindowFeed(SpeechAudio& audio) : audio_(audio) { }

    // The samples from `start` on, up to a window's worth; fewer only at the
    // end of the audio.
    std::span<const float> window(std::int64_t start)
    {
        // Starts must never go backwards, as dropped samples cannot be read again. With 1000
        // samples held from 0 on and a start of 800, 800 are dropped and the last 200 begin the
        // new window. This moves the buffer, so a span returned earlier is no longer valid.
        if (start > bufferStart_) {
            const auto drop = static_cast<std::size_t>(
                std::min<std::int64_t>(start - bufferStart_, static_cast<std::int64_t>(buffer_.size())));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
            bufferStart_ += static_cast<std::int64_t>(drop);
        }
        // A seek past what was read skips samples unread.
        while (!ended_ && bufferStart_ < start) {
            // At most one window is read at a time, so a long skip needs no large buffer.
            std::vector<float> skipped(
                static_cast<std::size_t>(std::min<std::int64_t>(start - bufferStart_, WindowSamples)));
            const std::size_t got = audio_.read(skipped);
            bufferStart_ += static_cast<std::int64_t>(got);
            ended_ = got < skipped.size();
        }
        // Grows the buffer to a full window, then cuts it back to what arrived. A short read is
        // followed by another; only a read of nothing counts as the end.
        while (!ended_ && buffer_.size() < static_cast<std::size_t>(WindowSamples)) {
            const std::size_t have = buffer_.size();
            buffer_.resize(static_cast<std::size_t>(WindowSamples));
            const std::size_t got = audio_.read(std::span<float>(buffer_).subspan(have));
            buffer_.resize(have + got);
            ended_ = got == 0;
        }
        // The audio ended before `start`. The empty window is what ends the caller's loop.
        if (bufferStart_ < start)
            return {};
        return std::span<const float>(buffer_).first(std::min<std::size_t>(buffer_.size(), WindowSamples));
    }

private:
    SpeechAudio& audio_;
    std::vector<float> buffer_;
    std::int64_t bufferStart_ = 0; // the sample buffer_[0] is
    bool ended_ = false;
};

// Languages written without spaces: their words are timed by character.
bool isSpaceless(const std::string& language)
{
    return language == "zh" || language == "ja" || language == "th" || language == "lo" || language == "my" ||
        language == "yue";
}

// One phrase of a window as decoded: its tokens, timestamps included, as the
// next window's prompt wants them.
struct DecodedSegment {
    DraftSegment draft;
    std::vector<std::int32_t> tokens;
    // Runs parallel to `probabilities`: entry i of one belongs to entry i of the other.
    std::vector<std::int32_t> textTokens;
    std::vector<float> probabilities; // of the text tokens
};

} // namespace

Transcriber::Transcriber(SpeechModel& model, const Tokenizer& tokenizer, const GenerationConfig& config,
                         LogMelFunction logMel)
    : model_(model), tokenizer_(tokenizer), config_(config), logMel_(std::move(logMel))
{
}

// Needs an encoded window. Feeds only the start token and takes the softmax of the logits that
// follow over the language tokens alone, ignoring the rest of the vocabulary. The most likely
// language comes first.
std::vector<std::pair<std::string, double>> Transcriber::detectLanguage()
{
    const std::int32_t start = tokenizer_.special().startOfTranscript;
    model_.resetDecoder();
    const std::span<const float> logits = model_.decode(std::span<const std::int32_t>(&start, 1));
    std::vector<std::pair<std::string, double>> languages;
    double top = -INFINITY;
    for (const auto& [code, id] : tokenizer_.languages()) {
        if (static_cast<std::size_t>(id) < logits.size())
            top = std::max(top, static_cast<double>(logits[static_cast<std::size_t>(id)]));
    }
    double sum = 0;
    for (const auto& [code, id] : tokenizer_.languages()) {
        if (static_cast<std::size_t>(id) >= logits.size())
            continue;
        // Subtracting the highest logit keeps the exponential from overflowing, as no weight
        // exceeds 1. Logits of 12 and 10 give weights 1 and 0.135, so shares of 0.88 and 0.12.
        const double weight = std::exp(logits[static_cast<std::size_t>(id)] - top);
        languages.emplace_back(code, weight);
        sum += weight;
    }
    for (auto& language : languages)
        language.second /= sum;
    std::sort(languages.begin(), languages.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return languages;
}

// `stop` and `progress` may both be empty. A language the model cannot serve is refused before any
// audio is read.
Draft Transcriber::transcribe(SpeechAudio& audio, const TranscribeOptions& options, const std::atomic<bool>* stop,
                              const ProgressFunction& progress)
{
    const SpecialTokens& special = tokenizer_.special();
    const ModelDimensions& dimensions = model_.dimensions();
    const bool multilingual = isMultilingual(config_, dimensions);
    if (!multilingual && !options.language.empty() && options.language != "en")
        throw std::runtime_error("This model understands English only; choose a multilingual one for '" +
                                 options.language + "'.");
    // The start sequence below dereferences the token of this language, so an unknown code must
    // end here.
    if (multilingual && !options.language.empty() && !tokenizer_.languageToken(options.language))
        throw std::runtime_error("The model knows no language '" + options.language + "'.");

    LogitRules rules;
    rules.special = &special;
    rules.suppress = config_.suppressTokens;
    // These tokens belong in the prompt, not in the decoder's output. One that the checkpoint
    // lacks goes into the list as -1.
    for (const std::int32_t token :
         {special.transcribe, special.translate, special.startOfTranscript, special.startOfPrevious,
          tokenizer_.idOf("<|startoflm|>").value_or(-1), special.noSpeech})
        rules.suppress.push_back(token);
    rules.suppressAtBegin = config_.beginSuppressTokens;
    // Without a list from the configuration, the space and the end of text are used. The bytes are
    // "Ġ", the vocabulary's spelling of a space.
    if (rules.suppressAtBegin.empty())
        rules.suppressAtBegin = {tokenizer_.idOf("\xC4\xA0").value_or(-1), special.endOfText};
    rules.maxInitialTimestampIndex = config_.maxInitialTimestampIndex;
    const WindowDecoder decoder(model_, tokenizer_, rules);
    const WordAligner aligner(model_, tokenizer_, config_.alignmentHeads);
    // One generator serves all windows, so what it yields in a later window depends on the draws
    // before it.
    std::mt19937 random(options.seed);

    Draft draft;
    // Stays empty for a multilingual model without a chosen language, until the first window with
    // sound decides it.
    draft.language = multilingual ? options.language : "en";
    const double totalSeconds = static_cast<double>(audio.expectedSamples()) / SpeechSampleRate;
    const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };

    WindowFeed feed(audio);
    std::vector<float> padded(WindowSamples);
    std::vector<std::int32_t> allTokens;
    // The prompt is `allTokens` from this index on; moving the index to the end empties the prompt
    // without erasing tokens.
    std::size_t promptResetSince = 0;
    double lastSpeechEnd = 0;
    std::int64_t seek = 0; // in mel frames
    try {
        while (!stopped()) {
            const std::span<const float> samples = feed.window(seek * MelHop);
            // Whole frames only: a tail shorter than one frame counts as 0 and ends the loop.
            const int segmentFrames = static_cast<int>(samples.size() / MelHop);
            if (segmentFrames == 0)
                break;
            // A window whose samples all stay under the peak is passed over before the costly
            // encoding; one louder sample is enough to have it decoded.
            if (std::all_of(samples.begin(), samples.end(),
                            [&options](float sample) { return std::abs(sample) < options.silencePeak; })) {
                seek += segmentFrames;
                if (progress)
                    progress({static_cast<double>(seek) / FramesPerSecond, totalSeconds, {}});
                continue;
            }
            // The window's sound, then silence; the frames past the sound are
            // blank, as in a window cut from the features of the whole.
            std::fill(std::copy(samples.begin(), samples.end(), padded.begin()), padded.end(), 0.0f);
            std::vector<float> mel = logMel_(padded);
            constexpr auto frames = static_cast<std::size_t>(WindowFrames);
            const std::size_t bins = mel.size() / frames;
            // The features lie bin by bin, so each row has its own tail to clear. With 1000 frames
            // of sound in rows of 3000, bin 2 is cleared from 7000 up to 9000.
            for (std::size_t bin = 0; bin < bins; ++bin)
                std::fill(mel.begin() + static_cast<std::ptrdiff_t>(bin * frames) + segmentFrames,
                          mel.begin() + static_cast<std::ptrdiff_t>((bin + 1) * frames), 0.0f);
            model_.encode(mel);

            // Must follow the encoding, which detection listens to. It runs once: later windows
            // keep the language found here.
            if (draft.language.empty()) {
                const auto languages = detectLanguage();
                draft.language = languages.empty() ? "en" : languages.front().first;
            }
            // A multilingual model is told the language and the task after the start token; an
            // English-only one gets the start token alone.
            std::vector<std::int32_t> start{special.startOfTranscript};
            if (multilingual) {
                start.push_back(*tokenizer_.languageToken(draft.language));
                start.push_back(options.translate ? special.translate : special.transcribe);
            }
            // A view into `allTokens`, which grows only after this window is decoded, so it stays
            // valid through every attempt.
            const std::span<const std::int32_t> prompt = options.conditionOnPreviousText
                ? std::span<const std::int32_t>(allTokens).subspan(promptResetSince)
                : std::span<const std::int32_t>();

            WindowDecoding result;
            // Tries the temperatures in order and stops at the first acceptable result; when none
            // is, the last one stands.
            for (const float temperature : options.temperatures) {
                result = decoder.decode(prompt, start, temperature, random, stop);
                // Say the limits are -1.0 for the average and 2.4 for the compression. An average
                // of -1.2 is a guess, and a ratio of 2.6 means text that repeats itself; either
                // asks for another attempt. A window that also looks silent is not tried again,
                // since it is skipped below.
                const bool guess = result.averageLogProbability < options.logProbabilityThreshold;
                const bool silent = result.noSpeechProbability > options.noSpeechThreshold && guess;
                if (silent || (result.compressionRatio <= options.compressionRatioThreshold && !guess))
                    break;
            }

            const std::int64_t previousSeek = seek;
            const double windowStart = static_cast<double>(seek) / FramesPerSecond;
            // A high chance of no speech is not enough to skip the window: text decoded with an
            // average above the threshold is kept.
            if (result.noSpeechProbability > options.noSpeechThreshold &&
                !(result.averageLogProbability > options.logProbabilityThreshold)) {
                seek += segmentFrames; // no speech in this window
            } else {
                // Phrases end at each pair of timestamps (an end, then the
                // next start).
                const std::vector<std::int32_t>& tokens = result.tokens;
                const auto timestampAt = [&](std::size_t i) { return tokenizer_.isTimestamp(tokens[i]); };
                // Text followed by one lone timestamp: the last phrase was closed and no other
                // begun, so the rest of the window holds no speech.
                const bool singleTimestampEnding =
                    tokens.size() >= 2 && !timestampAt(tokens.size() - 2) && timestampAt(tokens.size() - 1);
                // For <0.00> a <2.00> <2.00> b <5.00> the only pair gives a cut at index 3, and
                // the lone last timestamp adds one at 6. That makes two phrases, 0 to 2 s and 2 to
                // 5 s.
                std::vector<std::size_t> cuts;
                for (std::size_t i = 1; i < tokens.size(); ++i) {
                    if (timestampAt(i - 1) && timestampAt(i))
                        cuts.push_back(i);
                }
                std::vector<DecodedSegment> segments;
                // Takes the tokens [from, to). The decoder's probabilities are indexed like its
                // tokens, so they are picked out in the same pass.
                const auto addSegment = [&](std::size_t from, std::size_t to, double begin, double end) {
                    DecodedSegment segment;
                    segment.draft.start = begin;
                    segment.draft.end = end;
                    for (std::size_t i = from; i < to; ++i) {
                        segment.tokens.push_back(tokens[i]);
                        if (tokenizer_.isText(tokens[i])) {
                            segment.textTokens.push_back(tokens[i]);
                            segment.probabilities.push_back(result.probabilities[i]);
                        }
                    }
                    segment.draft.text = tokenizer_.decode(segment.tokens);
                    segments.push_back(std::move(segment));
                };
                if (!cuts.empty()) {
                    if (singleTimestampEnding)
                        cuts.push_back(tokens.size());
                    std::size_t from = 0;
                    for (const std::size_t to : cuts) {
                        // A cut lies between two timestamps, so the token before it ends one
                        // phrase and the token at it starts the next. Both count from the window's
                        // start.
                        addSegment(from, to, windowStart + tokenizer_.timestampSeconds(tokens[from]),
                                   windowStart + tokenizer_.timestampSeconds(tokens[to - 1]));
                        from = to;
                    }
                    if (singleTimestampEnding) {
                        seek += segmentFrames; // no speech after the last timestamp
                    } else {
                        // The unfinished phrase after the last pair is decoded
                        // again from its start in the next window.
                        seek += std::int64_t{tokens[from - 1] - special.timestampBegin} * FramesPerTimestep;
                    }
                } else {
                    // Without a pair the whole window is one phrase. It lasts as long as the
                    // sound, unless a timestamp says otherwise: with 1500 frames and a last
                    // timestamp of 8.40 it ends at 8.4 s, yet the seek still moves 1500 frames.
                    double duration = segmentFrames / FramesPerSecond;
                    const auto last = std::find_if(tokens.rbegin(), tokens.rend(), [this](std::int32_t token) {
                        return tokenizer_.isTimestamp(token);
                    });
                    // <0.00> as the last timestamp tells no length; used as one, it would make an
                    // instant that is dropped below.
                    if (last != tokens.rend() && *last != special.timestampBegin)
                        duration = tokenizer_.timestampSeconds(*last);
                    addSegment(0, tokens.size(), windowStart, windowStart + duration);
                    seek += segmentFrames;
                }

                if (options.wordTimestamps && aligner.canAlign()) {
                    std::vector<std::int32_t> textTokens;
                    std::vector<float> probabilities;
                    std::vector<std::vector<std::int32_t>> perSegment;
                    std::vector<DraftSegment> drafts;
                    // The window's text is aligned in one go, so the phrases are joined here;
                    // `perSegment` keeps which tokens belong to which phrase.
                    for (const DecodedSegment& segment : segments) {
                        textTokens.insert(textTokens.end(), segment.textTokens.begin(), segment.textTokens.end());
                        probabilities.insert(probabilities.end(), segment.probabilities.begin(),
                                             segment.probabilities.end());
                        perSegment.push_back(segment.textTokens);
                        drafts.push_back(segment.draft);
                    }
                    placeWords(
                        drafts, perSegment,
                        aligner.align(start, textTokens, probabilities, segmentFrames, isSpaceless(draft.language)),
                        windowStart, lastSpeechEnd);
                    // One draft was made for each segment in the same order, so the index brings
                    // each back to its own.
                    for (std::size_t i = 0; i < segments.size(); ++i)
                        segments[i].draft = std::move(drafts[i]);
                    // Words tell better than timestamps where the speech stopped.
                    if (!singleTimestampEnding) {
                        // Only the last phrase that has words counts. A last word ending at 41.37
                        // s puts the seek at frame 4137, in place of the one from the timestamps.
                        for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
                            if (segment->draft.words.empty())
                                continue;
                            const double lastWordEnd = segment->draft.words.back().end;
                            const auto wordSeek = static_cast<std::int64_t>(std::lround(lastWordEnd * FramesPerSecond));
                            // A word that does not end past the window's start would not move the
                            // seek forward, so the seek from the timestamps is kept.
                            if (lastWordEnd > windowStart && wordSeek > previousSeek)
                                seek = wordSeek;
                            break;
                        }
                    }
                }
                // A pair <0.00> <0.00> as the only cut moves the seek by 0 frames, which would
                // decode this window forever.
                if (seek <= previousSeek)
                    seek = previousSeek + segmentFrames; // never the same window twice

                // Marks where this window's phrases begin, so that progress reports only the new
                // ones.
                const std::size_t firstAdded = draft.segments.size();
                for (DecodedSegment& segment : segments) {
                    // An instant, or a phrase of blanks, says nothing.
                    if (segment.draft.start == segment.draft.end ||
                        segment.draft.text.find_first_not_of(" \t\n") == std::string::npos)
                        continue;
                    // Only kept phrases join the prompt, with their timestamps. This must come
                    // before the reset below, which moves the index past them.
                    allTokens.insert(allTokens.end(), segment.tokens.begin(), segment.tokens.end());
                    draft.segments.push_back(std::move(segment.draft));
                }
                // What was guessed at a high temperature is no context to
                // go on from.
                if (!options.conditionOnPreviousText || result.temperature > 0.5f)
                    promptResetSince = allTokens.size();
                // The span points into the draft, which may move its phrases when it grows, so the
                // callback must not keep it.
                if (progress)
                    progress({static_cast<double>(seek) / FramesPerSecond, totalSeconds,
                              std::span<const DraftSegment>(draft.segments).subspan(firstAdded)});
                continue;
            }
            // Reached only by a window skipped as having no speech; the prompt stays as it was.
            if (progress)
                progress({static_cast<double>(seek) / FramesPerSecond, totalSeconds, {}});
        }
    } catch (const DecodingStopped&) {
        // Leaves out the window that was being decoded; the phrases of earlier windows are
        // returned.
        return draft;
    }
    // A stop seen between two windows ends the loop without an exception, so it is asked for once
    // more here.
    draft.complete = !stopped();
    return draft;
}

} // namespace hollisk::speech

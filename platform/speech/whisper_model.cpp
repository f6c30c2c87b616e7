/*
 * Runs a Whisper encoder and decoder on the CPU, from a safetensors checkpoint to the scores of
 * the next token. Construction resolves each weight to a pointer and sizes the work buffers from
 * the config. encode() turns one log-mel window into encoder states and projects them into
 * cross-attention keys and values for each decoder layer; decode() then appends tokens behind
 * those already held and returns the logits after the last one. On the way the decoder records the
 * cross-attention rows of chosen heads, which alignmentWeights() copies out. A window must be
 * encoded before tokens are decoded, and decoded_, the number of token positions held, ties the
 * caches and the recorded rows together.
 */
#include "platform/speech/whisper_model.h"

#include "platform/speech/model_file_error.h"
#include "platform/speech/open_blas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace hollisk::speech {

namespace {

constexpr std::size_t kTaps = 3; // both convolutions are 3 wide

// A negative value would wrap to a huge index, so ranges are checked on the int before it is
// converted, as decode() does with tokens.
std::size_t size(int value) { return static_cast<std::size_t>(value); }

} // namespace

// Buffers get their largest size here, so encode() and decode() only write into them and take
// their limits from the same config values.
WhisperModel::WhisperModel(const std::filesystem::path& folder, int threads)
    : config_(readModelConfig(folder)),
      file_(folder / "model.safetensors"),
      team_(std::max(1, threads)),
      keptHeads_(config_.alignmentHeads)
{
    openBlas(); // refuses the model at once where OpenBLAS is missing
    loadWeights();

    const ModelDimensions& d = config_.dimensions;
    const std::size_t width = size(d.width);
    const std::size_t audio = size(d.audioContext);
    const std::size_t text = size(d.textContext);
    // The second convolution has stride 2, so it takes two mel frames to make one encoder
    // position: an audioContext of 1500 needs 3000 frames, 30 s at 10 ms each.
    const std::size_t frames = 2 * audio;
    // The two extra rows, one before the first frame and one after the last, are the padding of a
    // 3-wide convolution. They are zeroed here and must stay so: encode() writes only the rows
    // between them.
    melByTime_.assign((frames + 2) * size(d.melBins), 0.0f);
    convolved_.assign((frames + 2) * width, 0.0f);
    for (auto* buffer : {&hidden_, &normed_, &queries_, &keys_, &values_, &attended_, &encoded_}) {
        buffer->assign(audio * width, 0.0f);
    }
    feedForward_.assign(audio * size(config_.feedForwardWidth), 0.0f);
    // Room for each thread of the team. A row of attention weights has one value per key, which is
    // audio in the encoder and cross-attention and at most text in self-attention, so the larger
    // of the two serves all.
    scratch_.assign(team_.size() * kAttentionBlock * std::max(audio, text), 0.0f);
    // One slab of audio rows per decoder layer, back to back; layer i starts at i * audio * width.
    crossKeys_.assign(size(d.decoderLayers) * audio * width, 0.0f);
    crossValues_.assign(crossKeys_.size(), 0.0f);
    selfKeys_.assign(size(d.decoderLayers) * text * width, 0.0f);
    selfValues_.assign(selfKeys_.size(), 0.0f);
    for (auto* buffer : {&tokenHidden_, &tokenNormed_, &tokenQueries_, &tokenAttended_}) {
        buffer->assign(text * width, 0.0f);
    }
    tokenFeedForward_.assign(text * size(config_.feedForwardWidth), 0.0f);
    logits_.assign(size(d.vocabulary), 0.0f);
    // One text by audio matrix per kept head, in the order of keptHeads_, with a row for each
    // token position.
    keptWeights_.assign(keptHeads_.size() * text * audio, 0.0f);
    keptRows_.assign(size(d.heads), nullptr);
}

WhisperModel::~WhisperModel() = default;

// Finds a weight and checks its shape against the config. The pointer returned owns nothing: the
// memory belongs to file_ or tensors_, which must outlive every use of it.
const float* WhisperModel::tensor(const std::string& name, std::vector<std::size_t> shape)
{
    const auto found = file_.entries().find(name);
    if (found == file_.entries().end()) {
        throw ModelFileError("The model file " + file_.path().string() + " has no tensor " + name +
                             ", so it is not a Whisper checkpoint of transformers' layout.");
    }
    // The products later take their sizes from the config alone, so a mismatch let through here
    // would have them read past the tensor.
    if (found->second.shape != shape) {
        throw ModelFileError("The model file " + file_.path().string() + " has a tensor " + name + " of shape " +
                             describeShape(found->second.shape) + " where its config.json implies " +
                             describeShape(shape) + ".");
    }
    FloatTensor values = file_.floats(name);
    // Floats stored as F32 at an aligned offset are used where they lie, without being kept in
    // tensors_. An offset of 4098, say, is not a multiple of 4 and takes the other path.
    if (found->second.type == SafetensorsFile::Type::F32 && values.data() != nullptr &&
        found->second.offset % alignof(float) == 0) {
        return values.data();
    }
    // `values` ends with this call, so it is moved into tensors_ to keep the returned pointer
    // valid.
    tensors_.push_back(std::move(values));
    return tensors_.back().data();
}

// The weight is laid out with one row per output. Without a bias the pointer is null, and no bias
// tensor is looked up, since a missing name throws.
LinearWeights WhisperModel::linearWeights(const std::string& prefix, std::size_t outputs, std::size_t inputs, bool bias)
{
    LinearWeights weights;
    weights.weight = tensor(prefix + ".weight", {outputs, inputs});
    weights.bias = bias ? tensor(prefix + ".bias", {outputs}) : nullptr;
    weights.outputs = outputs;
    weights.inputs = inputs;
    return weights;
}

NormWeights WhisperModel::normWeights(const std::string& prefix)
{
    const std::size_t width = size(config_.dimensions.width);
    return {tensor(prefix + ".weight", {width}), tensor(prefix + ".bias", {width})};
}

// The key projection is the one without a bias in this layout; asking for it would make tensor()
// throw. `prefix` comes without a trailing dot, unlike the one feedForwardBlock() takes.
WhisperModel::AttentionBlock WhisperModel::attentionBlock(const std::string& prefix, const std::string& norm)
{
    const std::size_t width = size(config_.dimensions.width);
    return {normWeights(norm), linearWeights(prefix + ".q_proj", width, width, true),
            linearWeights(prefix + ".k_proj", width, width, false),
            linearWeights(prefix + ".v_proj", width, width, true),
            linearWeights(prefix + ".out_proj", width, width, true)};
}

WhisperModel::FeedForwardBlock WhisperModel::feedForwardBlock(const std::string& prefix)
{
    const std::size_t width = size(config_.dimensions.width);
    const std::size_t inner = size(config_.feedForwardWidth);
    return {normWeights(prefix + "final_layer_norm"), linearWeights(prefix + "fc1", inner, width, true),
            linearWeights(prefix + "fc2", width, inner, true)};
}

void WhisperModel::loadWeights()
{
    const ModelDimensions& d = config_.dimensions;
    const std::size_t width = size(d.width);

    // Convolution weights come as [out][in][tap]; the encoder wants one
    // [out][in] matrix per tap, so each tap is one product.
    const auto byTap = [&](const std::string& name, std::size_t inputs) {
        const float* stored = tensor(name, {width, inputs, kTaps});
        std::vector<float> taps(kTaps * width * inputs);
        for (std::size_t out = 0; out < width; ++out) {
            for (std::size_t in = 0; in < inputs; ++in) {
                for (std::size_t tap = 0; tap < kTaps; ++tap) {
                    // With width 2 and 2 inputs, out 1, in 0, tap 2 is read from (1 * 2 + 0) * 3 +
                    // 2 = 8 and written to (2 * 2 + 1) * 2 + 0 = 10, in the third matrix.
                    taps[(tap * width + out) * inputs + in] = stored[(out * inputs + in) * kTaps + tap];
                }
            }
        }
        // The reordered copy has to outlive this lambda, as the convolution pointers refer to it
        // for the model's life.
        tensors_.emplace_back(std::vector<std::size_t>{kTaps, width, inputs}, std::move(taps));
        return tensors_.back().data();
    };
    convolution1_ = byTap("model.encoder.conv1.weight", size(d.melBins));
    convolution1Bias_ = tensor("model.encoder.conv1.bias", {width});
    convolution2_ = byTap("model.encoder.conv2.weight", width);
    convolution2Bias_ = tensor("model.encoder.conv2.bias", {width});
    encoderPositions_ = tensor("model.encoder.embed_positions.weight", {size(d.audioContext), width});

    for (int index = 0; index < d.encoderLayers; ++index) {
        const std::string prefix = "model.encoder.layers." + std::to_string(index) + ".";
        encoderLayers_.push_back(
            {attentionBlock(prefix + "self_attn", prefix + "self_attn_layer_norm"), feedForwardBlock(prefix)});
    }
    encoderNorm_ = normWeights("model.encoder.layer_norm");

    // Used twice in decode(): a row is looked up for each input token, and the whole matrix
    // projects the last state onto the vocabulary.
    tokenEmbedding_ = tensor("model.decoder.embed_tokens.weight", {size(d.vocabulary), width});
    decoderPositions_ = tensor("model.decoder.embed_positions.weight", {size(d.textContext), width});
    for (int index = 0; index < d.decoderLayers; ++index) {
        const std::string prefix = "model.decoder.layers." + std::to_string(index) + ".";
        decoderLayers_.push_back({attentionBlock(prefix + "self_attn", prefix + "self_attn_layer_norm"),
                                  attentionBlock(prefix + "encoder_attn", prefix + "encoder_attn_layer_norm"),
                                  feedForwardBlock(prefix)});
    }
    decoderNorm_ = normWeights("model.decoder.layer_norm");
}

// Sums one matrix product per tap into `out`, then applies GELU once to the finished sum. `in`
// needs a padding row at each end, and `out` must not overlap it.
void WhisperModel::convolve(Rows in, const float* weights, std::size_t inputs, std::size_t stride, const float* bias,
                            Rows out)
{
    // out[t] = bias + Σ_tap W_tap · in[stride t + tap - 1]; `in` has a
    // silent row before its first, so tap 0 of row 0 reads it.
    const std::size_t width = size(config_.dimensions.width);
    for (std::size_t tap = 0; tap < kTaps; ++tap) {
        // Skips `tap` rows, then steps `stride` rows at a time. With stride 2, output row 3 reads
        // padded rows 6, 7 and 8, which are frames 5, 6 and 7.
        const Rows shifted{in.data + tap * in.stride, out.rows, in.stride * stride};
        // The first tap overwrites what `out` held from the last window and brings in the bias;
        // the others add to it, so the bias counts once.
        linear(team_, shifted, {weights + tap * width * inputs, tap == 0 ? bias : nullptr, width, inputs}, out,
               tap != 0);
    }
    gelu(team_, out, width);
}

// Replaces the window the decoder attends to. The size is checked before anything is written, so a
// refused call leaves the previous window usable.
void WhisperModel::encode(std::span<const float> logMel)
{
    const ModelDimensions& d = config_.dimensions;
    const std::size_t melBins = size(d.melBins);
    const std::size_t width = size(d.width);
    const std::size_t audio = size(d.audioContext);
    const std::size_t frames = 2 * audio;
    if (logMel.size() != melBins * frames) {
        throw std::invalid_argument("an encoder window holds " + std::to_string(melBins) + " rows of " +
                                    std::to_string(frames) + " frames, not " + std::to_string(logMel.size()) +
                                    " values");
    }
    // Turns rows by bin into rows by time, one row down to leave the leading padding. With 80 bins
    // and 3000 frames, bin 2 of frame 10 moves from 6010 to 11 * 80 + 2 = 882.
    for (std::size_t bin = 0; bin < melBins; ++bin) {
        for (std::size_t t = 0; t < frames; ++t) {
            melByTime_[(t + 1) * melBins + bin] = logMel[bin * frames + t];
        }
    }
    // Starts at row 1, so that the first convolution's output already lies between the silent rows
    // the second one needs.
    const Rows convolvedRows{convolved_.data() + width, frames, width};
    convolve({melByTime_.data(), frames + 2, melBins}, convolution1_, melBins, 1, convolution1Bias_, convolvedRows);
    const Rows hidden{hidden_.data(), audio, width};
    convolve({convolved_.data(), frames + 2, width}, convolution2_, width, 2, convolution2Bias_, hidden);
    for (std::size_t i = 0; i < audio * width; ++i) {
        hidden_[i] += encoderPositions_[i];
    }

    for (const EncoderLayer& layer : encoderLayers_) {
        runEncoderLayer(layer);
    }
    layerNorm(team_, hidden, width, encoderNorm_, {encoded_.data(), audio, width});

    // What every decoder step attends to: computed once per window.
    const Rows encoded{encoded_.data(), audio, width};
    for (std::size_t index = 0; index < decoderLayers_.size(); ++index) {
        const std::size_t offset = index * audio * width;
        linear(team_, encoded, decoderLayers_[index].cross.key, {crossKeys_.data() + offset, audio, width});
        linear(team_, encoded, decoderLayers_[index].cross.value, {crossValues_.data() + offset, audio, width});
    }
    // The self-attention cache and recorded rows belong to the previous window's tokens, so the
    // decoder starts again from position 0.
    encodedWindow_ = true;
    resetDecoder();
}

// Updates hidden_ in place: attention and the feed-forward block each work on a normalised copy
// and add their result back. The other buffers are scratch that the next layer overwrites.
void WhisperModel::runEncoderLayer(const EncoderLayer& layer)
{
    const ModelDimensions& d = config_.dimensions;
    const std::size_t width = size(d.width);
    const std::size_t audio = size(d.audioContext);
    const Rows hidden{hidden_.data(), audio, width};
    const Rows normed{normed_.data(), audio, width};
    const Rows queries{queries_.data(), audio, width};
    const Rows keys{keys_.data(), audio, width};
    const Rows values{values_.data(), audio, width};
    const Rows attended{attended_.data(), audio, width};
    const Rows feedForward{feedForward_.data(), audio, size(config_.feedForwardWidth)};

    const AttentionBlock& block = layer.attention;
    layerNorm(team_, hidden, width, block.norm, normed);
    linear(team_, normed, block.query, queries);
    linear(team_, normed, block.key, keys);
    linear(team_, normed, block.value, values);
    attention(team_, queries, keys, values, {size(d.heads), width / size(d.heads), false, 0}, attended, scratch_);
    // The last argument adds the product to `hidden` instead of replacing it, which makes the
    // residual connection.
    linear(team_, attended, block.out, hidden, true);

    runFeedForward(layer.feedForward, hidden, normed, feedForward);
}

// Shared by encoder and decoder layers. `normed` and `inner` are overwritten, so the attention
// step must be finished with `normed` before this runs.
void WhisperModel::runFeedForward(const FeedForwardBlock& block, Rows hidden, Rows normed, Rows inner)
{
    layerNorm(team_, hidden, size(config_.dimensions.width), block.norm, normed);
    linear(team_, normed, block.in, inner);
    gelu(team_, inner, inner.stride);
    linear(team_, inner, block.out, hidden, true);
}

// Setting the count back is enough: cached keys, values and recorded rows past decoded_ are not
// read until a later decode() has overwritten them.
void WhisperModel::resetDecoder() { decoded_ = 0; }

// Feeds tokens in after those already held, so a caller passes only the new ones: the whole prompt
// first, then each chosen token. The span returned views logits_, which the next call overwrites.
std::span<const float> WhisperModel::decode(std::span<const std::int32_t> tokens)
{
    const ModelDimensions& d = config_.dimensions;
    const std::size_t width = size(d.width);
    if (!encodedWindow_) {
        throw std::logic_error("decode() before any window was encoded");
    }
    if (tokens.empty()) {
        throw std::invalid_argument("decode() needs at least one token");
    }
    // Checked before any work. With a context of 448 and 440 tokens held, 8 more fit and 9 throw.
    if (decoded_ + tokens.size() > size(d.textContext)) {
        throw std::length_error("the decoder holds at most " + std::to_string(d.textContext) + " tokens a window");
    }
    const std::size_t first = decoded_;
    const std::size_t count = tokens.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t token = tokens[i];
        if (token < 0 || token >= d.vocabulary) {
            throw std::out_of_range("token " + std::to_string(token) + " is outside the vocabulary");
        }
        const float* embedding = tokenEmbedding_ + size(token) * width;
        // Positions go on from the tokens already held: with 4 held, the first new token takes
        // position 4.
        const float* position = decoderPositions_ + (first + i) * width;
        const float scale = config_.scaleEmbedding ? std::sqrt(static_cast<float>(width)) : 1.0f;
        float* row = tokenHidden_.data() + i * width;
        for (std::size_t c = 0; c < width; ++c) {
            row[c] = embedding[c] * scale + position[c];
        }
    }
    for (std::size_t index = 0; index < decoderLayers_.size(); ++index) {
        runDecoderLayer(index, first, count);
    }
    // Advanced only after the last layer, since all layers must place their rows at the same
    // `first`. A throw before this leaves the count as it was, and the next call writes over the
    // partial rows.
    decoded_ += count;

    // Only the last token's logits are asked for: the output projection,
    // the largest product of a step, runs on one row.
    const Rows last{tokenHidden_.data() + (count - 1) * width, 1, width};
    const Rows lastNormed{tokenNormed_.data(), 1, width};
    layerNorm(team_, last, width, decoderNorm_, lastNormed);
    linear(team_, lastNormed, {tokenEmbedding_, nullptr, size(d.vocabulary), width},
           {logits_.data(), 1, logits_.size()});
    return logits_;
}

// Runs the new tokens through one layer, in place in tokenHidden_: self-attention over the cache,
// cross-attention over the window, then feed-forward. It relies on cache rows 0 to first - 1 of
// this layer being filled by earlier calls.
void WhisperModel::runDecoderLayer(std::size_t index, std::size_t first, std::size_t count)
{
    const ModelDimensions& d = config_.dimensions;
    const std::size_t width = size(d.width);
    const std::size_t audio = size(d.audioContext);
    const std::size_t text = size(d.textContext);
    const DecoderLayer& layer = decoderLayers_[index];
    // Query row 0 is position `first` among the keys, so the shape carries that offset to keep a
    // token from attending to later ones fed in the same call.
    const AttentionShape selfShape{size(d.heads), width / size(d.heads), true, first};
    const AttentionShape crossShape{size(d.heads), width / size(d.heads), false, 0};
    const Rows hidden{tokenHidden_.data(), count, width};
    const Rows normed{tokenNormed_.data(), count, width};
    const Rows queries{tokenQueries_.data(), count, width};
    const Rows attended{tokenAttended_.data(), count, width};
    float* layerKeys = selfKeys_.data() + index * text * width;
    float* layerValues = selfValues_.data() + index * text * width;

    layerNorm(team_, hidden, width, layer.self.norm, normed);
    linear(team_, normed, layer.self.query, queries);
    // Only the new tokens' keys and values are computed, written behind the cached ones; attention
    // then reads all first + count rows. With 4 held and 3 fed, rows 4 to 6 are written and 0 to 6
    // read.
    linear(team_, normed, layer.self.key, {layerKeys + first * width, count, width});
    linear(team_, normed, layer.self.value, {layerValues + first * width, count, width});
    attention(team_, queries, {layerKeys, first + count, width}, {layerValues, first + count, width}, selfShape,
              attended, scratch_);
    linear(team_, attended, layer.self.out, hidden, true);

    // The table is shared by all layers, so it is cleared first; a pointer left from another layer
    // would send this layer's weights into that layer's rows.
    std::fill(keptRows_.begin(), keptRows_.end(), nullptr);
    for (std::size_t k = 0; k < keptHeads_.size(); ++k) {
        if (size(keptHeads_[k].layer) == index) {
            // Points at the row of the first new token in this head's matrix. For kept head 2, a
            // text context of 448 and first 10, that is row 906.
            keptRows_[size(keptHeads_[k].head)] = keptWeights_.data() + (k * text + first) * audio;
        }
    }
    layerNorm(team_, hidden, width, layer.cross.norm, normed);
    linear(team_, normed, layer.cross.query, queries);
    attention(team_, queries, {crossKeys_.data() + index * audio * width, audio, width},
              {crossValues_.data() + index * audio * width, audio, width}, crossShape, attended, scratch_, keptRows_);
    linear(team_, attended, layer.cross.out, hidden, true);

    runFeedForward(layer.feedForward, hidden, normed,
                   {tokenFeedForward_.data(), count, size(config_.feedForwardWidth)});
}

// Returns one block per requested head, in the order asked, each of decoded_ rows by audio values:
// 2 heads after 5 tokens with 1500 positions give 15000 floats. The result is empty right after a
// reset.
std::vector<float> WhisperModel::alignmentWeights(std::span<const AlignmentHead> heads) const
{
    const std::size_t audio = size(config_.dimensions.audioContext);
    const std::size_t text = size(config_.dimensions.textContext);
    std::vector<float> result;
    result.reserve(heads.size() * decoded_ * audio);
    for (const AlignmentHead& head : heads) {
        const auto found = std::find_if(keptHeads_.begin(), keptHeads_.end(), [&](const AlignmentHead& kept) {
            return kept.layer == head.layer && kept.head == head.head;
        });
        if (found == keptHeads_.end()) {
            throw std::invalid_argument("the cross-attention weights of layer " + std::to_string(head.layer) +
                                        " head " + std::to_string(head.head) + " are not kept");
        }
        const float* weights =
            keptWeights_.data() + static_cast<std::size_t>(found - keptHeads_.begin()) * text * audio;
        // Copies just the rows of tokens now held; those behind them may be left from an earlier
        // decoding.
        result.insert(result.end(), weights, weights + decoded_ * audio);
    }
    return result;
}

// Chooses the heads decode() records from now on. All are checked before anything changes, because
// runDecoderLayer() indexes keptRows_ by head without a check.
void WhisperModel::keepAlignmentHeads(std::span<const AlignmentHead> heads)
{
    for (const AlignmentHead& head : heads) {
        if (head.layer < 0 || head.layer >= config_.dimensions.decoderLayers || head.head < 0 ||
            head.head >= config_.dimensions.heads) {
            throw std::invalid_argument("the decoder has no layer " + std::to_string(head.layer) + " head " +
                                        std::to_string(head.head));
        }
    }
    keptHeads_.assign(heads.begin(), heads.end());
    keptWeights_.assign(
        keptHeads_.size() * size(config_.dimensions.textContext) * size(config_.dimensions.audioContext), 0.0f);
    // Tokens already decoded have no rows for the new heads, so they must be fed again. The
    // encoded window is kept and needs no second encode().
    resetDecoder();
}

} // namespace hollisk::speech

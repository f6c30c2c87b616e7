#pragma once

#include "platform/speech/model_config.h"
#include "platform/speech/safetensors.h"
#include "platform/speech/speech_model.h"
#include "platform/speech/tensor_ops.h"
#include "platform/speech/thread_team.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <vector>

namespace hollisk::speech {

// A Whisper checkpoint in the hub's layout (config.json,
// generation_config.json, model.safetensors, with the weight names of
// transformers' WhisperForConditionalGeneration), run on the CPU in float32.
// The products go through OpenBLAS, one thread of it per member of a team of
// `threads` this model starts; everything else is split over the same team.
// Float32 weights are used in place in the file's mapping.
//
// The cross-attention weights of the heads the generation config names are
// kept for every token decoded (others can be chosen with
// keepAlignmentHeads()).
class WhisperModel final : public SpeechModel {
public:
    // Throws ModelFileError, naming the file, when a file is missing or
    // damaged, or a tensor is missing or not of the shape the config gives.
    explicit WhisperModel(const std::filesystem::path& folder, int threads = 1);
    ~WhisperModel() override;

    const ModelConfig& config() const noexcept { return config_; }
    const ModelDimensions& dimensions() const noexcept override { return config_.dimensions; }
    std::size_t threads() const noexcept { return team_.size(); }

    void encode(std::span<const float> logMel) override;
    void resetDecoder() override;
    std::span<const float> decode(std::span<const std::int32_t> tokens) override;
    std::vector<float> alignmentWeights(std::span<const AlignmentHead> heads) const override;

    // Which heads' cross-attention weights decode() keeps from the next
    // reset on. Throws std::invalid_argument for a head the decoder lacks.
    void keepAlignmentHeads(std::span<const AlignmentHead> heads);

    // The encoder's output for the last window: audioContext rows of width values.
    std::span<const float> encoderOutput() const noexcept { return encoded_; }

private:
    // A pre-norm block's weights: its layer norm, then its products.
    struct AttentionBlock {
        NormWeights norm;
        LinearWeights query, key, value, out;
    };
    struct FeedForwardBlock {
        NormWeights norm;
        LinearWeights in, out;
    };
    struct EncoderLayer {
        AttentionBlock attention;
        FeedForwardBlock feedForward;
    };
    struct DecoderLayer {
        AttentionBlock self;
        AttentionBlock cross; // over the encoder's output
        FeedForwardBlock feedForward;
    };

    const float* tensor(const std::string& name, std::vector<std::size_t> shape);
    LinearWeights linearWeights(const std::string& prefix, std::size_t outputs, std::size_t inputs, bool bias);
    NormWeights normWeights(const std::string& prefix);
    AttentionBlock attentionBlock(const std::string& prefix, const std::string& norm);
    FeedForwardBlock feedForwardBlock(const std::string& prefix);
    void loadWeights();
    void convolve(Rows in, const float* weights, std::size_t inputs, std::size_t stride, const float* bias, Rows out);
    void runEncoderLayer(const EncoderLayer& layer);
    // hidden += the block's output over `normed` and `inner`, rows as many as hidden's.
    void runFeedForward(const FeedForwardBlock& block, Rows hidden, Rows normed, Rows inner);
    void runDecoderLayer(std::size_t index, std::size_t first, std::size_t count);

    ModelConfig config_;
    SafetensorsFile file_;
    std::deque<FloatTensor> tensors_; // those converted or rearranged at load
    ThreadTeam team_;

    // --- weights
    const float* convolution1_ = nullptr; // [3][width][melBins], one matrix per tap
    const float* convolution1Bias_ = nullptr;
    const float* convolution2_ = nullptr; // [3][width][width]
    const float* convolution2Bias_ = nullptr;
    const float* encoderPositions_ = nullptr;
    std::vector<EncoderLayer> encoderLayers_;
    NormWeights encoderNorm_;
    const float* tokenEmbedding_ = nullptr; // also the output projection
    const float* decoderPositions_ = nullptr;
    std::vector<DecoderLayer> decoderLayers_;
    NormWeights decoderNorm_;

    // --- the encoder's working memory, sized once
    std::vector<float> melByTime_; // frames + 2 rows of melBins: the input, time-major, a silent frame each side
    std::vector<float> convolved_; // frames + 2 rows of width, likewise padded
    std::vector<float> hidden_, normed_, queries_, keys_, values_, attended_, feedForward_;
    std::vector<float> scratch_; // the attention scores of each thread
    std::vector<float> encoded_;
    std::vector<float> crossKeys_, crossValues_; // per decoder layer: audioContext rows

    // --- the decoder's state since the last reset
    std::size_t decoded_ = 0;
    std::vector<float> selfKeys_, selfValues_; // per decoder layer: textContext rows
    std::vector<float> tokenHidden_, tokenNormed_, tokenQueries_, tokenAttended_, tokenFeedForward_;
    std::vector<float> logits_;
    std::vector<AlignmentHead> keptHeads_;
    std::vector<float> keptWeights_; // per kept head: textContext rows of audioContext
    std::vector<float*> keptRows_; // per head of the layer being decoded: where its weights go, or null
    bool encodedWindow_ = false;
};

} // namespace hollisk::speech

/*
 * Runs a drafting job from the model's name to the finished draft: it locates or fetches the
 * files, loads everything the transcriber needs from that one folder, then lets it read the audio.
 * Both stages report through one callback, in bytes while fetching and in seconds while drafting.
 * The smaller functions answer what a caller may want to know beforehand, such as the size of the
 * download.
 */
#include "platform/speech/drafting.h"

#include "platform/speech/generation_config.h"
#include "platform/speech/model_loading.h"
#include "platform/speech/model_locator.h"
#include "platform/speech/thread_team.h"
#include "platform/speech/tokenizer.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace hollisk::speech {

std::string modelKey(const std::string& requested)
{
    if (!isModelFolder(requested))
        return modelRepo(requested);
    std::error_code error;
    // Different spellings of one folder, relative or through a link, give the same key. The
    // overload with an error code does not throw on a file system error, and the name as given
    // then serves as the key.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(requested, error);
    return error ? requested : canonical.string();
}

// All the cores this process may run on but one, so that the machine stays
// usable while it drafts: under taskset or in a container, fewer than the
// machine has.
int draftingThreads() { return std::max(1, availableCores() - 1); }

std::int64_t modelDownloadBytes(const std::string& requested, const hub::HubClient& hub)
{
    if (isModelFolder(requested))
        return 0;
    const std::string repo = modelRepo(requested);
    // The weights are nearly all of it; the other files are a few kilobytes.
    if (hub.cached(repo, "model.safetensors"))
        return 0;
    return hub.describe(repo, "model.safetensors").size;
}

Draft draftRecording(SpeechAudio& audio, const std::string& requested, const TranscribeOptions& options, int threads,
                     const hub::HubClient& hub, const DraftingProgressFunction& progress, const std::atomic<bool>* stop)
{
    const auto fetching = [&progress](const hub::FetchProgress& fetched) {
        // An empty std::function throws when called, and the progress callback is empty by
        // default.
        if (progress)
            progress({DraftingProgress::Stage::Fetching,
                      fetched.file,
                      static_cast<double>(fetched.done),
                      static_cast<double>(fetched.total),
                      {}});
    };
    const std::filesystem::path folder = locateModel(requested, hub, fetching, stop);
    const std::unique_ptr<SpeechModel> model = loadWhisperModel(folder, threads);
    const Tokenizer tokenizer = Tokenizer::fromFolder(folder);
    const GenerationConfig config = GenerationConfig::fromFolder(folder);
    // The number of mel bins comes from the loaded model, so the weights have to be loaded before
    // this step.
    Transcriber transcriber(*model, tokenizer, config, loadLogMel(folder, model->dimensions().melBins));
    Draft draft = transcriber.transcribe(audio, options, stop, [&progress](const TranscribeProgress& drafted) {
        if (progress)
            progress({DraftingProgress::Stage::Drafting, {}, drafted.doneSeconds, drafted.totalSeconds, drafted.added});
    });
    // The key is made from the request, not from `folder`, so a model from the hub is recorded by
    // its repository and not by where its files lie on this disk.
    draft.model = modelKey(requested);
    return draft;
}

} // namespace hollisk::speech

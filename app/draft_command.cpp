/*
 * Drafts a recording from the command line, keeping standard output for the draft alone while
 * progress and errors go to standard error. RunDraftCommand opens the recording, looks for a
 * cached draft, and only if none fits locates the model, loads it and transcribes. Fetching and
 * transcribing report through callbacks to one ProgressReport, whose line has to be finished
 * before other text goes to the terminal. Exceptions from opening, fetching, loading or
 * transcribing end as one sentence and the exit code 1.
 */
#include "app/draft_command.h"

#include "platform/hub/hub_client.h"
#include "platform/speech/draft_cache.h"
#include "platform/speech/draft_export.h"
#include "platform/speech/model_loading.h"
#include "platform/speech/model_locator.h"
#include "platform/speech/recording_audio.h"
#include "platform/speech/thread_team.h"
#include "platform/speech/transcriber.h"
#include "ui/place_store.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace hollisk::app {
namespace {

// Progress on standard error: a bar redrawn in place on a terminal, else a
// line at each step's start and end.
class ProgressReport {
public:
    ProgressReport() : terminal_(::isatty(STDERR_FILENO) == 1) { }
    ~ProgressReport() { finishLine(); }
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // Off a terminal it prints a line only when the step's name changes. On one it redraws the
    // bar: 30 of 120 gives 25 percent and, by integer division, 25 * 30 / 100 = 7 marks of 30.
    void show(const std::string& what, double done, double total, const char* unit)
    {
        const int percent = total > 0 ? static_cast<int>(std::clamp(done / total, 0.0, 1.0) * 100.0) : 0;
        if (!terminal_) {
            if (what != what_)
                std::fprintf(stderr, "%s...\n", what.c_str());
            what_ = what;
            return;
        }
        if (what == what_ && percent == percent_)
            return;
        constexpr int Width = 30;
        std::string bar(static_cast<std::size_t>(percent * Width / 100), '#');
        bar.resize(Width, '-');
        // The return to column one overwrites the old bar, the name is padded or cut to 28
        // characters so that the bar keeps its place, and the closing escape erases what a longer
        // line left behind.
        std::fprintf(stderr, "\r%-28.28s [%s] %3d%% (%.0f/%.0f %s)\x1b[K", what.c_str(), bar.c_str(), percent, done,
                     total, unit);
        std::fflush(stderr);
        what_ = what;
        percent_ = percent;
        open_ = true;
    }

    void finishLine()
    {
        if (open_)
            std::fputc('\n', stderr);
        open_ = false;
    }

private:
    bool terminal_;
    std::string what_;
    int percent_ = -1;
    bool open_ = false;
};

int fail(const std::string& sentence)
{
    std::fprintf(stderr, "hollisk: %s\n", sentence.c_str());
    return 1;
}

} // namespace

int RunDraftCommand(const CommandLineRequest& request, const forms::SystemFileName& file)
{
    const std::string path = file.Bytes().toStdString();
    const std::string requested =
        request.draftModel.isEmpty() ? std::string(speech::DefaultModel) : request.draftModel.toStdString();
    const bool folder = speech::isModelFolder(requested);
    std::error_code error;
    // A folder's path is made absolute because modelName is part of the cache lookup: the same
    // folder named from two working directories should find the same draft.
    const std::string modelName =
        folder ? std::filesystem::weakly_canonical(requested, error).string() : speech::modelRepo(requested);
    const auto format = speech::draftFormatNamed(request.draftFormat.toStdString());

    std::unique_ptr<speech::SpeechAudio> audio;
    try {
        audio = speech::openRecordingAudio(path);
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    // A draft made before of the same recording with the same model.
    const speech::DraftCache cache(speech::DraftCache::defaultFolder());
    // Without an identity the key stays empty, and the cache is neither read nor written.
    const auto identity = ui::IdentifyRecording(file);
    const std::string key = identity ? identity->Key().toStdString() : std::string();
    const std::string language = request.draftLanguage.toStdString();
    if (!key.empty()) {
        // With no language asked for, any cached language will do; asking for de when the cached
        // draft is en drafts again.
        if (const auto cached = cache.find(key, modelName);
            cached && cached->complete && (language.empty() || language == cached->language)) {
            std::fputs(speech::exportDraft(*cached, format.value_or(speech::DraftFormat::Text)).c_str(), stdout);
            return 0;
        }
    }

    // Declared outside the try block so that the handler can still end an open bar before the
    // error is printed.
    ProgressReport report;
    try {
        const hub::HubClient hub(hub::HubSettings::fromEnvironment());
        const std::filesystem::path modelFolder =
            speech::locateModel(requested, hub, [&report](const hub::FetchProgress& progress) {
                report.show("Fetching " + progress.file, static_cast<double>(progress.done) / 1e6,
                            static_cast<double>(progress.total) / 1e6, "MB");
            });
        report.finishLine();
        // All cores but one: the machine stays usable while it drafts.
        const int threads = std::max(1, speech::availableCores() - 1);
        const std::unique_ptr<speech::SpeechModel> model = speech::loadWhisperModel(modelFolder, threads);
        const speech::Tokenizer tokenizer = speech::Tokenizer::fromFolder(modelFolder);
        const speech::GenerationConfig config = speech::GenerationConfig::fromFolder(modelFolder);
        speech::Transcriber transcriber(*model, tokenizer, config,
                                        speech::loadLogMel(modelFolder, model->dimensions().melBins));
        speech::TranscribeOptions options;
        options.language = language;
        speech::Draft draft =
            transcriber.transcribe(*audio, options, nullptr, [&report](const speech::TranscribeProgress& progress) {
                report.show("Drafting", progress.doneSeconds, progress.totalSeconds, "s");
            });
        report.finishLine();
        // store takes no model name of its own, so the draft must carry it before it is cached.
        draft.model = modelName;
        if (!key.empty() && draft.complete) {
            try {
                cache.store(key, draft);
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "hollisk: %s\n", failure.what()); // the draft is written all the same
            }
        }
        // Written only once the whole draft exists, so a failure part-way leaves standard output
        // empty.
        std::fputs(speech::exportDraft(draft, format.value_or(speech::DraftFormat::Text)).c_str(), stdout);
        return 0;
    } catch (const std::exception& failure) {
        report.finishLine();
        return fail(failure.what());
    }
}

} // namespace hollisk::app

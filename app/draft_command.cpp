#include "app/draft_command.h"

#include "platform/hub/hub_client.h"
#include "platform/speech/draft_cache.h"
#include "platform/speech/draft_export.h"
#include "platform/speech/drafting.h"
#include "platform/speech/model_locator.h"
#include "platform/speech/recording_audio.h"
#include "ui/place_store.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>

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
    const std::string modelName = speech::modelKey(requested);
    const auto format = speech::draftFormatNamed(request.draftFormat.toStdString());

    std::unique_ptr<speech::SpeechAudio> audio;
    try {
        audio = speech::openRecordingAudio(path);
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    // A draft made before of the same recording with the same model.
    const speech::DraftCache cache(speech::DraftCache::defaultFolder());
    const auto identity = ui::IdentifyRecording(file);
    const std::string key = identity ? identity->Key().toStdString() : std::string();
    const std::string language = request.draftLanguage.toStdString();
    if (!key.empty()) {
        if (const auto cached = cache.find(key, modelName);
            cached && cached->complete && (language.empty() || language == cached->language)) {
            std::fputs(speech::exportDraft(*cached, format.value_or(speech::DraftFormat::Text)).c_str(), stdout);
            return 0;
        }
    }

    ProgressReport report;
    try {
        const hub::HubClient hub(hub::HubSettings::fromEnvironment());
        speech::TranscribeOptions options;
        options.language = language;
        speech::Draft draft = speech::draftRecording(
            *audio, requested, options, speech::draftingThreads(), hub,
            [&report, drafting = false](const speech::DraftingProgress& progress) mutable {
                if (progress.stage == speech::DraftingProgress::Stage::Fetching) {
                    report.show("Fetching " + progress.file, progress.done / 1e6, progress.total / 1e6, "MB");
                    return;
                }
                // The fetching bar stays as it ended, above the drafting one.
                if (!std::exchange(drafting, true))
                    report.finishLine();
                report.show("Drafting", progress.done, progress.total, "s");
            });
        report.finishLine();
        if (!key.empty() && draft.complete) {
            try {
                cache.store(key, draft);
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "hollisk: %s\n", failure.what()); // the draft is written all the same
            }
        }
        std::fputs(speech::exportDraft(draft, format.value_or(speech::DraftFormat::Text)).c_str(), stdout);
        return 0;
    } catch (const std::exception& failure) {
        report.finishLine();
        return fail(failure.what());
    }
}

} // namespace hollisk::app

/*
 * Runs model look-ups, cache searches and drafting on background threads and reports their results
 * as signals on the GUI thread. Each request takes a number from a generation counter, and its
 * posted answer is dropped if the counter has moved on by then. The counters and `drafting_` are
 * touched only on the GUI thread, by the public calls and inside posted functions, so they need no
 * lock. What crosses to a worker is copied into its task, apart from the stop flag, which both
 * sides share.
 */
#include "ui/draft_service.h"

#include "platform/hub/hub_client.h"
#include "platform/speech/draft_cache.h"
#include "platform/speech/recording_audio.h"
#include "ui/place_store.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace hollisk::ui {
namespace {

QString sentenceOf(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

// Gives nullopt when the recording cannot be identified. FindCached then finds nothing, and a
// finished draft is delivered with a note that it was not kept.
std::optional<std::string> recordingKey(const std::string& path)
{
    const auto identity = IdentifyRecording(forms::SystemFileName(QByteArray::fromStdString(path)));
    return identity ? std::optional<std::string>(identity->Key().toStdString()) : std::nullopt;
}

} // namespace

DraftingEngine DraftingEngine::Whisper()
{
    DraftingEngine engine;
    // The client and its settings are made anew in each call, on the thread that makes the call,
    // so calls running side by side share neither.
    engine.downloadBytes = [](const std::string& model) {
        return speech::modelDownloadBytes(model, hub::HubClient(hub::HubSettings::fromEnvironment()));
    };
    engine.draft = [](const DraftRequest& request, const speech::DraftingProgressFunction& progress,
                      const std::atomic<bool>& stop) {
        const std::unique_ptr<speech::SpeechAudio> audio = speech::openRecordingAudio(request.path);
        speech::TranscribeOptions options;
        options.language = request.language;
        return speech::draftRecording(*audio, request.model, options, request.threads,
                                      hub::HubClient(hub::HubSettings::fromEnvironment()), progress, &stop);
    };
    engine.modelKey = [](const std::string& model) { return speech::modelKey(model); };
    engine.cacheFolder = speech::DraftCache::defaultFolder();
    return engine;
}

DraftService::DraftService(DraftingEngine engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), tasks_(*this)
{
}

// The flag is raised before the members are destroyed, and destroying `tasks_` waits for its
// threads; otherwise closing would wait for a whole draft. Look-ups do not watch the flag and are
// waited for in full.
DraftService::~DraftService() { *stop_ = true; }

void DraftService::LookUpModel(const std::string& model)
{
    // Only the latest look-up may answer. If number 1 comes back after number 2 was started, 1 no
    // longer equals the counter and its answer is dropped.
    const int generation = ++lookUpGeneration_;
    tasks_.Run([this, model, generation, downloadBytes = engine_.downloadBytes] {
        std::function<void()> answer;
        try {
            const std::int64_t bytes = downloadBytes(model);
            answer = [this, model, bytes] { Q_EMIT ModelLookedUp(QString::fromStdString(model), bytes); };
        } catch (const std::exception& failure) {
            answer = [this, sentence = sentenceOf(failure)] { Q_EMIT LookUpFailed(sentence); };
        }
        tasks_.Post([this, generation, answer = std::move(answer)] {
            if (generation == lookUpGeneration_)
                answer();
        });
    });
}

void DraftService::FindCached(const forms::SystemFileName& recording, const std::string& model,
                              const std::string& language)
{
    const int generation = ++cacheGeneration_;
    tasks_.Run([this, path = recording.Bytes().toStdString(), model, language, generation, engine = engine_] {
        std::optional<speech::Draft> found;
        try {
            if (const auto key = recordingKey(path))
                found = speech::DraftCache(engine.cacheFolder).find(*key, engine.modelKey(model));
        } catch (const std::exception&) {
            // A cache that cannot be read holds nothing; a draft is made anew.
        }
        // An empty language accepts a draft in whichever language was found; "en" refuses one
        // found as "de". No signal reports that nothing fits.
        if (!found || !found->complete || (!language.empty() && language != found->language))
            return;
        tasks_.Post([this, generation, draft = std::move(*found)] {
            if (generation == cacheGeneration_)
                Q_EMIT CachedDraftFound(draft);
        });
    });
}

void DraftService::Start(const DraftRequest& request)
{
    Stop();
    // A draft kept before would replace the one filling in.
    ++cacheGeneration_;
    const int generation = ++draftGeneration_;
    drafting_ = true;
    // A new flag instead of a reset one: the former draft may still be running and must go on
    // seeing its own flag raised. The task holds a share of the flag, which keeps it alive for the
    // reference that draft() takes.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    tasks_.Run(
        [this, engine = engine_, request, stop = stop_, generation] { draft(engine, request, *stop, generation); });
}

// Only asks. The generation stays the same, so the draft's last answer is still delivered and
// `drafting_` stays true until then.
void DraftService::Stop() { *stop_ = true; }

void DraftService::Abandon()
{
    Stop();
    // Drops whatever the running draft still posts, its last answer included. That answer would
    // have cleared `drafting_`, so it is cleared here.
    ++draftGeneration_;
    ++cacheGeneration_;
    drafting_ = false;
}

void DraftService::draft(const DraftingEngine& engine, const DraftRequest& request, const std::atomic<bool>& stop,
                         int generation)
{
    LowerThisThreadToIdle();
    // Answers reach the window at a reader's pace: a step of a thousandth,
    // or new phrases.
    int shownStep = -1;
    const auto progress = [this, generation, &shownStep](const speech::DraftingProgress& step) {
        const bool fetching = step.stage == speech::DraftingProgress::Stage::Fetching;
        // Thousandths done: 50 of 200 gives 250, and an unknown total gives 0. As `shownStep`
        // starts at -1, the first report goes through even at 0.
        const int stepNow = step.total > 0 ? static_cast<int>(std::clamp(step.done / step.total, 0.0, 1.0) * 1000) : 0;
        // Copied because the posted function runs after this call has returned.
        std::vector<speech::DraftSegment> added(step.added.begin(), step.added.end());
        if (stepNow == shownStep && added.empty())
            return;
        shownStep = stepNow;
        tasks_.Post([this, generation, fetching, done = step.done, total = step.total, added = std::move(added)] {
            if (generation != draftGeneration_)
                return;
            Q_EMIT Progressed(fetching, done, total);
            if (!added.empty())
                Q_EMIT SegmentsAdded(added);
        });
    };
    std::function<void()> answer;
    try {
        speech::Draft draft = engine.draft(request, progress, stop);
        draft.model = engine.modelKey(request.model);
        QString keepFailure;
        if (draft.complete) {
            // A failure to store the draft is caught separately, so that the finished draft is
            // still delivered, with the reason beside it, and not reported as failed.
            try {
                if (const auto key = recordingKey(request.path))
                    speech::DraftCache(engine.cacheFolder).store(*key, draft);
                else
                    keepFailure = QStringLiteral("The recording could not be looked at to keep its draft.");
            } catch (const std::exception& failure) {
                keepFailure = sentenceOf(failure);
            }
        }
        answer = [this, draft = std::move(draft), keepFailure] { Q_EMIT Finished(draft, keepFailure); };
    } catch (const std::exception& failure) {
        answer = [this, sentence = sentenceOf(failure)] { Q_EMIT Failed(sentence); };
    }
    tasks_.Post([this, generation, answer = std::move(answer)] {
        if (generation != draftGeneration_)
            return;
        // Cleared before the signal goes out: a slot that starts the next draft sets it again, and
        // clearing it afterwards would undo that.
        drafting_ = false;
        answer();
    });
}

} // namespace hollisk::ui

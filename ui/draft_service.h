#pragma once

#include "platform/forms/system_file_name.h"
#include "platform/speech/draft.h"
#include "platform/speech/drafting.h"
#include "ui/background_tasks.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hollisk::ui {

// One recording to draft, as the draft window asks for it.
struct DraftRequest {
    std::string path; // the recording's name, byte for byte
    std::string model; // as the user chose it: "base", a hub name or a folder
    std::string language; // a code; empty to detect it
    int threads = 1;
};

// What drafts are made with: the Whisper engine and the hub, or a fake in
// tests. Each function is called off the GUI thread and throws a sentence
// for the user.
struct DraftingEngine {
    // Bytes of the model still to fetch (see speech::modelDownloadBytes).
    std::function<std::int64_t(const std::string& model)> downloadBytes;
    // Drafts the whole recording, until `stop` is raised.
    std::function<speech::Draft(const DraftRequest& request, const speech::DraftingProgressFunction& progress,
                                const std::atomic<bool>& stop)>
        draft;
    // The name the model's drafts are kept under (see speech::modelKey).
    std::function<std::string(const std::string& model)> modelKey;
    // Where finished drafts are kept.
    std::filesystem::path cacheFolder;

    // The engine built in, the hub the environment names, the user's cache.
    static DraftingEngine Whisper();
};

// The draft window's work off the GUI thread: what a model costs, a draft
// kept before, and a draft made anew at idle priority, its progress, its
// end, and keeping it in the draft cache under the recording's identity
// and the model. Each answer comes on the GUI thread, as a signal; one asked
// for again, or overtaken (a lookup by a draft), gives only the last answer.
class DraftService : public QObject {
    Q_OBJECT

public:
    DraftService(DraftingEngine engine, QObject* parent);
    // Stops the draft going and waits for it and for the lookups.
    ~DraftService() override;

    // For tests, while nothing runs.
    void SetEngine(DraftingEngine engine) { engine_ = std::move(engine); }

    // Answers with ModelLookedUp or LookUpFailed.
    void LookUpModel(const std::string& model);
    // Answers with CachedDraftFound when the cache holds a whole draft of the
    // recording with the model, in `language` unless that is empty.
    void FindCached(const forms::SystemFileName& recording, const std::string& model, const std::string& language);
    // Drafts; answers with Progressed, SegmentsAdded, then Finished or
    // Failed. A draft going is stopped first.
    void Start(const DraftRequest& request);
    // The draft going ends where it is, with Finished.
    void Stop();
    // The draft going ends, and no answer of it comes: it was of a
    // recording that is no longer open.
    void Abandon();
    bool Drafting() const { return drafting_; }

Q_SIGNALS:
    // `bytes`: still to fetch; 0 when none, -1 when the hub did not say.
    void ModelLookedUp(const QString& model, qint64 bytes);
    void LookUpFailed(const QString& sentence);
    void CachedDraftFound(const speech::Draft& draft);
    // The model's files arriving (`fetching`, in bytes), or the recording
    // drafted (in seconds).
    void Progressed(bool fetching, double done, double total);
    void SegmentsAdded(const std::vector<speech::DraftSegment>& segments);
    // Whole, or stopped before the end (draft.complete false). `keepFailure`:
    // why a whole draft could not be kept in the cache; empty when it was.
    void Finished(const speech::Draft& draft, const QString& keepFailure);
    void Failed(const QString& sentence);

private:
    void draft(const DraftingEngine& engine, const DraftRequest& request, const std::atomic<bool>& stop,
               int generation);

    DraftingEngine engine_;
    // The flag of the draft started last; each draft has one of its own.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    bool drafting_ = false;
    // Answers of an older request are dropped. GUI thread only.
    int draftGeneration_ = 0;
    int lookUpGeneration_ = 0;
    int cacheGeneration_ = 0;
    // Last, so that it waits for the work before the rest goes.
    BackgroundTasks tasks_;
};

} // namespace hollisk::ui

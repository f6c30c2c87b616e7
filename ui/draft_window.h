#pragma once

#include "platform/speech/draft.h"
#include "platform/speech/draft_export.h"
#include "ui/background_tasks.h"
#include "ui/draft_lines.h"
#include "ui/draft_service.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace hollisk::ui {

class DraftView;
class PlaceMemory;
class SettingsFile;
class TimestampControls;
class Transport;
class WindowMenu;

// The draft window, a window of its own beside the main one: a machine's
// draft of the open recording, made on request (Draft This Recording…,
// Ctrl+D) in the background while the loop plays, and shown line by line,
// the words of the segment sounding marked. Enter on a line, or a click,
// moves the start selector there; Copy Segment Draft (Ctrl+Shift+C) copies
// the words inside the segment; Export Draft… writes text, SubRip or
// WebVTT. Its items are in the main window's menu too, and its keys work in
// both windows.
//
// The recording is drafted here, never sent anywhere; only the model comes
// from the hub, after the user agreed to its size. A whole draft is kept in
// the draft cache, and shown at once when the recording is opened again.
// With Remember Where I Stopped on, the model and the language come back
// at the next start.
class DraftWindow : public QWidget {
    Q_OBJECT

public:
    DraftWindow(Transport& transport, WindowMenu& menu, TimestampControls& timestamps, PlaceMemory& memory,
                std::shared_ptr<SettingsFile> settings, DraftingEngine engine = DraftingEngine::Whisper());
    ~DraftWindow() override;

    // Asks for a draft of the open recording: shows the window, looks at
    // what the model costs, then asks the user to agree to it.
    void RequestDraft();
    // Stops the draft going; what it drafted so far stays shown.
    void CancelDraft();
    // The words inside the current segment (the one sounding during a run,
    // else the one at the start selector), on the clipboard.
    void CopySegmentDraft();
    QString SegmentDraft() const;
    // Asks where to write the draft, then writes it.
    void ChooseExport();
    // Writes the draft to `path` off the GUI thread; the text format with
    // the timestamps' format and offset as Copy Timestamp writes them.
    void ExportTo(const QString& path, speech::DraftFormat format);
    // Shows the window and gives it the focus.
    void ShowWindow();

    // The model as the user chose it, and the language ("" to detect it).
    QString Model() const;
    void SetModel(const QString& model);
    QString Language() const;
    void SetLanguage(const QString& code);

    const speech::Draft& Draft() const { return draft_; }
    DraftService& Service() const { return *service_; }

    QAction* DraftAction() const { return draftAction_; }
    QAction* CopyAction() const { return copyAction_; }
    QAction* ShowAction() const { return showAction_; }
    DraftView* View() const { return view_; }
    QLabel* Status() const { return status_; }
    QProgressBar* Progress() const { return progress_; }
    QComboBox* ModelBox() const { return modelBox_; }
    QComboBox* LanguageBox() const { return languageBox_; }
    QPushButton* DraftButton() const { return draftButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* CopyButton() const { return copyButton_; }
    QPushButton* ExportButton() const { return exportButton_; }
    QPushButton* FolderButton() const { return folderButton_; }
    // The box asking the user to agree to a draft, while it is open.
    QMessageBox* Confirmation() const { return confirmation_; }

Q_SIGNALS:
    // An export was written, or failed: `sentence` says which, as the
    // window's status does.
    void ExportEnded(const QString& sentence);

private:
    void createControls();
    void bindTransport();
    void restoreChoices();
    void keepChoices();
    void showLanguage(const QString& code);
    void chosenModelChanged();
    void confirm(const QString& model, qint64 bytes);
    void startDraft();
    void showDraft(const speech::Draft& draft);
    void showProgress(bool fetching, double done, double total);
    void addSegments(const std::vector<speech::DraftSegment>& segments);
    void finished(const speech::Draft& draft, const QString& keepFailure);
    void failed(const QString& sentence);
    void lookInTheCache();
    void showDrafting(bool drafting);
    // Shows the sentence in the window, and has a screen reader say `spoken`
    // (the sentence itself when empty) in the window the user is in.
    void tell(const QString& sentence, const QString& spoken = {});
    void announce(const QString& text);
    std::pair<std::int64_t, std::int64_t> currentSegment() const;

    Transport& transport_;
    TimestampControls& timestamps_;
    PlaceMemory& memory_;
    std::shared_ptr<SettingsFile> settings_;
    DraftService* service_;

    QAction* draftAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* showAction_ = nullptr;
    QComboBox* modelBox_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    QPushButton* draftButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    DraftView* view_ = nullptr;
    QPointer<QMessageBox> confirmation_;

    speech::Draft draft_;
    // The range the loop last asked the player for.
    std::optional<std::pair<std::int32_t, std::int32_t>> sounding_;
    // Last, so that the writes end before the rest goes.
    BackgroundTasks exports_;
};

} // namespace hollisk::ui

/*
 * Drives drafting from the user's side: takes the model and the language, asks before drafting,
 * shows lines as they come, and copies or exports them. A request goes from RequestDraft through
 * the service's model lookup to confirm, and on the user's yes to startDraft; the service's
 * signals then fill the view and end in finished or failed. draft_ and the view's lines are kept
 * in step by showDraft and addSegments. A change of recording drops the draft, while opening one
 * or choosing a model looks for a draft kept before.
 */
#include "ui/draft_window.h"

#include "platform/forms/accessibility.h"
#include "platform/forms/handler_boundary.h"
#include "platform/speech/model_locator.h"
#include "ui/draft_view.h"
#include "ui/place_memory.h"
#include "ui/playback_arithmetic.h"
#include "ui/settings_file.h"
#include "ui/spoken_text.h"
#include "ui/time_text.h"
#include "ui/timestamp_controls.h"
#include "ui/transport.h"
#include "ui/window_menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace hollisk::ui {
namespace {

// Both keys are read and written only while memory_ is enabled, by restoreChoices and keepChoices.
const QString ModelKey = QStringLiteral("Resume/DraftModel");
const QString LanguageKey = QStringLiteral("Resume/DraftLanguage");

// OpenAI's checkpoints that run well on a processor; ".en": English only,
// a little better at it.
constexpr std::array Models{"openai/whisper-tiny",    "openai/whisper-tiny.en", "openai/whisper-base",
                            "openai/whisper-base.en", "openai/whisper-small",   "openai/whisper-small.en"};

// The box shows an entry as "German (de)" and holds the code as the item's data, which Language()
// returns.
struct LanguageName {
    const char* code;
    const char* name;
};
// The languages Whisper knows best, by its codes; any other code may be typed.
constexpr LanguageName Languages[] = {
    {"en", "English"},   {"de", "German"},     {"fr", "French"},  {"es", "Spanish"},    {"it", "Italian"},
    {"nl", "Dutch"},     {"pt", "Portuguese"}, {"pl", "Polish"},  {"sv", "Swedish"},    {"da", "Danish"},
    {"no", "Norwegian"}, {"fi", "Finnish"},    {"cs", "Czech"},   {"ru", "Russian"},    {"uk", "Ukrainian"},
    {"tr", "Turkish"},   {"el", "Greek"},      {"ar", "Arabic"},  {"he", "Hebrew"},     {"hi", "Hindi"},
    {"ja", "Japanese"},  {"ko", "Korean"},     {"zh", "Chinese"}, {"id", "Indonesian"}, {"vi", "Vietnamese"},
};
const QString DetectLanguage = QStringLiteral("Detect the language");

// Ties a format to its file dialog filter and its ending. ChooseExport finds the format by
// comparing these strings, so two rows must not share one.
struct Export {
    speech::DraftFormat format;
    const char* filter;
    const char* suffix;
};
// The dialog opens on the first filter, so the suffix ChooseExport starts with, txt, has to be the
// first row's.
constexpr Export Exports[] = {
    {speech::DraftFormat::Text, "Text with timestamps (*.txt)", "txt"},
    {speech::DraftFormat::SubRip, "SubRip subtitles (*.srt)", "srt"},
    {speech::DraftFormat::WebVtt, "WebVTT subtitles (*.vtt)", "vtt"},
};

// Millions of bytes, rounded to whole ones and never below 1: 145,300,000 bytes read "145 MB", and
// 20,000 read "1 MB" instead of 0.
QString megabytes(double bytes) { return QString::number(std::max(1.0, bytes / 1e6), 'f', 0) + QStringLiteral(" MB"); }

// One text serves as tooltip and as accessible description, so the mouse and the screen reader
// give the same help.
QPushButton* button(const QString& text, const QString& description, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    made->setToolTip(description);
    made->setAccessibleDescription(description);
    return made;
}

} // namespace

// The transport is the parent and so owns this window, while Qt::Window makes it a window of its
// own. The controls are made first: restoreChoices fills the boxes, and the handlers of
// bindTransport use the view and the status line.
DraftWindow::DraftWindow(Transport& transport, WindowMenu& menu, TimestampControls& timestamps, PlaceMemory& memory,
                         std::shared_ptr<SettingsFile> settings, DraftingEngine engine)
    : QWidget(&transport, Qt::Window),
      transport_(transport),
      timestamps_(timestamps),
      memory_(memory),
      settings_(std::move(settings)),
      service_(new DraftService(std::move(engine), this)),
      exports_(*this)
{
    setWindowTitle(QStringLiteral("Draft"));
    MenuSection section = menu.AddSection();
    draftAction_ = section.AddWindowItem(QStringLiteral("Draft This Recording…"), QKeySequence(Qt::CTRL | Qt::Key_D));
    copyAction_ =
        section.AddWindowItem(QStringLiteral("Copy Segment Draft"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    showAction_ = section.AddWindowItem(QStringLiteral("Show Draft"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    // The same items, and their keys, here.
    addActions({draftAction_, copyAction_});
    connect(draftAction_, &QAction::triggered, this, forms::Guarded([this](bool) { RequestDraft(); }));
    connect(copyAction_, &QAction::triggered, this, forms::Guarded([this](bool) { CopySegmentDraft(); }));
    connect(showAction_, &QAction::triggered, this, forms::Guarded([this](bool) { ShowWindow(); }));

    createControls();
    restoreChoices();
    bindTransport();
    connect(service_, &DraftService::ModelLookedUp, this,
            forms::Guarded([this](const QString& model, qint64 bytes) { confirm(model, bytes); }));
    connect(service_, &DraftService::LookUpFailed, this, forms::Guarded([this](const QString& why) { failed(why); }));
    connect(service_, &DraftService::CachedDraftFound, this, forms::Guarded([this](const speech::Draft& draft) {
                showDraft(draft);
                tell(QStringLiteral("The draft made before with %1.").arg(QString::fromStdString(draft.model)),
                     QStringLiteral("draft shown"));
                // Beside the main window, which keeps the focus.
                if (!isVisible()) {
                    // Set for this one show() and taken back: left on, it would also hold when the
                    // user asks for the window.
                    setAttribute(Qt::WA_ShowWithoutActivating);
                    show();
                    setAttribute(Qt::WA_ShowWithoutActivating, false);
                }
            }));
    connect(service_, &DraftService::Progressed, this,
            forms::Guarded([this](bool fetching, double done, double total) { showProgress(fetching, done, total); }));
    connect(service_, &DraftService::SegmentsAdded, this,
            forms::Guarded([this](const std::vector<speech::DraftSegment>& added) { addSegments(added); }));
    connect(service_, &DraftService::Finished, this,
            forms::Guarded(
                [this](const speech::Draft& draft, const QString& keepFailure) { finished(draft, keepFailure); }));
    connect(service_, &DraftService::Failed, this, forms::Guarded([this](const QString& why) { failed(why); }));
    // Measured in the font's own sizes, about 80 characters by 28 lines, so the window grows with
    // larger text.
    resize(fontMetrics().averageCharWidth() * 80, fontMetrics().height() * 28);
}

DraftWindow::~DraftWindow() = default;

void DraftWindow::createControls()
{
    auto* modelLabel = new QLabel(QStringLiteral("&Model:"), this);
    modelBox_ = new QComboBox(this);
    modelBox_->setEditable(true);
    // A name typed stays out of the list; Model() reads the text of the box, so it need not be
    // there.
    modelBox_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* model : Models)
        modelBox_->addItem(QString::fromLatin1(model));
    modelBox_->setCurrentText(QString::fromLatin1(speech::DefaultModel.data(), speech::DefaultModel.size()));
    // The label's mnemonic, Alt+M, moves the focus to its buddy, the box.
    modelLabel->setBuddy(modelBox_);
    modelBox_->setAccessibleName(QStringLiteral("Model"));
    modelBox_->setAccessibleDescription(
        QStringLiteral("The model to draft with: a name on the Hugging Face hub, or a folder holding one"));
    modelBox_->setToolTip(modelBox_->accessibleDescription());
    folderButton_ = button(QStringLiteral("Model &Folder…"), QStringLiteral("Choose a folder holding a model"), this);

    auto* languageLabel = new QLabel(QStringLiteral("&Language:"), this);
    languageBox_ = new QComboBox(this);
    languageBox_->setEditable(true);
    languageBox_->setInsertPolicy(QComboBox::NoInsert);
    // Holds the empty code, which a DraftRequest takes as detection. Being the first item, it is
    // the choice shown until another is restored or made.
    languageBox_->addItem(DetectLanguage, QString());
    for (const LanguageName& language : Languages)
        languageBox_->addItem(
            QStringLiteral("%1 (%2)").arg(QString::fromLatin1(language.name), QString::fromLatin1(language.code)),
            QString::fromLatin1(language.code));
    languageLabel->setBuddy(languageBox_);
    languageBox_->setAccessibleName(QStringLiteral("Language"));
    languageBox_->setAccessibleDescription(
        QStringLiteral("The language spoken, or detected from the first 30 seconds; a code such as en may be typed"));
    languageBox_->setToolTip(languageBox_->accessibleDescription());

    draftButton_ =
        button(QStringLiteral("&Draft This Recording…"),
               QStringLiteral("Draft the whole recording in the background; it stays on this machine"), this);
    cancelButton_ =
        button(QStringLiteral("&Cancel Draft"), QStringLiteral("Stop drafting; the lines so far stay"), this);
    copyButton_ = button(QStringLiteral("Co&py Segment Draft"),
                         QStringLiteral("Copy the draft's words inside the current segment"), this);
    exportButton_ =
        button(QStringLiteral("&Export Draft…"), QStringLiteral("Write the draft as text, SubRip or WebVTT"), this);

    progress_ = new QProgressBar(this);
    // Thousandths, the scale showProgress computes in.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setAccessibleName(QStringLiteral("Draft progress"));
    progress_->setAccessibleDescription(QStringLiteral("How much of the recording is drafted"));
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setAccessibleDescription(QStringLiteral("What the draft is doing"));

    view_ = new DraftView(this);
    view_->setAccessibleName(QStringLiteral("Draft"));
    view_->setAccessibleDescription(
        QStringLiteral("The draft, a phrase a line; Enter on a line starts the loop at its time"));

    auto* choices = new QGridLayout;
    choices->addWidget(modelLabel, 0, 0);
    choices->addWidget(modelBox_, 0, 1);
    choices->addWidget(folderButton_, 0, 2);
    choices->addWidget(languageLabel, 1, 0);
    choices->addWidget(languageBox_, 1, 1);
    choices->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* each : {draftButton_, cancelButton_, copyButton_, exportButton_})
        buttons->addWidget(each);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addLayout(buttons);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(view_, 1);
    QWidget* order[] = {modelBox_,     folderButton_, languageBox_,  draftButton_,
                        cancelButton_, copyButton_,   exportButton_, view_};
    // Each call puts one widget right behind the one before it, so the pairs must be taken from
    // first to last to form one chain.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    status_->setText(QStringLiteral("No draft yet: Draft This Recording (Ctrl+D) makes one."));
    // Needs the buttons and the bar made above; it leaves Cancel disabled and the bar hidden.
    showDrafting(false);

    connect(draftButton_, &QPushButton::clicked, this, forms::Guarded([this] { RequestDraft(); }));
    connect(cancelButton_, &QPushButton::clicked, this, forms::Guarded([this] { CancelDraft(); }));
    connect(copyButton_, &QPushButton::clicked, this, forms::Guarded([this] { CopySegmentDraft(); }));
    connect(exportButton_, &QPushButton::clicked, this, forms::Guarded([this] { ChooseExport(); }));
    connect(folderButton_, &QPushButton::clicked, this, forms::Guarded([this] {
                auto* dialog = new QFileDialog(this, QStringLiteral("Model Folder"));
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->setFileMode(QFileDialog::Directory);
                dialog->setOption(QFileDialog::ShowDirsOnly);
                connect(dialog, &QFileDialog::fileSelected, this,
                        forms::Guarded([this](const QString& folder) { SetModel(folder); }));
                dialog->open();
            }));
    // A model or a language chosen from the list, or typed and left.
    connect(modelBox_, &QComboBox::activated, this, forms::Guarded([this] { chosenModelChanged(); }));
    // A half-typed name is not looked up; leaving the field or pressing Enter ends the typing.
    // Choosing from the list and then leaving the field calls the handler twice, and the service
    // answers just the last lookup.
    connect(modelBox_->lineEdit(), &QLineEdit::editingFinished, this, forms::Guarded([this] { chosenModelChanged(); }));
    connect(languageBox_, &QComboBox::activated, this, forms::Guarded([this] { keepChoices(); }));
    connect(languageBox_->lineEdit(), &QLineEdit::editingFinished, this, forms::Guarded([this] { keepChoices(); }));
    connect(view_, &DraftView::LineChosen, this,
            forms::Guarded([this](const DraftLine& line) { transport_.MoveStartTo(line.startMs); }));
}

// RecordingChanged clears what belonged to the recording before; RecordingOpened names the new one
// in the title and looks for its kept draft.
void DraftWindow::bindTransport()
{
    connect(&transport_, &Transport::SegmentPlayRequested, this, [this](std::int32_t fromMs, std::int32_t toMs) {
        // Remembered for currentSegment as well as marked. It stays set when the loop stops, which
        // is why currentSegment also asks whether the transport is running.
        sounding_ = std::pair(fromMs, toMs);
        view_->Mark(fromMs, toMs);
    });
    // A draft belongs to its recording.
    connect(&transport_, &Transport::RecordingChanged, this, forms::Guarded([this] {
        // Asked before Abandon, which ends the draft and would change the answer.
        const bool wasDrafting = service_->Drafting();
        service_->Abandon();
        // An abandoned draft sends neither Finished nor Failed, which otherwise put the buttons
        // back.
        showDrafting(false);
        sounding_.reset();
        showDraft({});
        status_->setText(wasDrafting ? QStringLiteral("Drafting stopped: another recording was opened.")
                                     : QStringLiteral("No draft yet: Draft This Recording (Ctrl+D) makes one."));
    }));
    connect(&transport_, &Transport::RecordingOpened, this, forms::Guarded([this] {
        setWindowTitle(QStringLiteral("Draft - ") + FileNameWithoutFolder(transport_.RecordingFile().Text()));
        lookInTheCache();
    }));
    // Remember Where I Stopped turned on keeps the choices from now on.
    connect(memory_.Action(), &QAction::toggled, this, forms::Guarded([this] { keepChoices(); }));
}

// Setting the boxes from code raises neither activated nor editingFinished, so restoring does not
// save the choices again or start a cache lookup.
void DraftWindow::restoreChoices()
{
    if (!memory_.Enabled())
        return;
    if (const QString model = settings_->Value(ModelKey).toString(); !model.isEmpty())
        modelBox_->setCurrentText(model);
    // With no language stored this is an empty code, which selects detection.
    showLanguage(settings_->Value(LanguageKey).toString());
}

// Stores what Model() and Language() return, not the raw text of the boxes: a blank model is
// stored as the default's name, and "German (de)" as de. While memory is off nothing is written.
void DraftWindow::keepChoices()
{
    if (!memory_.Enabled())
        return;
    settings_->SetValue(ModelKey, Model());
    settings_->SetValue(LanguageKey, Language());
    settings_->Save();
}

// Blank text stands for the default model, so callers need no check of their own for an empty box.
QString DraftWindow::Model() const
{
    const QString model = modelBox_->currentText().trimmed();
    return model.isEmpty() ? QString::fromLatin1(speech::DefaultModel.data(), speech::DefaultModel.size()) : model;
}

// Changing the text from code does not raise the signals that a choice by the user does, so the
// follow-up is called here.
void DraftWindow::SetModel(const QString& model)
{
    modelBox_->setCurrentText(model);
    chosenModelChanged();
}

// A listed entry gives its code, so "German (de)" becomes de. Other text counts as a code typed by
// hand: " EU " becomes eu, and nothing here checks that it is a known one. A blank box gives an
// empty code, which means detection.
QString DraftWindow::Language() const
{
    const QString text = languageBox_->currentText().trimmed();
    const int listed = languageBox_->findText(text);
    if (listed >= 0)
        return languageBox_->itemData(listed).toString();
    return text.toLower();
}

void DraftWindow::SetLanguage(const QString& code)
{
    showLanguage(code);
    keepChoices();
}

// Changes the box without saving, so that restoreChoices can use it as well as SetLanguage. A code
// not in the list, such as eu, is put in as text, and Language() reads it back from there.
void DraftWindow::showLanguage(const QString& code)
{
    const int listed = languageBox_->findData(code);
    if (listed >= 0)
        languageBox_->setCurrentIndex(listed);
    else
        languageBox_->setCurrentText(code);
}

// No lookup starts while a draft is being made: a kept draft found then would take the place of
// the lines being filled in.
void DraftWindow::chosenModelChanged()
{
    keepChoices();
    // Each model's draft is its own.
    if (!service_->Drafting())
        lookInTheCache();
}

// A hit comes back later as CachedDraftFound; a miss sends nothing, and the view stays as it is.
void DraftWindow::lookInTheCache()
{
    if (transport_.HasRecording())
        service_->FindCached(transport_.RecordingFile(), Model().toStdString(), Language().toStdString());
}

// show() alone would leave a window that is already open behind the others; the other two calls
// bring it forward and give it the keyboard.
void DraftWindow::ShowWindow()
{
    show();
    raise();
    activateWindow();
}

// The first step only asks what the model costs. The answer goes to confirm or failed, and no
// drafting starts before the user has agreed.
void DraftWindow::RequestDraft()
{
    ShowWindow();
    // Checked here because the menu item, unlike the button, stays enabled during a draft.
    if (service_->Drafting()) {
        tell(QStringLiteral("A draft is being made; Cancel Draft stops it."));
        return;
    }
    if (!transport_.HasRecording()) {
        tell(QStringLiteral("Open a recording to draft it."));
        return;
    }
    tell(QStringLiteral("Looking up %1…").arg(Model()), QStringLiteral("looking up the model"));
    service_->LookUpModel(Model().toStdString());
}

// Runs when the lookup answers, some time after the request, so the recording and the model are
// checked again: the question must name what would really be drafted with.
void DraftWindow::confirm(const QString& model, qint64 bytes)
{
    if (!transport_.HasRecording())
        return;
    if (model != Model()) {
        tell(QStringLiteral("The model was changed meanwhile: Draft This Recording asks again."));
        return;
    }
    // 0 means the whole model is here, a negative count that the hub gave no size; a count of
    // 290,000,000 is shown as "290 MB".
    const QString fetched = bytes == 0 ? QStringLiteral("The model is already on this machine.")
        : bytes < 0
        ? QStringLiteral("The model is fetched once from the Hugging Face hub; the hub did not say its size.")
        : QStringLiteral("The model is fetched once from the Hugging Face hub: %1.")
              .arg(megabytes(static_cast<double>(bytes)));
    const QString text =
        QStringLiteral("Draft %1 with %2?\n\n%3\n\nThe recording stays on this machine: it is drafted here, "
                       "and nothing of it is sent anywhere.")
            .arg(transport_.RecordingFile().Quoted(), model, fetched);
    // A question still open from an earlier request goes first, so that one at most waits for an
    // answer.
    delete confirmation_;
    confirmation_ = new QMessageBox(QMessageBox::Question, QStringLiteral("Draft This Recording"), text,
                                    QMessageBox::NoButton, this);
    QPushButton* draft = confirmation_->addButton(QStringLiteral("Draft"), QMessageBox::AcceptRole);
    confirmation_->addButton(QMessageBox::Cancel);
    confirmation_->setDefaultButton(draft);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to this window only, and returning at once: the loop plays on.
    confirmation_->setWindowModality(Qt::WindowModal);
    connect(confirmation_, &QMessageBox::buttonClicked, this, forms::Guarded([this, draft](QAbstractButton* clicked) {
                // Cancel reports through the same signal, so the button itself tells the answers
                // apart.
                if (clicked == draft)
                    startDraft();
                else
                    tell(QStringLiteral("No draft was made."));
            }));
    status_->setText(QStringLiteral("Waiting for your answer."));
    confirmation_->open();
}

void DraftWindow::startDraft()
{
    if (!transport_.HasRecording())
        return;
    DraftRequest request;
    // The name's bytes are passed on, not its text, so a name that does not decode cleanly still
    // means the same file.
    request.path = transport_.RecordingFile().Bytes().toStdString();
    request.model = Model().toStdString();
    request.language = Language().toStdString();
    request.threads = speech::draftingThreads();
    // Emptied before Start: addSegments appends to draft_, so lines of an older draft would mix
    // with the new ones and shift their segment numbers.
    showDraft({});
    progress_->setValue(0);
    service_->Start(request);
    showDrafting(true);
    tell(QStringLiteral("Drafting %1 with %2…").arg(transport_.RecordingFile().Quoted(), Model()),
         QStringLiteral("drafting started"));
}

// Only asks for the end. The buttons stay as they are until the service sends Finished with the
// lines so far, and finished() then puts them back.
void DraftWindow::CancelDraft()
{
    if (service_->Drafting()) {
        service_->Stop();
        status_->setText(QStringLiteral("Stopping the draft…"));
    }
}

// Draft and Cancel are enabled by turns, and the bar shows only during a draft. Each way a draft
// can end has to come through here, or Cancel would stay enabled with nothing to stop.
void DraftWindow::showDrafting(bool drafting)
{
    draftButton_->setEnabled(!drafting);
    cancelButton_->setEnabled(drafting);
    progress_->setVisible(drafting);
}

// Serves both phases: done and total are bytes while the model is fetched and seconds while the
// recording is drafted. The status line is set directly, not through tell, so the screen reader is
// not made to speak at each step.
void DraftWindow::showProgress(bool fetching, double done, double total)
{
    // 30 of 120 seconds give 0.25 and so 250 on the bar. A total of 0 would divide by zero, so the
    // bar then stays empty; the clamp holds a count past the total at 1000.
    progress_->setValue(total > 0 ? static_cast<int>(std::clamp(done / total, 0.0, 1.0) * 1000) : 0);
    if (fetching)
        status_->setText(total > 0
                             ? QStringLiteral("Fetching the model: %1 of %2.").arg(megabytes(done), megabytes(total))
                             : QStringLiteral("Fetching the model: %1.").arg(megabytes(done)));
    else
        status_->setText(QStringLiteral("Drafting: %1 of %2 drafted.")
                             .arg(ClockText(static_cast<std::int64_t>(done * 1000)),
                                  ClockText(static_cast<std::int64_t>(total * 1000))));
}

// Replaces the draft and its lines together; an empty draft clears both. The view is rebuilt,
// which loses the caret's place, so finished() avoids this when it can.
void DraftWindow::showDraft(const speech::Draft& draft)
{
    draft_ = draft;
    view_->SetLines(DraftLines(draft_));
}

void DraftWindow::addSegments(const std::vector<speech::DraftSegment>& segments)
{
    // DraftLines takes a whole Draft, so the new segments get one of their own; this lays out just
    // them, not the draft so far again.
    speech::Draft added;
    added.segments = segments;
    std::vector<DraftLine> lines = DraftLines(added);
    // Lines made from the batch count segments from its own start. With 40 segments held, the
    // batch's segment 0 becomes 40. This must come before the insert below, which changes the size
    // added.
    for (DraftLine& line : lines)
        line.segment += draft_.segments.size();
    draft_.segments.insert(draft_.segments.end(), segments.begin(), segments.end());
    view_->AddLines(lines);
}

// The end of whole and of stopped drafts alike, told apart by draft.complete. Equal segment counts
// are taken to mean that the view already shows all the lines; otherwise it is rebuilt from the
// draft given.
void DraftWindow::finished(const speech::Draft& draft, const QString& keepFailure)
{
    showDrafting(false);
    // The lines filled in as it went stay, and the caret where the user left it.
    if (draft.segments.size() == draft_.segments.size())
        draft_ = draft;
    else
        showDraft(draft);
    const int lines = static_cast<int>(view_->Lines().size());
    if (!draft.complete) {
        tell(QStringLiteral("Drafting stopped; the %1 lines drafted so far are shown, not kept.").arg(lines),
             QStringLiteral("drafting stopped"));
        return;
    }
    QString sentence =
        QStringLiteral("Draft finished: %1 lines, made with %2.").arg(lines).arg(QString::fromStdString(draft.model));
    // A draft that could not be kept is still shown and can be exported, so the reason is added to
    // the good news and not reported as a failure.
    if (!keepFailure.isEmpty())
        sentence += QStringLiteral(" It could not be kept for next time: ") + keepFailure;
    tell(sentence, QStringLiteral("draft finished, %1 lines").arg(lines));
}

// Answers a failed lookup as well as a failed draft. Lines already in the view are left there.
void DraftWindow::failed(const QString& sentence)
{
    showDrafting(false);
    tell(QStringLiteral("No draft: ") + sentence, QStringLiteral("draft failed: ") + sentence);
}

// The segment in milliseconds. While the loop runs it is the one last asked to play; before the
// first of a recording, or when stopped, it is worked out from the settings: a start at second 12
// and a length of 5 give 12000 to 17000.
std::pair<std::int64_t, std::int64_t> DraftWindow::currentSegment() const
{
    if (transport_.Running() && sounding_)
        return *sounding_;
    const std::int64_t fromMs = SecondsToMs(transport_.StartSecond());
    return {fromMs, fromMs + SecondsToMs(transport_.Setting(LoopSetting::Length))};
}

// Reads the view's lines, so during a draft it finds the words that have arrived so far.
QString DraftWindow::SegmentDraft() const
{
    const auto [fromMs, toMs] = currentSegment();
    return WordsWithin(view_->Lines(), fromMs, toMs);
}

void DraftWindow::CopySegmentDraft()
{
    const QString words = SegmentDraft();
    // Also the case when there is no draft at all; the clipboard then keeps what it had.
    if (words.isEmpty()) {
        announce(QStringLiteral("no draft in this segment"));
        return;
    }
    QGuiApplication::clipboard()->setText(words);
    // Announced without touching the status line, which may be showing the progress of a draft.
    announce(QStringLiteral("copied the segment's draft"));
}

void DraftWindow::ChooseExport()
{
    if (draft_.segments.empty()) {
        tell(QStringLiteral("There is no draft to export yet."));
        return;
    }
    auto* dialog = new QFileDialog(this, QStringLiteral("Export Draft"));
    // open() returns at once, so the dialog outlives this method and has to delete itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const Export& each : Exports)
        filters.push_back(QString::fromLatin1(each.filter));
    dialog->setNameFilters(filters);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    // Keeps the ending added to a bare name in step with the type chosen: with SubRip selected,
    // "talk" becomes "talk.srt".
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        for (const Export& each : Exports) {
            if (filter == QLatin1String(each.filter))
                dialog->setDefaultSuffix(QString::fromLatin1(each.suffix));
        }
    });
    connect(dialog, &QFileDialog::fileSelected, this, forms::Guarded([this, dialog](const QString& path) {
                // The name's own ending chooses, else the type chosen.
                const QString suffix = QFileInfo(path).suffix().toLower();
                // "talk.srt" is written as SubRip whatever type is selected. An ending that names
                // no draft format, as in "talk.part2", leaves the choice to the selected type.
                // Text remains if neither settles it.
                speech::DraftFormat format = speech::DraftFormat::Text;
                for (const Export& each : Exports) {
                    if (suffix == QLatin1String(each.suffix) ||
                        (dialog->selectedNameFilter() == QLatin1String(each.filter) &&
                         !speech::draftFormatNamed(suffix.toStdString())))
                        format = each.format;
                }
                ExportTo(path, format);
            }));
    dialog->open();
}

// The text is made here, before the task starts, from draft_ and the timestamp settings of this
// moment. The task gets copies, so a draft started meanwhile cannot change what is written.
void DraftWindow::ExportTo(const QString& path, speech::DraftFormat format)
{
    const TimestampFormat stampFormat = timestamps_.Format();
    const std::int64_t offsetMs = timestamps_.OffsetMs();
    const std::string text = format == speech::DraftFormat::Text
        ? speech::draftAsText(draft_,
                              [stampFormat, offsetMs](std::int64_t ms) {
                                  // The timestamp offset is added to each time and the sum held to
                                  // MaxTimeMs. It applies to the text format; exportDraft is not
                                  // given it.
                                  return TimestampText(std::min(MaxTimeMs, ms + offsetMs), stampFormat).toStdString();
                              })
        : speech::exportDraft(draft_, format);
    exports_.Run([this, path, text] {
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed write leaves an older file as it was. The chain stops at the first step that
        // fails, and a short write counts as a failure.
        QSaveFile file(path);
        const bool written = file.open(QIODevice::WriteOnly) &&
            file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
            file.commit();
        const QString name = QFileInfo(path).fileName();
        const QString sentence = written
            ? QStringLiteral("The draft was written to %1.").arg(name)
            : QStringLiteral("The draft could not be written to %1: %2.").arg(name, file.errorString());
        // Widgets belong to the GUI thread, so the outcome is posted back instead of being shown
        // from the task. ExportEnded follows for success and failure alike, with the same
        // sentence.
        exports_.Post([this, sentence] {
            tell(sentence);
            Q_EMIT ExportEnded(sentence);
        });
    });
}

// The status line gets the full sentence; `spoken`, when not empty, is a shorter wording for the
// screen reader.
void DraftWindow::tell(const QString& sentence, const QString& spoken)
{
    status_->setText(sentence);
    announce(spoken.isEmpty() ? sentence : spoken);
}

void DraftWindow::announce(const QString& text)
{
    // In the window the user is in, which may be the main one.
    QWidget* active = QApplication::activeWindow();
    // Whatever else is active, be it a dialog or no window at all, the announcement is made from
    // this window.
    forms::Announce(active == &transport_ ? static_cast<QWidget&>(transport_) : *this, text);
}

} // namespace hollisk::ui

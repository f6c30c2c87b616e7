/*
 * Makes a timestamp from the playback position plus an offset, in a chosen format, and copies it
 * to the clipboard from a section of the window's menu. The constructor reads format and offset
 * from the settings, builds the items and lets showChoices fill in their state. Later choices go
 * through SetFormat or SetOffsetMs, which each change the member, write the settings and refresh
 * the menu.
 */
#include "ui/timestamp_controls.h"

#include "platform/forms/handler_boundary.h"
#include "ui/settings_file.h"
#include "ui/time_box.h"
#include "ui/window_menu.h"

#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace hollisk::ui {

namespace {
const QString FormatKey = QStringLiteral("Timestamps/Format");
const QString OffsetKey = QStringLiteral("Timestamps/OffsetMs");
} // namespace

TimestampControls::TimestampControls(WindowMenu& menu, std::shared_ptr<SettingsFile> settings,
                                     std::function<std::int64_t()> positionMs)
    : QObject(&menu.Window()),
      settings_(std::move(settings)),
      positionMs_(std::move(positionMs)),
      offsetBox_(new TimeBox(menu.Window(), QStringLiteral("Timestamp Offset"),
                             QStringLiteral("Add to every timestamp (0 for none):"), QStringLiteral("Set")))
{
    // What the file says, where it is something this program wrote.
    format_ = TimestampFormatNamed(settings_->Value(FormatKey).toString()).value_or(TimestampFormat::Bracketed);
    // Text that is not a number clears ok, and a number outside 0 to MaxTimeMs is passed over too;
    // either way the offset stays 0.
    bool ok = false;
    const qlonglong offset = settings_->Value(OffsetKey).toLongLong(&ok);
    if (ok && offset >= 0 && offset <= MaxTimeMs)
        offsetMs_ = offset;

    MenuSection section = menu.AddSection();
    copy_ = section.AddWindowItem(QStringLiteral("Copy Timestamp"), QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(copy_, &QAction::triggered, this, forms::Guarded([this](bool) { Copy(); }));
    QMenu* formats = section.AddSubmenu(QStringLiteral("Timestamp Format"));
    auto* group = new QActionGroup(formats);
    for (const TimestampFormat format : AllTimestampFormats) {
        QAction* action = formats->addAction(TimestampFormatName(format));
        action->setCheckable(true);
        group->addAction(action);
        // The triggered signal comes from the user's choice and not from setChecked, so
        // showChoices can set the marks without calling SetFormat again.
        connect(action, &QAction::triggered, this, forms::Guarded([this, format](bool) { SetFormat(format); }));
        formats_.push_back(action);
    }
    offset_ = section.AddItem(QString());
    connect(offset_, &QAction::triggered, this, forms::Guarded([this](bool) {
                offsetBox_->Ask(offsetMs_ == 0 ? QStringLiteral("0") : ClockText(offsetMs_));
            }));
    connect(offsetBox_, &TimeBox::TimeChosen, this, forms::Guarded([this](std::int64_t ms) { SetOffsetMs(ms); }));
    // Runs last because it reaches through formats_ and offset_, which must be filled by then.
    showChoices();
}

// A position below 0 counts as 0, and the sum stops at MaxTimeMs. A position of 5000 ms with an
// offset of 3600000 ms gives 3605000, written "[01:00:05]" in the Bracketed format.
QString TimestampControls::Stamp() const
{
    return TimestampText(std::min(MaxTimeMs, std::max<std::int64_t>(positionMs_(), 0) + offsetMs_), format_);
}

void TimestampControls::Copy()
{
    // Taken once, so that the clipboard and the signal carry the same text even while the position
    // moves.
    const QString stamp = Stamp();
    QGuiApplication::clipboard()->setText(stamp);
    Q_EMIT Copied(stamp);
}

void TimestampControls::SetFormat(TimestampFormat format)
{
    format_ = format;
    settings_->SetValue(FormatKey, TimestampFormatName(format));
    settings_->Save();
    showChoices();
}

// The value is clamped first, then cut by integer division: 90500 becomes 90000, and 999 becomes
// 0, which the menu shows as no offset.
void TimestampControls::SetOffsetMs(std::int64_t ms)
{
    // Whole seconds: a time of day or a tape counter.
    offsetMs_ = std::clamp<std::int64_t>(ms, 0, MaxTimeMs) / 1000 * 1000;
    settings_->SetValue(OffsetKey, QVariant::fromValue<qlonglong>(offsetMs_));
    settings_->Save();
    showChoices();
}

void TimestampControls::showChoices()
{
    // The constructor filled formats_ in the order of AllTimestampFormats, so one index serves
    // both.
    for (std::size_t i = 0; i < AllTimestampFormats.size(); ++i)
        formats_[static_cast<qsizetype>(i)]->setChecked(AllTimestampFormats[i] == format_);
    offset_->setText(offsetMs_ == 0 ? QStringLiteral("Timestamp Offset…")
                                    : QStringLiteral("Timestamp Offset (+%1)…").arg(ClockText(offsetMs_)));
}

} // namespace hollisk::ui

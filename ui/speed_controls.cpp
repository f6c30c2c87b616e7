/*
 * Offers the playback speed in a window menu: actions that step or reset it, then a checkable list
 * of speeds. The actions change the shared PlaybackSpeed, whose Changed signal leads to showSpeed,
 * the one place that sets the checks. A speed outside the list gets an extra item, unlisted_,
 * shown only while it applies.
 */
#include "ui/speed_controls.h"

#include "platform/forms/handler_boundary.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>

#include <algorithm>

namespace hollisk::ui {

SpeedControls::SpeedControls(WindowMenu& menu, PlaybackSpeed& speed, QChar decimalSeparator)
    : QObject(&menu), section_(menu.AddSection()), speed_(speed), decimalSeparator_(decimalSeparator)
{
    const auto windowAction = [this](const QString& text, const QList<QKeySequence>& keys, auto handler) {
        QAction* action = section_.AddWindowItem(text, keys);
        connect(action, &QAction::triggered, this, forms::Guarded([handler](bool) { handler(); }));
        return action;
    };
    slower_ =
        windowAction(QStringLiteral("Slower"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { speed_.Slower(); });
    // Ctrl+= is taken as well, for keyboards where plus is Shift with the equals key.
    faster_ = windowAction(QStringLiteral("Faster"),
                           {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                           [this] { speed_.Faster(); });
    normal_ =
        windowAction(QStringLiteral("Normal Speed"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { speed_.Reset(); });
    section_.AddSeparator();

    // A speed between the listed ones leaves none of them checked.
    auto* group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const int percent : ListedPercents) {
        QAction* action = section_.AddItem(PlaybackSpeed::Text(percent, decimalSeparator_));
        action->setCheckable(true);
        group->addAction(action);
        // Choosing the checked speed again would uncheck it: the checks
        // always follow the speed.
        connect(action, &QAction::triggered, this, forms::Guarded([this, percent](bool) {
                    speed_.SetPercent(percent);
                    // Changed is not emitted when the speed stays the same, so this direct call
                    // restores the check that the click took away.
                    showSpeed(speed_.Percent());
                }));
        listed_.push_back(action);
    }
    // Not in the section yet: showSpeed inserts it when an unlisted speed is first shown.
    unlisted_ = new QAction(Menu());
    unlisted_->setCheckable(true);
    group->addAction(unlisted_);
    connect(unlisted_, &QAction::triggered, this, forms::Guarded([this](bool) { showSpeed(speed_.Percent()); }));
    connect(&speed_, &PlaybackSpeed::Changed, this, forms::Guarded([this](int percent) { showSpeed(percent); }));
    // Changed tells only of later changes, so the starting speed is shown here.
    showSpeed(speed_.Percent());
}

void SpeedControls::showSpeed(int percent)
{
    bool listed = false;
    for (std::size_t i = 0; i < std::size(ListedPercents); ++i) {
        // listed_ runs parallel to ListedPercents, index for index. setChecked emits toggled, not
        // triggered, so the handlers above do not run again.
        listed_[static_cast<qsizetype>(i)]->setChecked(ListedPercents[i] == percent);
        listed = listed || ListedPercents[i] == percent;
    }
    unlisted_->setVisible(!listed);
    if (listed)
        return;
    unlisted_->setText(PlaybackSpeed::Text(percent, decimalSeparator_));
    unlisted_->setChecked(true);
    // In its place: before the first listed speed above it.
    const auto above = std::find_if(std::begin(ListedPercents), std::end(ListedPercents),
                                    [percent](int listedPercent) { return listedPercent > percent; });
    // Relies on ListedPercents ascending, so that the first larger entry is the nearest above;
    // null means that none is larger.
    QAction* before = above == std::end(ListedPercents) ? nullptr : listed_[above - std::begin(ListedPercents)];
    section_.Insert(unlisted_, before);
}

} // namespace hollisk::ui

/*
 * Ties a PlaybackSpeed to a window's shortcuts, context menu and title. The actions that choose a
 * speed call the speed object, and its Changed signal leads back to showSpeed, which sets the
 * title and the check marks from the percent it is given. Keyboard requests for the menu are
 * caught by eventFilter on the background, while mouse requests come through
 * customContextMenuRequested. The speed object and the background are held by reference, so both
 * must last as long as these handlers can run.
 */
#include "ui/speed_controls.h"

#include "platform/forms/handler_boundary.h"
#include "ui/window_action.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace hollisk::ui {

SpeedControls::SpeedControls(QWidget& window, QWidget& background, PlaybackSpeed& speed, QString caption,
                             QChar decimalSeparator)
    : QObject(&window),
      window_(window),
      speed_(speed),
      caption_(std::move(caption)),
      decimalSeparator_(decimalSeparator),
      menu_(new QMenu(&window))
{
    // A screen reader names the menu as its items take the focus.
    menu_->setAccessibleName(QStringLiteral("Context"));
    const auto windowAction = [this](const QString& text, const QList<QKeySequence>& keys, auto handler) {
        QAction* action = AddWindowAction(window_, text, keys);
        connect(action, &QAction::triggered, this, forms::Guarded([handler](bool) { handler(); }));
        return action;
    };
    slower_ =
        windowAction(QStringLiteral("Slower"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { speed_.Slower(); });
    // On a US keyboard plus is Shift+Equal, so Ctrl+Equal makes the same key work without Shift.
    faster_ = windowAction(QStringLiteral("Faster"),
                           {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                           [this] { speed_.Faster(); });
    normal_ =
        windowAction(QStringLiteral("Normal Speed"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { speed_.Reset(); });
    menu_->addAction(slower_);
    menu_->addAction(faster_);
    menu_->addAction(normal_);
    menu_->addSeparator();

    // A speed between the listed ones leaves none of them checked.
    auto* group = new QActionGroup(menu_);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const int percent : ListedPercents) {
        QAction* action = menu_->addAction(PlaybackSpeed::Text(percent, decimalSeparator_));
        action->setCheckable(true);
        group->addAction(action);
        // Choosing the checked speed again would uncheck it: the checks
        // always follow the speed.
        connect(action, &QAction::triggered, this, forms::Guarded([this, percent](bool) {
                    speed_.SetPercent(percent);
                    // SetPercent emits nothing when the speed is already this one, so the check is
                    // put back by a direct call.
                    showSpeed(speed_.Percent());
                }));
        listed_.push_back(action);
    }
    unlisted_ = new QAction(menu_);
    unlisted_->setCheckable(true);
    group->addAction(unlisted_);
    // Choosing it changes no speed, as it stands for the one in force; the call restores the check
    // that the click took away.
    connect(unlisted_, &QAction::triggered, this, forms::Guarded([this](bool) { showSpeed(speed_.Percent()); }));

    // Shift+F10 opens the menu the Menu key opens: a field's own, or this one.
    auto* keyboardMenu = new QAction(&window_);
    keyboardMenu->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    keyboardMenu->setShortcutContext(Qt::WindowShortcut);
    window_.addAction(keyboardMenu);
    connect(keyboardMenu, &QAction::triggered, this, forms::Guarded([this, &background](bool) {
                // The focus may be nowhere or in another window; the background then takes the
                // request.
                QWidget* target = QApplication::focusWidget();
                if (target == nullptr || target->window() != &window_)
                    target = &background;
                const QPoint at = target->rect().center();
                // Sent with the Keyboard reason, as for the Menu key, so that eventFilter
                // recognises it. A widget that does not accept a context menu event passes it up
                // to its parents, which is how one sent to a child can reach the background.
                QContextMenuEvent request(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
                QCoreApplication::sendEvent(target, &request);
            }));
    background.installEventFilter(this);

    background.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&background, &QWidget::customContextMenuRequested, this,
            forms::Guarded([this, &background](const QPoint& at) { menu_->popup(background.mapToGlobal(at)); }));
    connect(&speed_, &PlaybackSpeed::Changed, this, forms::Guarded([this](int percent) { showSpeed(percent); }));
    // Changed tells of later changes alone, so the first title and checks are set here.
    showSpeed(speed_.Percent());
}

bool SpeedControls::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        openFromKeyboard(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Ends the event here. Passed on, it would make the background emit
        // customContextMenuRequested, which opens the menu with no item chosen.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void SpeedControls::openFromKeyboard(const QPoint& globalPosition)
{
    menu_->popup(globalPosition);
    // The first action is slower_, added first in the constructor; showSpeed puts the unlisted
    // speed among the listed ones, so it never takes this place.
    menu_->setActiveAction(menu_->actions().front());
}

void SpeedControls::SetCaption(const QString& caption)
{
    caption_ = caption;
    showSpeed(speed_.Percent());
}

void SpeedControls::showSpeed(int percent)
{
    window_.setWindowTitle(CaptionWithSpeed(caption_, percent, decimalSeparator_));
    bool listed = false;
    for (std::size_t i = 0; i < std::size(ListedPercents); ++i) {
        // setChecked() emits toggled but not triggered, so the handlers that set the speed do not
        // run from here. Checking a listed speed also unchecks unlisted_, through the group they
        // share.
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
    // At 85 the first greater listed speed is 90, at index 5, so the action goes between 80 and
    // 90. A null `before` would append it at the end.
    QAction* before = above == std::end(ListedPercents) ? nullptr : listed_[above - std::begin(ListedPercents)];
    // Placed anew each time, as the speed may have passed a listed one: from 85 to 95 the action
    // moves from before 90 to after it.
    menu_->removeAction(unlisted_);
    menu_->insertAction(before, unlisted_);
}

} // namespace hollisk::ui

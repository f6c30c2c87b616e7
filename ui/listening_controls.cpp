/*
 * Puts the listening aids in a window's menu and keeps the check marks and the spoken words in
 * step with the setting. A triggered item asks the setting to change; the setting's signals then
 * come back here, the specific ones to be announced and the general one to refresh the marks. A
 * change made elsewhere in the program is therefore announced and shown in the same way.
 */
#include "ui/listening_controls.h"

#include "platform/forms/accessibility.h"
#include "platform/forms/handler_boundary.h"
#include "ui/window_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QWidget>

#include <utility>

namespace hollisk::ui {

ListeningControls::ListeningControls(WindowMenu& menu, ListeningSetting& setting)
    : QObject(&menu), window_(menu.Window()), setting_(setting)
{
    MenuSection gain = menu.AddSection();
    louder_ = gain.AddWindowItem(QStringLiteral("Louder"), QKeySequence(Qt::CTRL | Qt::Key_Up));
    quieter_ = gain.AddWindowItem(QStringLiteral("Quieter"), QKeySequence(Qt::CTRL | Qt::Key_Down));
    noGain_ = gain.AddWindowItem(QStringLiteral("No Gain"));
    // A settings field would step its value with Ctrl+Up and Ctrl+Down.
    menu.TakeFromFields(QKeySequence(Qt::CTRL | Qt::Key_Up));
    menu.TakeFromFields(QKeySequence(Qt::CTRL | Qt::Key_Down));
    speechFilter_ = menu.AddSection().AddWindowItem(QStringLiteral("Speech Filter"));
    connect(louder_, &QAction::triggered, this, forms::Guarded([this](bool) { setting_.Louder(); }));
    connect(quieter_, &QAction::triggered, this, forms::Guarded([this](bool) { setting_.Quieter(); }));
    connect(noGain_, &QAction::triggered, this, forms::Guarded([this](bool) { setting_.SetGainDb(0); }));
    speechFilter_->setCheckable(true);
    // triggered is not emitted by setChecked, so showAids can set the mark without calling back
    // into the setting.
    connect(speechFilter_, &QAction::triggered, this,
            forms::Guarded([this](bool on) { setting_.SetSpeechFilter(on); }));

    MenuSection channels = menu.AddSection();
    auto* group = new QActionGroup(this);
    // The order must follow the values of ChannelChoice, because showAids uses the value as an
    // index into channels_.
    const std::pair<const char*, audio::ChannelChoice> choices[] = {
        {"Both Channels", audio::ChannelChoice::Both},
        {"Left Channel Only", audio::ChannelChoice::Left},
        {"Right Channel Only", audio::ChannelChoice::Right},
    };
    for (const auto& [text, choice] : choices) {
        QAction* action = channels.AddWindowItem(QString::fromLatin1(text));
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, forms::Guarded([this, channel = choice](bool) {
                    setting_.SetChannel(channel);
                    // Choosing the channel already in use makes the setting emit nothing, so the
                    // marks are matched to it here as well.
                    showAids();
                }));
        channels_.push_back(action);
    }

    connect(&setting_, &ListeningSetting::GainChanged, this,
            forms::Guarded([this](int db) { forms::Announce(window_, SpokenGain(db)); }));
    connect(&setting_, &ListeningSetting::SpeechFilterChanged, this,
            forms::Guarded([this](bool on) { forms::Announce(window_, SpokenSpeechFilter(on)); }));
    connect(&setting_, &ListeningSetting::ChannelChanged, this,
            forms::Guarded([this](audio::ChannelChoice channel) { forms::Announce(window_, SpokenChannel(channel)); }));
    connect(&setting_, &ListeningSetting::Changed, this,
            forms::Guarded([this](const audio::ListeningAids&) { showAids(); }));
    // No signal has come yet, so the marks take the setting's present state here.
    showAids();
}

void ListeningControls::showAids()
{
    const audio::ListeningAids& aids = setting_.Aids();
    speechFilter_->setChecked(aids.speechFilter);
    // The group is exclusive, so checking one item unchecks the others.
    channels_[static_cast<qsizetype>(aids.channel)]->setChecked(true);
}

} // namespace hollisk::ui

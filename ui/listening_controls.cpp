#include "ui/listening_controls.h"

#include "platform/forms/accessibility.h"
#include "platform/forms/handler_boundary.h"
#include "ui/speed_controls.h"
#include "ui/window_action.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include <utility>

namespace hollisk::ui {

ListeningControls::ListeningControls(QWidget& window, ListeningSetting& setting, SpeedControls& speedControls,
                                     QString caption)
    : QObject(&window),
      window_(window),
      setting_(setting),
      speedControls_(speedControls),
      caption_(std::move(caption)),
      louder_(AddWindowAction(window, QStringLiteral("Louder"), QKeySequence(Qt::CTRL | Qt::Key_Up))),
      quieter_(AddWindowAction(window, QStringLiteral("Quieter"), QKeySequence(Qt::CTRL | Qt::Key_Down))),
      noGain_(AddWindowAction(window, QStringLiteral("No Gain"))),
      speechFilter_(AddWindowAction(window, QStringLiteral("Speech Filter")))
{
    connect(louder_, &QAction::triggered, this, forms::Guarded([this](bool) { setting_.Louder(); }));
    connect(quieter_, &QAction::triggered, this, forms::Guarded([this](bool) { setting_.Quieter(); }));
    connect(noGain_, &QAction::triggered, this, forms::Guarded([this](bool) { setting_.SetGainDb(0); }));
    speechFilter_->setCheckable(true);
    connect(speechFilter_, &QAction::triggered, this,
            forms::Guarded([this](bool on) { setting_.SetSpeechFilter(on); }));

    auto* group = new QActionGroup(this);
    const std::pair<const char*, audio::ChannelChoice> choices[] = {
        {"Both Channels", audio::ChannelChoice::Both},
        {"Left Channel Only", audio::ChannelChoice::Left},
        {"Right Channel Only", audio::ChannelChoice::Right},
    };
    for (const auto& [text, choice] : choices) {
        QAction* action = AddWindowAction(window, QString::fromLatin1(text));
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, forms::Guarded([this, channel = choice](bool) {
                    setting_.SetChannel(channel);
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
    showAids();
}

void ListeningControls::AddItems(QMenu& menu)
{
    menu.addSeparator();
    menu.addAction(louder_);
    menu.addAction(quieter_);
    menu.addAction(noGain_);
    menu.addSeparator();
    menu.addAction(speechFilter_);
    menu.addSeparator();
    for (QAction* action : channels_)
        menu.addAction(action);
}

void ListeningControls::SetCaption(const QString& caption)
{
    caption_ = caption;
    showAids();
}

void ListeningControls::showAids()
{
    const audio::ListeningAids& aids = setting_.Aids();
    speedControls_.SetCaption(CaptionWithGain(caption_, aids.gainDb));
    speechFilter_->setChecked(aids.speechFilter);
    channels_[static_cast<qsizetype>(aids.channel)]->setChecked(true);
}

} // namespace hollisk::ui

/*
 * Draws one caption from a layout prepared in advance. Each change of caption, wrapping or font
 * goes through layOut(), which picks either a plain glyph run or a QStaticText and records
 * textSize_. sizeHint() and paintEvent() rely on what it left, so it has to run before the label
 * is resized or repainted. Caption changes also feed a throttle for screen readers, which tells
 * the text at once or leaves it to a timer.
 */
#include "platform/forms/label.h"

#include "platform/forms/accessibility.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace hollisk::forms {

TLabel::TLabel(const QString& caption, QWidget* parent) : QWidget(parent)
{
    InstallAccessibility();
    // Qt no longer clears the area first, so paintEvent() must fill the whole exposed rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    layout_.setTextFormat(Qt::PlainText);
    layout_.setPerformanceHint(QStaticText::AggressiveCaching);
    caption_ = caption;
    layOut();
    adjustSize();
}

void TLabel::SetCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    layOut();
    const QSize size = sizeHint();
    if (size != this->size())
        resize(size);
    // Painted at once rather than through a posted repaint request: a
    // request would end the segment loop's next wait straight away, and
    // every change would cost the loop a pass more than the display needs.
    if (isVisible())
        repaint();
    if (ScreenReaderListening())
        captionChangedForScreenReader();
}

void TLabel::captionChangedForScreenReader()
{
    using std::chrono::milliseconds;
    // A label that has announced nothing yet counts as a full interval old, so its first caption
    // is told at once. With an interval of 200 ms and 150 ms gone, the timer below gets the
    // remaining 50.
    const milliseconds since(sinceAnnounced_.isValid() ? sinceAnnounced_.elapsed() : screenReaderInterval_.count());
    if (since >= screenReaderInterval_) {
        AnnounceCaption();
    } else if (!pendingAnnouncement_.isActive()) {
        // A running timer is not restarted, or steady changes would postpone it forever; it reads
        // caption_ when it fires.
        pendingAnnouncement_.start(static_cast<int>((screenReaderInterval_ - since).count()), Qt::PreciseTimer, this);
    }
}

void TLabel::AnnounceCaption()
{
    // QBasicTimer repeats until stopped.
    pendingAnnouncement_.stop();
    if (!ScreenReaderListening() || caption_ == announced_)
        return;
    announced_ = caption_;
    sinceAnnounced_.start();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    NotifyScreenReader(event);
}

void TLabel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == pendingAnnouncement_.timerId()) {
        AnnounceCaption();
        return;
    }
    QWidget::timerEvent(event);
}

void TLabel::SetWordWrap(bool wrap)
{
    wordWrap_ = wrap;
    layOut();
    adjustSize();
    update();
}

// True for an empty text too, which then becomes an empty glyph run.
bool TLabel::isNumeric(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u' ' || u == u'.' || u == u',' || u == u'-' || u == u'+' || u == u':'))
            return false;
    }
    return true;
}

void TLabel::layOut()
{
    numeric_ = !wordWrap_ && isNumeric(caption_);
    if (numeric_) {
        // Made once per font: a font change forgets it.
        if (!rawFont_.isValid())
            rawFont_ = QRawFont::fromFont(font());
        const QList<quint32> glyphs = rawFont_.glyphIndexesForString(caption_);
        // Glyph 0 means the font lacks the character. A raw font has no fallback fonts, so such a
        // text takes the QStaticText path.
        numeric_ = rawFont_.isValid() && !glyphs.contains(0u);
        if (numeric_) {
            const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(glyphs);
            QList<QPointF> positions;
            positions.reserve(advances.size());
            // Glyph positions lie on the baseline, one ascent below the top. Advances of 7, 7 and
            // 4 put the glyphs at 0, 7 and 14 and make the width 18.
            QPointF pen(0, rawFont_.ascent());
            for (const QPointF& advance : advances) {
                positions.append(pen);
                pen += advance;
            }
            numericRun_.setRawFont(rawFont_);
            numericRun_.setGlyphIndexes(glyphs);
            numericRun_.setPositions(positions);
            textSize_ = QSizeF(pen.x(), rawFont_.ascent() + rawFont_.descent());
            return;
        }
    }
    layout_.setText(caption_);
    layout_.setTextWidth(wordWrap_ ? width() : -1);
    layout_.prepare(QTransform(), font());
    textSize_ = layout_.size();
}

QSize TLabel::sizeHint() const
{
    // An empty caption still keeps the height of one line.
    const int height = std::max(static_cast<int>(std::ceil(textSize_.height())), fontMetrics().height());
    if (wordWrap_)
        return QSize(width(), height);
    return QSize(static_cast<int>(std::ceil(textSize_.width())), height);
}

void TLabel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().brush(backgroundRole()));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    if (numeric_) {
        painter.drawGlyphRun(QPointF(0, 0), numericRun_);
        return;
    }
    painter.setFont(font());
    painter.drawStaticText(QPointF(0, 0), layout_);
}

void TLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Cleared before layOut(), which would otherwise reuse the old font's glyphs.
        rawFont_ = QRawFont();
        layOut();
        adjustSize();
    }
}

} // namespace hollisk::forms

#include "ui/levels_slider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

const QColor kThumb(170, 170, 170);
const QColor kLevelAtMaximum(255, 0, 0);
// The channel is drawn this far inside the slider's groove.
constexpr int kChannelInset = 2;
// The thumb's inset across and along the slider, in pixels at 96 DPI.
constexpr int kThumbInsetAcross = 6;
constexpr int kThumbInsetAlong = 3;

} // namespace

CLevelsSliderCtrl::CLevelsSliderCtrl(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 100);
    setFocusPolicy(Qt::StrongFocus);
}

void CLevelsSliderCtrl::setLevel(int level)
{
    level = std::clamp(level, minimum(), maximum());
    if (level == m_level)
        return;
    m_level = level;
    update();
}

void CLevelsSliderCtrl::setShowingLevels(bool showing)
{
    if (showing == m_showingLevels)
        return;
    m_showingLevels = showing;
    update();
}

void CLevelsSliderCtrl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const bool horizontal = orientation() == Qt::Horizontal;

    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The channel runs the length of the thumb's travel, a third of the slider's thickness.
    QRect channel = rect();
    if (horizontal) {
        const int thickness = std::max(6, height() / 3);
        channel = QRect(handle.width() / 2, (height() - thickness) / 2, width() - handle.width(), thickness);
    } else {
        const int thickness = std::max(6, width() / 3);
        channel = QRect((width() - thickness) / 2, handle.height() / 2, thickness, height() - handle.height());
    }
    painter.fillRect(channel, palette().color(QPalette::Mid));
    const QRect inner = channel.adjusted(kChannelInset, kChannelInset, -kChannelInset, -kChannelInset);
    painter.fillRect(inner, palette().color(m_showingLevels ? QPalette::Base : QPalette::Window));

    // The level fills the channel from the low end, which follows the slider's direction.
    if (m_level > minimum() && inner.isValid()) {
        // The style's option already accounts for a right-to-left slider.
        const bool upsideDown = option.upsideDown;
        const int span = horizontal ? inner.width() : inner.height();
        const int length = QStyle::sliderPositionFromValue(minimum(), maximum(), m_level, span, false);
        QRect filled = inner;
        if (horizontal) {
            filled.setWidth(length);
            if (upsideDown)
                filled.moveRight(inner.right());
        } else {
            filled.setHeight(length);
            if (upsideDown)
                filled.moveBottom(inner.bottom());
        }
        painter.fillRect(filled, levelAtMaximum() ? kLevelAtMaximum : palette().color(QPalette::Highlight));
    }

    // A flat thumb over the style's handle, across the whole slider less the insets.
    const int across = kThumbInsetAcross * logicalDpiY() / 96;
    const int along = kThumbInsetAlong * logicalDpiX() / 96;
    const QRect thumb = horizontal ? QRect(handle.left() + along, across, std::max(2, handle.width() - 2 * along),
                                           std::max(2, height() - 2 * across))
                                   : QRect(across, handle.top() + along, std::max(2, width() - 2 * across),
                                           std::max(2, handle.height() - 2 * along));
    painter.fillRect(thumb, isEnabled() ? kThumb : kThumb.lighter(120));

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

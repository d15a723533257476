#include "ui/icon_button.h"

#include "app/translation.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace {

// How much darker each of red, green and blue is drawn while pressed or hovered.
constexpr int kPressedShade = 30;
constexpr int kHoverShade = 20;

QColor Darkened(const QColor &color, int shade)
{
    return QColor(std::max(0, color.red() - shade), std::max(0, color.green() - shade),
                  std::max(0, color.blue() - shade), color.alpha());
}

} // namespace

CIconButton::CIconButton(const QString &caption, QWidget *parent)
    : CIconButton(QIcon(), caption, parent)
{ }

CIconButton::CIconButton(const QIcon &icon, const QString &caption, QWidget *parent)
    : QPushButton(icon, Translate(caption), parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

QSize CIconButton::sizeHint() const
{
    const QSize content = icon().isNull() ? fontMetrics().size(Qt::TextShowMnemonic, text()) : iconSize();
    const int m = margin();
    return content.grownBy(QMargins(m, m, m, m));
}

QSize CIconButton::minimumSizeHint() const
{
    return sizeHint();
}

QColor CIconButton::backgroundColor() const
{
    const QColor window = palette().color(QPalette::Window);
    if (isDown())
        return Darkened(window, kPressedShade);
    if (m_hovered)
        return Darkened(window, kHoverShade);
    return window;
}

void CIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor background = backgroundColor();
    painter.fillRect(rect(), background);
    if (icon().isNull()) {
        style()->drawItemText(&painter, rect(), Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                              QPalette::ButtonText);
    } else {
        const QRect target = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, iconSize(), rect());
        icon().paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = background;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void CIconButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void CIconButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

// Room for the focus frame and a little air around the icon, from the style's metrics.
int CIconButton::margin() const
{
    return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this)
        + style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) / 2;
}

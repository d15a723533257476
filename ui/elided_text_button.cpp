#include "ui/elided_text_button.h"

#include "ui/plain_text.h"

#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The style's gap between a push button's icon and its caption, in pixels.
constexpr int kIconSpacing = 4;
constexpr QStringView kEllipsis = u"\u2026";

} // namespace

ElidedTextButton::ElidedTextButton(QWidget *parent)
    : QPushButton(parent)
{ }

QSize ElidedTextButton::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    if (text().isEmpty())
        return whole;
    const QFontMetrics metrics = fontMetrics();
    const int saved = metrics.horizontalAdvance(text()) - metrics.horizontalAdvance(kEllipsis.toString());
    return {std::max(0, whole.width() - std::max(0, saved)), whole.height()};
}

int ElidedTextButton::textRoom() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + kIconSpacing;
    return contents.width() - iconWidth;
}

QString ElidedTextButton::shownText() const
{
    const QString whole = text();
    if (whole.isEmpty() || fontMetrics().horizontalAdvance(whole) <= textRoom())
        return whole;
    return fontMetrics().elidedText(whole, Qt::ElideRight, std::max(0, textRoom()));
}

bool ElidedTextButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), PlainToolTip(text()), this);
        return true;
    }
    return QPushButton::event(event);
}

void ElidedTextButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

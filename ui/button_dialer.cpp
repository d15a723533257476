#include "ui/button_dialer.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Captions that are no telephone key are drawn in this grey.
const QColor kOtherCaption(127, 127, 127);
// The focus frame keeps this far inside the button's edge.
constexpr int kFocusInset = 3;

QFont LettersFont(const QFont &captionFont)
{
    QFont font = captionFont;
    font.setPointSizeF(std::max(6.0, captionFont.pointSizeF() * 0.42));
    return font;
}

} // namespace

CButtonDialer::CButtonDialer(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

std::optional<QString> CButtonDialer::Letters(const QString &caption)
{
    static const std::array<std::pair<QStringView, QStringView>, 12> table{{
        {u"1", u""},
        {u"2", u"ABC"},
        {u"3", u"DEF"},
        {u"4", u"GHI"},
        {u"5", u"JKL"},
        {u"6", u"MNO"},
        {u"7", u"PQRS"},
        {u"8", u"TUV"},
        {u"9", u"WXYZ"},
        {u"*", u""},
        {u"0", u""},
        {u"#", u""},
    }};
    for (const auto &[key, letters] : table) {
        if (caption == key)
            return letters.toString();
    }
    return std::nullopt;
}

QSize CButtonDialer::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int height = metrics.height() + QFontMetrics(LettersFont(font())).height() / 2 + 2 * kFocusInset;
    return {std::max(metrics.horizontalAdvance(u"WW"_s), height * 3 / 2), height};
}

QSize CButtonDialer::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(u"W"_s) + 2 * kFocusInset, metrics.height()};
}

void CButtonDialer::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The caption is drawn below; the style draws the button face only.
    option.text.clear();
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const std::optional<QString> letters = Letters(text());
    const QColor captionColor = !isEnabled() ? palette().color(QPalette::Disabled, QPalette::ButtonText)
        : letters                            ? palette().color(QPalette::ButtonText)
                                             : kOtherCaption;
    QRect area = rect().adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
    if (isDown())
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));

    const QFont lettersFont = LettersFont(font());
    const bool withLetters = letters && !letters->isEmpty()
        && area.height() >= QFontMetrics(font()).height() + QFontMetrics(lettersFont).height() / 2;
    painter.setPen(captionColor);
    if (!icon().isNull()) {
        const QRect target = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, iconSize(), area);
        icon().paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    } else if (!withLetters) {
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    } else {
        // The digit stays at the centre; its letters sit in the space below it.
        const int captionHeight = QFontMetrics(font()).height();
        const QRect captionRect(area.left(), area.center().y() - captionHeight / 2, area.width(), captionHeight);
        painter.drawText(captionRect, Qt::AlignCenter | Qt::TextSingleLine, text());
        painter.setFont(lettersFont);
        painter.setPen(kOtherCaption);
        const QRect lettersRect(area.left(), captionRect.bottom() - captionHeight / 8, area.width(),
                                QFontMetrics(lettersFont).height());
        painter.drawText(lettersRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, *letters);
    }

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

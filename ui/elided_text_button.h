#pragma once

#include <QPushButton>

// A push button that asks for the width its whole caption needs and, when its layout gives it
// less (a window made narrower than its designed size), shows the caption cut with an ellipsis
// and the whole caption as its tooltip unless it has a tooltip of its own. text() is always
// the whole caption. GUI thread only.
class ElidedTextButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ElidedTextButton(QWidget *parent = nullptr);

    // As narrow as the icon and an ellipsis, so that a layout short of room narrows this button
    // rather than cutting off its neighbours.
    QSize minimumSizeHint() const override;
    // The caption as it is drawn now: the whole text, or its start and an ellipsis.
    QString shownText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The room the style leaves for the caption beside the icon, in pixels.
    int textRoom() const;
};

#pragma once

#include <QColor>
#include <QPushButton>

// A flat button that shows an icon centred at iconSize() (the style's button icon size until
// set), such as the main window's menu button. Its caption is not drawn while it has an icon
// but names it for screen readers. It shows hover and press by darkening the window
// background, and the focus frame while it has the keyboard focus. Quick clicks count as
// separate clicks. GUI thread only.
class CIconButton : public QPushButton
{
    Q_OBJECT

public:
    // caption: the English caption, translated here.
    explicit CIconButton(const QString &caption, QWidget *parent = nullptr);
    CIconButton(const QIcon &icon, const QString &caption, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The background at this moment: the window colour, darkened while hovered or pressed.
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int margin() const;

    bool m_hovered = false;
};

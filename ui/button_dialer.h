#pragma once

#include <QPushButton>

#include <optional>

// A key of the Phone page's keypad: a push button that shows its caption centred on one line,
// with the letters of a telephone key ("ABC" on 2) in small type below the digit. Digits, "*"
// and "#" are drawn in the normal text colour, any other caption ("R", "<", "C", "+") in grey.
// Quick presses count as separate clicks (a double click arrives as a second press). GUI
// thread only.
class CButtonDialer : public QPushButton
{
    Q_OBJECT

public:
    // caption: the key's caption as it is shown ("5", "#", "R").
    explicit CButtonDialer(const QString &caption, QWidget *parent = nullptr);

    // The letters of a telephone key: "ABC" for "2", an empty text for "0", "1", "*" and "#";
    // nullopt for captions that are no telephone key.
    static std::optional<QString> Letters(const QString &caption);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

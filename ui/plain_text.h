#pragma once

#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

// Text from the network or from a file (caller names, reason phrases, account labels) is shown
// as it is, never read as markup: a caller named "<img src=...>" must not load a picture.

// The text for a tray notification. Desktop notification servers read a subset of HTML in the
// body, so '&', '<' and '>' are escaped and show as themselves.
QString NotificationText(const QString &text);

// A tooltip that shows text literally: Qt shows a tooltip that looks like markup as rich text.
QString PlainToolTip(const QString &text);

// A message box over parent, titled with the application's name, whose text is shown literally.
std::unique_ptr<QMessageBox> PlainMessageBox(QMessageBox::Icon icon, const QString &text,
                                             QMessageBox::StandardButtons buttons, QWidget *parent);

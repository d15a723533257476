/*
 * Prepares plain text for places that could read it as markup: an escaped text for notifications,
 * a rich-text tooltip that shows the text literally, and a message box fixed to plain-text format
 * with the application's display name as its title.
 */
#include "ui/plain_text.h"

#include <QGuiApplication>
#include <QTextDocument>

// Example: "a<b & c" becomes "a&lt;b &amp; c", while quotes and apostrophes pass unchanged.
QString NotificationText(const QString &text)
{
    // Only these three: some servers show other entities, such as &quot;, as they are written.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += u"&amp;";
        else if (c == u'<')
            escaped += u"&lt;";
        else if (c == u'>')
            escaped += u"&gt;";
        else
            escaped += c;
    }
    return escaped;
}

QString PlainToolTip(const QString &text)
{
    // An empty text is returned as it is rather than converted, so a widget given it keeps no
    // tooltip.
    if (text.isEmpty())
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

std::unique_ptr<QMessageBox> PlainMessageBox(QMessageBox::Icon icon, const QString &text,
                                             QMessageBox::StandardButtons buttons, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(icon, QGuiApplication::applicationDisplayName(), text, buttons, parent);
    // Plain-text format shows any tags in the text literally; the caller owns the returned box.
    box->setTextFormat(Qt::PlainText);
    return box;
}

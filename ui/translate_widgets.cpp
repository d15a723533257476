#include "ui/translate_widgets.h"

#include "app/translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace {

// True when widget belongs to window itself, not to a window nested in it.
bool IsPartOf(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        if (w->isWindow())
            return false;
    }
    return true;
}

// Calls setText with the translation of text, when there is one.
template <typename SetText>
void TranslateText(const QString &text, SetText setText)
{
    if (const QString *translation = FindTranslation(text))
        setText(*translation);
}

void TranslateWidget(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        TranslateText(label->text(), [label](const QString &t) { label->setText(t); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        TranslateText(button->text(), [button](const QString &t) { button->setText(t); });
    } else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        TranslateText(box->title(), [box](const QString &t) { box->setTitle(t); });
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && edit->isReadOnly()) {
        TranslateText(edit->text(), [edit](const QString &t) { edit->setText(t); });
    }
}

} // namespace

void TranslateDialog(QWidget *window)
{
    if (!window)
        return;
    TranslateText(window->windowTitle(), [window](const QString &t) { window->setWindowTitle(t); });
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (IsPartOf(child, window))
            TranslateWidget(child);
    }
}

void TranslateMenu(QMenu *menu)
{
    if (!menu)
        return;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->isSeparator())
            continue;
        const QString text = action->text();
        const qsizetype tab = text.indexOf(u'\t');
        const QString accelerator = tab < 0 ? QString() : text.sliced(tab);
        TranslateText(tab < 0 ? text : text.first(tab),
                      [action, &accelerator](const QString &t) { action->setText(t + accelerator); });
    }
}

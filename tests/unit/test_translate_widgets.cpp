#include "app/translation.h"
#include "ui/translate_widgets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(true));

struct WidgetCase
{
    const char *name;
    // Builds the widget somewhere below the window and returns it.
    std::function<QWidget *(QWidget *window, const QString &text)> make;
    std::function<QString(QWidget *)> text;
    QString before;
    QString after;
};

QString LabelText(QWidget *w)
{
    return static_cast<QLabel *>(w)->text();
}
QString ButtonText(QWidget *w)
{
    return static_cast<QAbstractButton *>(w)->text();
}
QString EditText(QWidget *w)
{
    return static_cast<QLineEdit *>(w)->text();
}

QWidget *MakeLabel(QWidget *window, const QString &text)
{
    return new QLabel(text, window);
}

QWidget *MakeLineEdit(QWidget *window, const QString &text, bool readOnly)
{
    auto *edit = new QLineEdit(text, window);
    edit->setReadOnly(readOnly);
    return edit;
}

QWidget *MakeReadOnlyEdit(QWidget *window, const QString &text)
{
    return MakeLineEdit(window, text, true);
}

QWidget *MakeEditableEdit(QWidget *window, const QString &text)
{
    return MakeLineEdit(window, text, false);
}

TEST(TranslateDialog, TranslatesTheTextsOfItsWidgets)
{
    const WidgetCase cases[] = {
        {"label", MakeLabel, LabelText, u"Call"_s, u"Chamar"_s},
        {"label not in the pack", MakeLabel, LabelText, u"Call me"_s, u"Call me"_s},
        {"empty label", MakeLabel, LabelText, u""_s, u""_s},
        {"push button", [](QWidget *w, const QString &t) { return new QPushButton(t, w); }, ButtonText, u"Answer"_s,
         u"Atender"_s},
        {"check box", [](QWidget *w, const QString &t) { return new QCheckBox(t, w); }, ButtonText, u"Auto Answer"_s,
         u"Atendimento autom\u00E1tico"_s},
        {"radio button", [](QWidget *w, const QString &t) { return new QRadioButton(t, w); }, ButtonText, u"Daily"_s,
         u"Diariamente"_s},
        {"group box", [](QWidget *w, const QString &t) { return new QGroupBox(t, w); },
         [](QWidget *w) { return static_cast<QGroupBox *>(w)->title(); }, u"Account"_s, u"Conta"_s},
        {"read-only line edit", MakeReadOnlyEdit, EditText, u"Number"_s, u"N\u00FAmero"_s},
        {"editable line edit", MakeEditableEdit, EditText, u"Number"_s, u"Number"_s},
        {"label inside a group box",
         [](QWidget *w, const QString &t) {
             auto *box = new QGroupBox(u"Not translated"_s, w);
             auto *label = new QLabel(t, box);
             (new QVBoxLayout(box))->addWidget(label);
             return label;
         },
         LabelText, u"Hold"_s, u"Espera"_s},
        {"label of a window inside the window",
         [](QWidget *w, const QString &t) { return new QLabel(t, new QDialog(w)); }, LabelText, u"Hold"_s, u"Hold"_s},
    };
    for (const WidgetCase &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog window;
        QWidget *widget = c.make(&window, c.before);
        TranslateDialog(&window);
        EXPECT_EQ(c.text(widget), c.after);
    }
}

TEST(TranslateDialog, TranslatesTheWindowTitle)
{
    const struct
    {
        const char *name;
        QString before;
        QString after;
    } cases[] = {
        {"in the pack", u"Settings"_s, u"Configura\u00E7\u00F5es"_s},
        {"not in the pack", u"Halcyra"_s, u"Halcyra"_s},
        {"no title", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog window;
        window.setWindowTitle(c.before);
        TranslateDialog(&window);
        EXPECT_EQ(window.windowTitle(), c.after);
    }
}

TEST(TranslateMenu, TranslatesTheTextBeforeATab)
{
    const struct
    {
        const char *name;
        QString before;
        QString after;
    } cases[] = {
        {"accelerator kept", u"Copy\tCtrl+C"_s, u"Copiar\tCtrl+C"_s},
        {"no tab", u"Select All"_s, u"Selecionar tudo"_s},
        {"tab at the end", u"Close All\t"_s, u"Fechar todas\t"_s},
        {"text after the second tab kept", u"Exit\tCtrl+Q\tmore"_s, u"Sair\tCtrl+Q\tmore"_s},
        {"not in the pack", u"Copy all\tCtrl+A"_s, u"Copy all\tCtrl+A"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QMenu menu;
        QAction *action = menu.addAction(c.before);
        TranslateMenu(&menu);
        ASSERT_EQ(menu.actions().size(), 1);
        EXPECT_EQ(menu.actions().first(), action);
        EXPECT_EQ(action->text(), c.after);
    }
}

TEST(TranslateMenu, KeepsActionsSeparatorsAndConnections)
{
    QMenu menu;
    int triggered = 0;
    QAction *copy = menu.addAction(u"Copy"_s);
    QObject::connect(copy, &QAction::triggered, [&triggered] { ++triggered; });
    QAction *separator = menu.addSeparator();
    QMenu *submenu = menu.addMenu(u"Transfer"_s);
    QAction *inner = submenu->addAction(u"Hold"_s);
    const QList<QAction *> before = menu.actions();

    TranslateMenu(&menu);

    EXPECT_EQ(menu.actions(), before);
    EXPECT_EQ(copy->text(), u"Copiar"_s);
    EXPECT_TRUE(separator->isSeparator());
    EXPECT_TRUE(separator->text().isEmpty());
    EXPECT_EQ(submenu->title(), u"Transferir"_s);
    // A submenu's own items are translated by its own call.
    EXPECT_EQ(inner->text(), u"Hold"_s);
    copy->trigger();
    EXPECT_EQ(triggered, 1);
}

} // namespace

#include "ui/base_dialog.h"

#include "app/translation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

namespace {

// The process's main window; a QPointer so that it clears itself when the window goes.
QPointer<CBaseDialog> &MainWindowPointer()
{
    static QPointer<CBaseDialog> window;
    return window;
}

Qt::WindowFlags FlagsFor(CBaseDialog::Kind kind)
{
    switch (kind) {
    case CBaseDialog::Kind::Dialog: return Qt::Dialog;
    case CBaseDialog::Kind::Window: return Qt::Window;
    case CBaseDialog::Kind::Page: return Qt::Widget;
    }
    return Qt::Dialog;
}

// The innermost CBaseDialog that holds widget, within widget's own window.
const CBaseDialog *NearestDialog(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (const auto *dialog = qobject_cast<const CBaseDialog *>(w))
            return dialog;
    }
    return nullptr;
}

// Qt hands a key first to the keyboard grabber or the focus widget (the window itself when
// nothing has the focus), then up the parents that ignore it; only that first delivery counts.
bool IsFirstDelivery(const QWidget *receiver)
{
    const QWidget *first = QWidget::keyboardGrabber();
    if (!first)
        first = QApplication::focusWidget();
    return first ? receiver == first : receiver->isWindow();
}

double Fraction(int percent)
{
    return std::clamp(percent, 0, 100) / 100.0;
}

// A share of a size change in whole pixels, truncated toward zero.
int Share(int delta, double fraction)
{
    return static_cast<int>(delta * fraction);
}

std::optional<KeyCommand> CtrlLetterCommand(int key)
{
    switch (key) {
    case Qt::Key_Q: return KeyCommand::Exit;
    case Qt::Key_W: return KeyCommand::OpenWebSite;
    case Qt::Key_S: return KeyCommand::EditShortcuts;
    case Qt::Key_P: return KeyCommand::OpenSettings;
    case Qt::Key_L: return KeyCommand::EditLocalAccount;
    case Qt::Key_M: return KeyCommand::EditAccount;
    case Qt::Key_Tab: return KeyCommand::NextTab;
    case Qt::Key_Backtab: return KeyCommand::PreviousTab;
    default: return std::nullopt;
    }
}

} // namespace

std::optional<KeyCommand> KeyCommandFor(int key, Qt::KeyboardModifiers modifiers, bool menuButtonFocused)
{
    const Qt::KeyboardModifiers held
        = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool ctrl = held.testFlag(Qt::ControlModifier);
    const bool alt = held.testFlag(Qt::AltModifier);
    if (held == Qt::ControlModifier)
        return CtrlLetterCommand(key);
    // Shift+Tab arrives as Backtab, with or without the Shift flag.
    if (held == (Qt::ControlModifier | Qt::ShiftModifier) && (key == Qt::Key_Tab || key == Qt::Key_Backtab))
        return KeyCommand::PreviousTab;
    switch (key) {
    case Qt::Key_F2: return !ctrl || alt ? std::optional(KeyCommand::AnswerRinging) : std::nullopt;
    case Qt::Key_F4: return !ctrl || alt ? std::optional(KeyCommand::HangupAll) : std::nullopt;
    case Qt::Key_F10:
        if (ctrl)
            return std::nullopt;
        return menuButtonFocused ? KeyCommand::FocusPage : KeyCommand::FocusMenuButton;
    case Qt::Key_Escape: return menuButtonFocused ? std::optional(KeyCommand::FocusPage) : std::nullopt;
    default: return std::nullopt;
    }
}

CBaseDialog::CBaseDialog(QWidget *parent, Kind kind)
    : QDialog(parent, FlagsFor(kind))
    , m_kind(kind)
{
    // QDialog makes a window of anything that asks for no window type.
    if (kind == Kind::Page)
        setWindowFlags(Qt::Widget);
    if (IsRightToLeft())
        setLayoutDirection(Qt::RightToLeft);
    // Keys are taken before the focused widget sees them, as the routing needs.
    qApp->installEventFilter(this);
}

CBaseDialog::~CBaseDialog()
{
    qApp->removeEventFilter(this);
}

bool CBaseDialog::addAnchor(QWidget *child, int moveX, int moveY, int growX, int growY)
{
    if (!child || child->parentWidget() != this || child->isWindow())
        return false;
    removeAnchor(child);
    Anchor anchor;
    anchor.child = child;
    anchor.moveX = Fraction(moveX);
    anchor.moveY = Fraction(moveY);
    anchor.growX = Fraction(growX);
    anchor.growY = Fraction(growY);
    anchor.reference = child->geometry();
    anchor.referenceSize = size();
    m_anchors.push_back(anchor);
    // Unchanged left to right; a right-to-left dialog shows the child mirrored at once.
    applyAnchor(m_anchors.back());
    return true;
}

void CBaseDialog::removeAnchor(QWidget *child)
{
    std::erase_if(m_anchors, [child](const Anchor &a) { return a.child.isNull() || a.child == child; });
}

void CBaseDialog::presetMinimumSize(const QSize &size)
{
    m_presetMinimum = size;
    if (m_initialised && isWindow())
        setMinimumSize(size);
}

void CBaseDialog::setMainWindow(CBaseDialog *window)
{
    MainWindowPointer() = window;
}

CBaseDialog *CBaseDialog::mainWindow()
{
    return MainWindowPointer().data();
}

void CBaseDialog::setMenuButton(QWidget *button)
{
    m_menuButton = button;
}

QWidget *CBaseDialog::menuButton() const
{
    return m_menuButton.data();
}

void CBaseDialog::reject()
{
    if (isWindow()) {
        QDialog::reject();
        return;
    }
    if (auto *outer = qobject_cast<QDialog *>(window()); outer && outer != this)
        outer->reject();
}

void CBaseDialog::handleKeyCommand(KeyCommand command)
{
    if (command != KeyCommand::FocusMenuButton || !m_menuButton || !isVisible())
        return;
    activateWindow();
    m_menuButton->setFocus(Qt::ShortcutFocusReason);
}

bool CBaseDialog::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QDialog::eventFilter(watched, event);
    if (!watched->isWidgetType())
        return QDialog::eventFilter(watched, event);
    // The innermost base dialog around the focused widget decides, before that widget sees the key.
    const auto *receiver = static_cast<const QWidget *>(watched);
    if (!IsFirstDelivery(receiver) || NearestDialog(receiver) != this || !routesKeyCommands())
        return QDialog::eventFilter(watched, event);
    return routeKey(static_cast<QKeyEvent *>(event));
}

void CBaseDialog::showEvent(QShowEvent *event)
{
    if (!m_initialised && isWindow()) {
        m_initialised = true;
        setMinimumSize(m_presetMinimum.isEmpty() ? size() : m_presetMinimum);
    }
    // A page keeps its place: QDialog would centre it over its parent as if it were a window.
    if (m_kind == Kind::Page)
        QWidget::showEvent(event);
    else
        QDialog::showEvent(event);
}

void CBaseDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    applyAnchors();
}

void CBaseDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        applyAnchors();
}

bool CBaseDialog::routesKeyCommands() const
{
    const CBaseDialog *main = mainWindow();
    return main && (main == this || parentWidget() == main);
}

bool CBaseDialog::menuButtonFocused() const
{
    const QWidget *button = mainWindow() ? mainWindow()->menuButton() : nullptr;
    return button && QApplication::focusWidget() == button;
}

bool CBaseDialog::routeKey(QKeyEvent *key)
{
    const bool focused = menuButtonFocused();
    if (key->key() == Qt::Key_Alt) {
        if (key->type() == QEvent::KeyPress && !key->isAutoRepeat())
            m_loneAlt = true;
        if (key->type() != QEvent::KeyRelease || !m_loneAlt)
            return false;
        m_loneAlt = false;
        if (key->modifiers().testFlag(Qt::ControlModifier))
            return false;
        if (!focused)
            postKeyCommand(KeyCommand::FocusMenuButton);
        key->accept();
        return true;
    }
    if (key->type() == QEvent::KeyRelease)
        return false;
    // An override comes first and may be all there is, when a shortcut such as Alt+N takes the key.
    m_loneAlt = false;
    const std::optional<KeyCommand> command = KeyCommandFor(key->key(), key->modifiers(), focused);
    if (!command)
        return false;
    // Accepting the override keeps application shortcuts from taking the key first.
    if (key->type() == QEvent::KeyPress && !(key->isAutoRepeat() && key->key() == Qt::Key_F10))
        postKeyCommand(*command);
    key->accept();
    return true;
}

void CBaseDialog::postKeyCommand(KeyCommand command) const
{
    CBaseDialog *main = mainWindow();
    if (!main)
        return;
    // Queued on the main window: dropped when it is gone before the command runs.
    QMetaObject::invokeMethod(
        main, [main, command] { main->handleKeyCommand(command); }, Qt::QueuedConnection);
}

void CBaseDialog::applyAnchors()
{
    removeAnchor(nullptr);
    for (const Anchor &anchor : m_anchors)
        applyAnchor(anchor);
}

void CBaseDialog::applyAnchor(const Anchor &anchor)
{
    if (!anchor.child)
        return;
    const int dx = width() - anchor.referenceSize.width();
    const int dy = height() - anchor.referenceSize.height();
    const QRect &from = anchor.reference;
    const QRect to(from.x() + Share(dx, anchor.moveX), from.y() + Share(dy, anchor.moveY),
                   std::max(0, from.width() + Share(dx, anchor.growX)),
                   std::max(0, from.height() + Share(dy, anchor.growY)));
    anchor.child->setGeometry(QStyle::visualRect(layoutDirection(), rect(), to));
}

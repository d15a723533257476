#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

class QKeyEvent;

// What a key does in the main window, its pages and the windows it owns.
enum class KeyCommand {
    Exit,             // Ctrl+Q
    OpenWebSite,      // Ctrl+W
    EditShortcuts,    // Ctrl+S
    OpenSettings,     // Ctrl+P
    EditLocalAccount, // Ctrl+L
    EditAccount,      // Ctrl+M
    NextTab,          // Ctrl+Tab
    PreviousTab,      // Ctrl+Shift+Tab
    AnswerRinging,    // F2 (without Ctrl, or with Alt)
    HangupAll,        // F4 (without Ctrl, or with Alt)
    FocusPage,        // Escape or F10 while the menu button has the focus
    FocusMenuButton,  // F10 or a lone Alt (released) anywhere else, without Ctrl
};

// The command of a key press, or none. menuButtonFocused: the main window's menu button has
// the keyboard focus. A lone Alt is not a press; the dialog tracks it itself.
std::optional<KeyCommand> KeyCommandFor(int key, Qt::KeyboardModifiers modifiers, bool menuButtonFocused);

// The base of the phone's resizable windows and of the pages inside the main window:
// - children registered as anchors keep their place as percentages of the dialog's growth;
// - a window cannot be made smaller than its size when first shown (or a preset minimum);
// - in the main window, its pages and the windows it owns, the keys of KeyCommand are taken
//   before the focused widget sees them and handed to the main window's handleKeyCommand.
// GUI thread only.
class CBaseDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Kind {
        Dialog, // a top-level dialog
        Window, // a top-level application window (minimise and maximise buttons)
        Page,   // a page embedded in another window; its cancel (Escape) cancels that window
    };

    explicit CBaseDialog(QWidget *parent = nullptr, Kind kind = Kind::Dialog);
    ~CBaseDialog() override;

    // Keeps child (a direct child of this dialog) at its current rectangle, moved by moveX and
    // moveY percent and grown by growX and growY percent of the dialog's growth since now; each
    // percentage is clamped to 0..100. The rectangle is taken in left-to-right terms: in a
    // right-to-left dialog the child is placed mirrored. Registering a child again replaces
    // its anchor. False when child is no direct child.
    bool addAnchor(QWidget *child, int moveX, int moveY, int growX, int growY);
    void removeAnchor(QWidget *child);

    // The smallest size of the window; before the first show it replaces the size at that show.
    void presetMinimumSize(const QSize &size);

    // The window that receives the keyboard commands; cleared when it is destroyed.
    static void setMainWindow(CBaseDialog *window);
    static CBaseDialog *mainWindow();

    // The main window's menu button: F10, Alt and Escape move the focus to and from it.
    void setMenuButton(QWidget *button);
    QWidget *menuButton() const;

    // A page hands its cancel to the window it is in; a window closes as a dialog does.
    void reject() override;

protected:
    // Called on the main window, posted after the key that asked for it (a handler may close
    // windows safely). The default gives the menu button the focus for FocusMenuButton and
    // ignores the rest; an override calls it for that command.
    virtual void handleKeyCommand(KeyCommand command);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Anchor
    {
        QPointer<QWidget> child;
        double moveX = 0;
        double moveY = 0;
        double growX = 0;
        double growY = 0;
        // The child's rectangle at registration, left to right, and this dialog's size then.
        QRect reference;
        QSize referenceSize;
    };

    bool routesKeyCommands() const;
    bool routeKey(QKeyEvent *key);
    bool menuButtonFocused() const;
    void postKeyCommand(KeyCommand command) const;
    void applyAnchors();
    void applyAnchor(const Anchor &anchor);

    Kind m_kind;
    std::vector<Anchor> m_anchors;
    QSize m_presetMinimum;
    bool m_initialised = false;
    // An Alt press with no other key since: its release moves the focus to the menu button.
    bool m_loneAlt = false;
    QPointer<QWidget> m_menuButton;
};

#pragma once

#include "app/shortcuts.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class ElidedTextButton;
class QBoxLayout;

// What a shortcut button asks of the window that owns it. The current call is the call of the
// call window's current tab. GUI thread only.
class ShortcutHost
{
public:
    virtual ~ShortcutHost() = default;

    // The current call's remote address as the engine reports it; nullopt without a current call.
    virtual std::optional<QString> shortcutCallAddress() const = 0;
    // Dials the number through the prefix and dial plan; the engine's error shows in a box.
    virtual void shortcutCall(const QString &number, bool video) = 0;
    // Opens the message tab for the number.
    virtual void shortcutMessage(const QString &number) = 0;
    // The Phone page's Send DTMF, not forced: digits ending in "?" wait in its number field.
    virtual void shortcutDtmf(const QString &digits) = 0;
    // Blind transfer of the current call to the number as it is (no prefix, no dial plan);
    // a call in a conference is not transferred.
    virtual void shortcutTransfer(const QString &number) = 0;
    // Calls the number and adds it to the current call's conference.
    virtual void shortcutConference(const QString &number) = 0;
    // Starts the command line without waiting for it; caller is its one extra argument.
    virtual void shortcutRunBatch(const QString &commandLine, const QString &caller) = 0;
    // Requests the URL made from the text and drops the answer.
    virtual void shortcutCallUrl(const QString &text) = 0;
    // Opens the URL made from the text in the desktop's browser.
    virtual void shortcutPopUrl(const QString &text) = 0;
};

// The caller text a command line of a shortcut gets: the user part of the current call's remote
// address, or "-" without a current call.
QString ShortcutCallerText(const std::optional<QString> &callAddress);

// Runs the action of entry `index` through the host. Nothing runs for an index outside the list,
// for a type that is none of the nine names, or for a transfer without a current call.
void RunShortcut(const ShortcutList &list, int index, ShortcutHost &host);

// The shortcut buttons of the Phone page: one push button per entry of the list, captioned with
// its label (shown as it is, cut with an ellipsis when narrow), either as a column of equal
// heights beside the page's controls or as full-width rows below them. A click runs its entry.
// Hidden while the list is empty. GUI thread only.
class ShortcutBar : public QWidget
{
    Q_OBJECT

public:
    enum class Placement { Side, Bottom };

    // Width of the side column, and the room the main window reserves for it beside the page.
    static constexpr int kColumnWidth = 134;
    static constexpr int kSideRoom = 140;
    // Height of one bottom row.
    static constexpr int kRowHeight = 25;
    // The room the main window reserves below the page for `count` bottom rows.
    static constexpr int bottomRoom(int count) { return count > 0 ? kRowHeight * count + 10 : 0; }

    // The list and the host outlive the bar.
    ShortcutBar(const ShortcutList &list, ShortcutHost &host, Placement placement, QWidget *parent = nullptr);

    // Builds the buttons again from the list as it is now.
    void relayout();

    Placement placement() const { return m_placement; }
    // Button i runs entry i.
    const std::vector<ElidedTextButton *> &buttons() const { return m_buttons; }

private:
    const ShortcutList &m_list;
    ShortcutHost &m_host;
    Placement m_placement;
    QBoxLayout *m_layout = nullptr;
    std::vector<ElidedTextButton *> m_buttons;
};

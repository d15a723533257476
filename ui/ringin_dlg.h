#pragma once

#include "ui/base_dialog.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct AppSettings;
class QCloseEvent;
class QLabel;
class QMoveEvent;
class QPushButton;
class QTextEdit;

// Who is calling, as the popup shows it. number is the user part of the caller's address, or
// its host when the user is empty.
struct CallerIdentity
{
    QString name;
    QString number;

    bool operator==(const CallerIdentity &) const = default;
};

// The name of the contact with this number, or an empty text.
using ContactNameLookup = std::function<QString(const QString &number)>;

// The caller of a ringing call from the caller-id text taken from the INVITE, or from the
// remote address when there is none. The name is the contact's name for the number, else the
// display name, else the user, else the host.
CallerIdentity IdentifyCaller(const QString &callerIdText, const QString &remoteAddress,
                              const ContactNameLookup &contactName);

// The screens as the popup is placed on them, in pixels.
struct ScreenLayout
{
    // The work area of each screen, the primary screen first.
    std::vector<QRect> workAreas;
    // The rectangle around all screens.
    QRect virtualScreen;
};

// Yields 0..32767, as rand() does.
using RandomSource = std::function<int()>;

// The top-left corner of a new popup of popupSize: on a random screen with `randomAnswerBox`;
// else 22 pixels right of and below the last open popup; else at `ringinX`/`ringinY` kept
// within the virtual screen; else centred in the primary work area.
QPoint RinginStartPosition(const AppSettings &settings, const QSize &popupSize,
                           const std::optional<QPoint> &lastPopupTopLeft, const ScreenLayout &screens,
                           const RandomSource &random);

// How a new popup appears.
enum class RinginShowing {
    StayHidden,               // shown later, when the user brings the main window back
    ShowWithoutActivating,    // appears without taking the keyboard focus
    ShowActive,               // appears in front and takes the focus
    RaiseMainAndShowActive,   // the main window is brought forward first, then the popup
    RestoreMainAndShowActive, // the minimised main window is restored first, then the popup
};

// mainVisible: the main window is shown, minimised or not (hidden to the tray is not shown).
RinginShowing DecideRinginShowing(bool bringToFrontOnIncoming, bool silent, bool mainVisible, bool mainMinimised);

// The popup of one ringing incoming call. It asks its owner (the main window) to answer,
// decline or ignore the call by signals; the owner removes it, with deleteLater() since the
// signals come from inside its event handlers. GUI thread only.
class RinginDlg : public CBaseDialog
{
    Q_OBJECT

public:
    // video: the caller offers video, which enables Answer with Video.
    RinginDlg(int callId, bool video, QWidget *parent = nullptr);

    int callId() const { return m_callId; }
    // -1 while the popup is being removed: it then asks for nothing more.
    void setCallId(int callId) { m_callId = callId; }
    bool hasVideo() const { return m_video; }

    // The number is shown under the name unless it is the name itself.
    void setCaller(const QString &name, const QString &number);

    // Moves the popup to RinginStartPosition on the current screens, without showing it.
    void moveToStartPosition(const std::optional<QPoint> &lastPopupTopLeft);
    // The popup's own part of showing; the main window does its own part first.
    void showAs(RinginShowing showing);

    // Escape ignores the call, whatever `noIgnoreCall` says.
    void reject() override;

Q_SIGNALS:
    void answerRequested(int callId, bool video);
    // The owner refuses the call with 486 and remembers its Call-ID.
    void declineRequested(int callId);
    // The call keeps ringing for the caller; only the popup goes.
    void ignoreRequested(int callId);
    // Moved by the user or the window manager while shown and neither minimised nor maximised.
    void moved(QPoint topLeft);

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void createControls();
    QRect dialogUnits(int x, int y, int width, int height) const;
    void requestAnswer(bool video);
    void requestDecline();
    void requestIgnore();

    int m_callId;
    bool m_video;
    bool m_noIgnoreCall;
    QLabel *m_name = nullptr;
    QTextEdit *m_number = nullptr;
    QPushButton *m_answerVideo = nullptr;
    QPushButton *m_answer = nullptr;
    QPushButton *m_decline = nullptr;
    QLabel *m_hint = nullptr;
};

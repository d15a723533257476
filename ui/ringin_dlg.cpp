/*
 * Works out who a ringing call is from, where its popup opens and how it appears, then builds the
 * popup. The popup turns button clicks and window closing into answer, decline or ignore requests
 * for its call id. IdentifyCaller, RinginStartPosition and DecideRinginShowing take all their
 * inputs as arguments. moveToStartPosition feeds them the real screens and a Qt random source,
 * placing the popup without showing it, and showAs then shows it. A call id of -1 silences every
 * request and lets a close go through.
 */
#include "ui/ringin_dlg.h"

#include "app/app_settings.h"
#include "app/settings_store.h"
#include "app/translation.h"
#include "sip/sip_address.h"
#include "ui/translate_widgets.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

// Each popup opens this far right of and below the last one, in pixels.
constexpr int kCascadeStep = 22;
// The largest value of a RandomSource.
constexpr int kRandomMax = 32767;

// A value above the upper bound becomes the bound, otherwise one below the lower bound the
// lower bound; the upper bound wins when the popup is larger than the screen.
int ClampUpperFirst(int value, int lower, int upper)
{
    // The upper bound is checked first: a 400-pixel popup on a 300-pixel screen starting at 0 has
    // upper -100 and lower 0, so it goes to -100, with its right edge on the screen's edge.
    if (value > upper)
        return upper;
    if (value < lower)
        return lower;
    return value;
}

int RandomOffset(int random, int room)
{
    // Scales a random 0..32767 to 0..room; for example, random 16384 with room 1000 gives 500. The
    // 64-bit product cannot overflow, and a negative room (popup larger than the area) gives an
    // offset of zero or less.
    return static_cast<int>(static_cast<qint64>(random) * room / kRandomMax);
}

ScreenLayout CurrentScreens()
{
    ScreenLayout layout;
    // Without a primary screen the layout stays empty; otherwise the primary work area goes first,
    // as ScreenLayout requires.
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return layout;
    layout.virtualScreen = primary->virtualGeometry();
    layout.workAreas.push_back(primary->availableGeometry());
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        if (screen != primary)
            layout.workAreas.push_back(screen->availableGeometry());
    }
    return layout;
}

QPushButton *MakeButton(const QString &text, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1StringView(name));
    // Enter must not answer or decline a call by accident.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

CallerIdentity IdentifyCaller(const QString &callerIdText, const QString &remoteAddress,
                              const ContactNameLookup &contactName)
{
    // The INVITE's caller-id text wins; the remote address is parsed only when that text is empty.
    const SipAddress address = ParseSipAddress(callerIdText.isEmpty() ? remoteAddress : callerIdText);
    CallerIdentity identity;
    identity.number = address.user.isEmpty() ? address.host : address.user;
    // There is no lookup when no lookup function is given or the number is empty.
    if (contactName && !identity.number.isEmpty())
        identity.name = contactName(identity.number);
    // Takes the fallbacks in order and stops at the first non-empty name; for example, a caller
    // with no contact and no display name but user "100" is named "100".
    for (const QString *fallback : {&address.displayName, &address.user, &address.host}) {
        if (!identity.name.isEmpty())
            break;
        identity.name = *fallback;
    }
    return identity;
}

QPoint RinginStartPosition(const AppSettings &settings, const QSize &popupSize,
                           const std::optional<QPoint> &lastPopupTopLeft, const ScreenLayout &screens,
                           const RandomSource &random)
{
    // With no work areas, the virtual screen stands in for the primary one.
    const QRect primary = screens.workAreas.empty() ? screens.virtualScreen : screens.workAreas.front();
    if (settings.randomAnswerBox && random) {
        const QRect area = screens.workAreas.empty()
            ? primary
            : screens.workAreas[static_cast<size_t>(random()) % screens.workAreas.size()];
        const int x = area.left() + RandomOffset(random(), area.width() - popupSize.width());
        const int y = area.top() + RandomOffset(random(), area.height() - popupSize.height());
        return {x, y};
    }
    if (lastPopupTopLeft)
        return *lastPopupTopLeft + QPoint(kCascadeStep, kCascadeStep);
    // A stored position of exactly (0,0) counts as none and falls through to centring.
    if (settings.ringinX != 0 || settings.ringinY != 0) {
        const QRect &all = screens.virtualScreen;
        // The upper bound is left + width, the first column past the screens, minus the popup's
        // width, so the popup's right edge can reach the right edge of the screens.
        return {ClampUpperFirst(settings.ringinX, all.left(), all.left() + all.width() - popupSize.width()),
                ClampUpperFirst(settings.ringinY, all.top(), all.top() + all.height() - popupSize.height())};
    }
    // Centred within the work area itself, which need not start at the origin.
    return {primary.left() + (primary.width() - popupSize.width()) / 2,
            primary.top() + (primary.height() - popupSize.height()) / 2};
}

RinginShowing DecideRinginShowing(bool bringToFrontOnIncoming, bool silent, bool mainVisible, bool mainMinimised)
{
    // Without bring-to-front the popup still appears while the main window is shown, but never
    // takes the focus; silent matters only when bring-to-front is on.
    if (!bringToFrontOnIncoming)
        return mainVisible ? RinginShowing::ShowWithoutActivating : RinginShowing::StayHidden;
    if (silent)
        return RinginShowing::StayHidden;
    if (!mainVisible)
        return RinginShowing::ShowActive;
    return mainMinimised ? RinginShowing::RestoreMainAndShowActive : RinginShowing::RaiseMainAndShowActive;
}

RinginDlg::RinginDlg(int callId, bool video, QWidget *parent)
    : CBaseDialog(parent, Kind::Dialog)
    , m_callId(callId)
    , m_video(video)
    , m_noIgnoreCall(appSettings().noIgnoreCall)
{
    setObjectName(u"RinginDlg"_s);
    setWindowTitle(u"Incoming Call"_s);
    createControls();
    // The accessible names below are copied from the texts after TranslateDialog has run over the
    // dialog.
    TranslateDialog(this);
    for (QPushButton *button : {m_answerVideo, m_answer, m_decline})
        button->setAccessibleName(button->text());
    m_hint->setAccessibleName(m_hint->text());

    addAnchor(m_answer, 0, 100, 0, 0);
    addAnchor(m_decline, 0, 100, 0, 0);
    addAnchor(m_hint, 0, 100, 0, 0);

    connect(m_answer, &QPushButton::clicked, this, [this] { requestAnswer(false); });
    connect(m_answerVideo, &QPushButton::clicked, this, [this] { requestAnswer(true); });
    connect(m_decline, &QPushButton::clicked, this, &RinginDlg::requestDecline);
}

void RinginDlg::createControls()
{
    // Every geometry is given in dialog units, so the layout scales with the dialog's font.
    resize(dialogUnits(0, 0, 180, 154).size());

    m_name = new QLabel(this);
    m_name->setObjectName(u"callerName"_s);
    // The caller's name comes from the INVITE: never markup.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAccessibleName(Translate(u"Name"_s));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    QFont callerFont = font();
    callerFont.setPixelSize(24);
    callerFont.setBold(true);
    m_name->setFont(callerFont);
    m_name->setGeometry(dialogUnits(5, 4, 170, 34));

    // Read-only but selectable, so that the number can be copied.
    m_number = new QTextEdit(this);
    m_number->setObjectName(u"callerNumber"_s);
    m_number->setAccessibleName(Translate(u"Number"_s));
    m_number->setReadOnly(true);
    m_number->setAcceptRichText(false);
    m_number->setFrameShape(QFrame::NoFrame);
    m_number->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_number->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both scroll bars off, WrapAnywhere breaks a long number with no spaces mid-string so
    // that all of it stays in view.
    m_number->setWordWrapMode(QTextOption::WrapAnywhere);
    QPalette numberPalette = m_number->palette();
    // The editor's base takes the window's colour, so the read-only number looks like a label.
    numberPalette.setColor(QPalette::Base, numberPalette.color(QPalette::Window));
    m_number->setPalette(numberPalette);
    m_number->setGeometry(dialogUnits(5, 40, 170, 28));

    m_answerVideo = MakeButton(u"Answer with Video"_s, "answerVideo", this);
    // Disabled, not hidden, when the call offers no video.
    m_answerVideo->setEnabled(m_video);
    m_answerVideo->setGeometry(dialogUnits(25, 72, 130, 20));
    m_answer = MakeButton(u"Answer"_s, "answer", this);
    m_answer->setGeometry(dialogUnits(25, 98, 62, 24));
    m_decline = MakeButton(u"Decline"_s, "decline", this);
    m_decline->setGeometry(dialogUnits(93, 98, 62, 24));

    m_hint = new QLabel(u"close window to ignore call"_s, this);
    m_hint->setObjectName(u"ignoreHint"_s);
    m_hint->setAlignment(Qt::AlignCenter);
    QFont hintFont = font();
    hintFont.setPixelSize(12);
    m_hint->setFont(hintFont);
    m_hint->setEnabled(false);
    m_hint->setGeometry(dialogUnits(5, 130, 170, 14));
    // Hidden when closing the window declines instead of ignoring, matching closeEvent.
    m_hint->setVisible(!m_noIgnoreCall);
}

// Dialog units of the dialog's font: a quarter of the average character width across, an
// eighth of the line height down.
QRect RinginDlg::dialogUnits(int x, int y, int width, int height) const
{
    const QFontMetrics metrics(font());
    const int across = metrics.averageCharWidth();
    const int down = metrics.height();
    // For example, an average character width of 8 and a height of 16 turn the 180 by 154 dialog
    // into 360 by 308 pixels.
    return {x * across / 4, y * down / 8, width * across / 4, height * down / 8};
}

void RinginDlg::setCaller(const QString &name, const QString &number)
{
    m_name->setText(name);
    // A number equal to the name, as when IdentifyCaller's name falls back to the user, is left
    // out and its editor disabled.
    const bool showNumber = number != name;
    m_number->setPlainText(showNumber ? number : QString());
    // Set after setPlainText, which replaces the document that the alignment applies to.
    m_number->setAlignment(Qt::AlignHCenter);
    m_number->setEnabled(showNumber);
}

void RinginDlg::moveToStartPosition(const std::optional<QPoint> &lastPopupTopLeft)
{
    // bounded(32768) yields 0..32767, the range RandomSource promises.
    const RandomSource random = [] { return static_cast<int>(QRandomGenerator::global()->bounded(kRandomMax + 1)); };
    // The framed size is placed, not only the client area.
    move(RinginStartPosition(appSettings(), frameGeometry().size(), lastPopupTopLeft, CurrentScreens(), random));
}

void RinginDlg::showAs(RinginShowing showing)
{
    switch (showing) {
    case RinginShowing::StayHidden: return;
    case RinginShowing::ShowWithoutActivating:
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        return;
    case RinginShowing::ShowActive:
    case RinginShowing::RaiseMainAndShowActive:
    case RinginShowing::RestoreMainAndShowActive:
        // The attribute is set on each path, so an earlier showAs cannot leave it in the wrong
        // state.
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        show();
        raise();
        activateWindow();
        return;
    }
}

void RinginDlg::reject()
{
    // Escape always ignores; only closeEvent consults noIgnoreCall.
    requestIgnore();
}

void RinginDlg::closeEvent(QCloseEvent *event)
{
    // A popup being removed closes; otherwise the owner decides and removes it.
    if (m_callId == -1) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_noIgnoreCall)
        requestDecline();
    else
        requestIgnore();
}

void RinginDlg::moveEvent(QMoveEvent *event)
{
    CBaseDialog::moveEvent(event);
    if (isVisible() && !isMinimized() && !isMaximized())
        Q_EMIT moved(pos());
}

void RinginDlg::requestAnswer(bool video)
{
    // Once the id is -1, a click that still arrives asks for nothing.
    if (m_callId != -1)
        Q_EMIT answerRequested(m_callId, video);
}

void RinginDlg::requestDecline()
{
    if (m_callId != -1)
        Q_EMIT declineRequested(m_callId);
}

void RinginDlg::requestIgnore()
{
    if (m_callId != -1)
        Q_EMIT ignoreRequested(m_callId);
}

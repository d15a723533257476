#include "ui/dialer.h"

#include "app/app_settings.h"
#include "app/settings_store.h"
#include "app/translation.h"
#include "ui/button_dialer.h"
#include "ui/elided_text_button.h"
#include "ui/icons.h"
#include "ui/levels_slider.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kDialedSection = u"Dialed"_s;
// The history keeps this many numbers, most recent first.
constexpr int kHistorySize = 10;
// Height of the number field's drop-down list, in pixels.
constexpr int kHistoryListHeight = 400;
// The level meters refresh at this period while a call has audio.
constexpr int kLevelPeriodMs = 100;
// The meters are scaled so that a loud signal fills them before it clips.
constexpr double kMicrophoneMeterScale = 0.95;
constexpr double kSpeakerMeterScale = 1.15;
// The page's designed size in dialog units.
constexpr int kDesignedWidthUnits = 162;
constexpr int kDesignedHeightUnits = 292;

// Gives button the icon of that name (the desktop theme's, else the phone's own); without one
// the caption stays on the button.
void SetFace(QAbstractButton *button, const QString &iconName, const QString &caption)
{
    const QIcon icon = PhoneIcon(iconName);
    button->setIcon(icon);
    button->setText(icon.isNull() ? caption : QString());
}

// Names a control for tests, style sheets and screen readers. text is translated.
template <typename Widget>
Widget *Named(Widget *widget, const char *objectName, const QString &text)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(Translate(text));
    return widget;
}

QFont FontOfPixels(const QFont &base, int pixels)
{
    // Points follow the screen's DPI: 16 pixels at 96 DPI are 12 points.
    QFont font = base;
    font.setPointSizeF(pixels * 72.0 / 96.0);
    return font;
}

int MeterLevel(int level, double scale)
{
    return static_cast<int>(std::lround(level / scale));
}

} // namespace

Dialer::Dialer(DialerHost &host, AppSettings &settings, SettingsStore &store, QWidget *parent)
    : CBaseDialog(parent, Kind::Page)
    , m_host(host)
    , m_settings(settings)
    , m_store(store)
{
    setObjectName(u"dialer"_s);
    setAccessibleName(Translate(u"Phone"_s));
    createControls();
    layOut();
    applyDirection();

    loadHistory();
    applySettings();
    refreshMuteFaces();

    m_levelTimer.setInterval(kLevelPeriodMs);
    connect(&m_levelTimer, &QTimer::timeout, this, &Dialer::refreshLevels);
}

Dialer::~Dialer() = default;

// ---- Controls and layout --------------------------------------------------------------------

void Dialer::createControls()
{
    m_number = Named(new QComboBox(this), "number", u"Number"_s);
    m_number->setEditable(true);
    m_number->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would complete typed digits from the history.
    m_number->setCompleter(nullptr);
    m_number->setFont(FontOfPixels(font(), 28));
    m_number->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_number->setMaxVisibleItems(std::max(1, kHistoryListHeight / (QFontMetrics(m_number->font()).height() + 4)));
    m_number->lineEdit()->setAccessibleName(m_number->accessibleName());
    connect(m_number, &QComboBox::editTextChanged, this, [this] { updateCallButtons(); });
    connect(m_number, &QComboBox::activated, this, [this] { updateButtons(true, std::nullopt); });

    m_send = Named(new QPushButton(Translate(u"Send"_s), this), "send", u"Send"_s);
    m_send->setAutoDefault(false);
    m_send->hide();
    connect(m_send, &QPushButton::clicked, this, &Dialer::sendQueued);

    createKeypad();
    createCallButtons();
    createAudioControls();
    createBottomRow();
}

void Dialer::createKeypad()
{
    const QFont keyFont = FontOfPixels(font(), 22);
    const auto makeKey = [this, &keyFont](const QString &caption, const char *name, const QString &accessible) {
        auto *key = Named(new CButtonDialer(Translate(caption), this), name, accessible);
        key->setFont(keyFont);
        key->setAutoDefault(false);
        return key;
    };
    static const char *const kDigitNames[]
        = {"key1", "key2", "key3", "key4", "key5", "key6", "key7", "key8", "key9", "keyStar", "key0", "keyHash"};
    const QString captions = u"123456789*0#"_s;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        const QString caption(captions[i]);
        CButtonDialer *key = makeKey(caption, kDigitNames[i], caption);
        connect(key, &QPushButton::clicked, this, [this, caption] { appendText(caption, true); });
        m_keys.push_back(key);
    }

    m_redial = makeKey(u"R"_s, "redial", u"Redial"_s);
    m_redial->setToolTip(Translate(u"Redial"_s));
    SetFace(m_redial, u"redial"_s, m_redial->text());
    connect(m_redial, &QPushButton::clicked, this, &Dialer::redial);
    m_backspace = makeKey(u"<"_s, "backspace", u"Backspace"_s);
    m_backspace->setToolTip(Translate(u"Backspace"_s));
    SetFace(m_backspace, u"backspace"_s, m_backspace->text());
    connect(m_backspace, &QPushButton::clicked, this, &Dialer::backspace);
    m_plus = makeKey(u"+"_s, "keyPlus", u"+"_s);
    connect(m_plus, &QPushButton::clicked, this, [this] { appendText(u"+"_s, false); });
    m_clear = makeKey(u"C"_s, "clear", u"Clear"_s);
    m_clear->setToolTip(Translate(u"Clear"_s));
    SetFace(m_clear, u"clear"_s, m_clear->text());
    connect(m_clear, &QPushButton::clicked, this, &Dialer::clear);
}

void Dialer::createCallButtons()
{
    const auto makeButton = [this](const char *name, const QString &caption) {
        // Each takes the width its translated caption needs.
        auto *button = Named(new ElidedTextButton(this), name, caption);
        button->setAutoDefault(false);
        button->setToolTip(Translate(caption));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return button;
    };
    const QFont callFont = FontOfPixels(font(), 16);

    m_videoCall = makeButton("videoCall", u"Video Call"_s);
    SetFace(m_videoCall, u"video-call"_s, Translate(u"Video Call"_s));
    connect(m_videoCall, &QPushButton::clicked, this, [this] { call(true); });
    m_hold = makeButton("hold", u"Hold"_s);
    m_hold->setCheckable(true);
    SetFace(m_hold, u"hold"_s, Translate(u"Hold"_s));
    connect(m_hold, &QPushButton::clicked, this, [this] { m_host.toggleHold(); });

    m_call = makeButton("call", u"Call"_s);
    m_call->setIcon(PhoneIcon(u"call"_s));
    m_call->setText(Translate(u"Call"_s));
    m_call->setFont(callFont);
    connect(m_call, &QPushButton::clicked, this, [this] { call(false); });
    m_endCall = makeButton("endCall", u"End Call"_s);
    m_endCall->setIcon(PhoneIcon(u"hangup"_s));
    m_endCall->setText(Translate(u"End Call"_s));
    m_endCall->setFont(callFont);
    connect(m_endCall, &QPushButton::clicked, this, [this] { m_host.endCall(); });

    m_message = makeButton("message", u"Message"_s);
    SetFace(m_message, u"message"_s, Translate(u"Message"_s));
    connect(m_message, &QPushButton::clicked, this, &Dialer::openMessage);
    m_transfer = makeButton("transfer", u"Call Transfer"_s);
    SetFace(m_transfer, u"transfer"_s, Translate(u"Transfer"_s));
    connect(m_transfer, &QPushButton::clicked, this, [this] { m_host.openTransfer(); });

    for (QPushButton *inCall : {m_endCall, m_hold, m_transfer})
        inCall->hide();
}

void Dialer::createAudioControls()
{
    m_muteSpeaker = Named(new QPushButton(this), "muteSpeaker", u"Mute Speaker"_s);
    m_muteSpeaker->setCheckable(true);
    m_muteSpeaker->setAutoDefault(false);
    m_muteSpeaker->setToolTip(Translate(u"Mute Speaker"_s));
    connect(m_muteSpeaker, &QPushButton::clicked, this, [this](bool muted) {
        refreshMuteFaces();
        m_host.setSpeakerMuted(muted);
    });
    m_speaker = Named(new CLevelsSliderCtrl(this), "speakerLevel", u"Speaker Level"_s);
    m_speaker->setToolTip(Translate(u"Speaker Level"_s));
    connect(m_speaker, &QSlider::valueChanged, this, [this](int position) { onVolumeMoved(true, position); });

    m_muteMicrophone = Named(new QPushButton(this), "muteMicrophone", u"Mute Microphone"_s);
    m_muteMicrophone->setCheckable(true);
    m_muteMicrophone->setAutoDefault(false);
    m_muteMicrophone->setToolTip(Translate(u"Mute Microphone"_s));
    connect(m_muteMicrophone, &QPushButton::clicked, this, [this](bool muted) {
        refreshMuteFaces();
        m_host.setMicrophoneMuted(muted);
    });
    m_microphone = Named(new CLevelsSliderCtrl(this), "microphoneLevel", u"Microphone Level"_s);
    m_microphone->setToolTip(Translate(u"Microphone Level"_s));
    connect(m_microphone, &QSlider::valueChanged, this, [this](int position) { onVolumeMoved(false, position); });
}

void Dialer::createBottomRow()
{
    m_logo = Named(new QLabel(this), "logo", u"Halcyra"_s);
    // The application's own icon, whatever the desktop theme has.
    const QIcon appIcon = PhoneIcon(u"halcyra"_s);
    const int logoSize = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    m_logo->setPixmap(appIcon.pixmap(QSize(logoSize, logoSize), devicePixelRatioF()));
    m_logo->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);

    m_record = Named(new ElidedTextButton(this), "record", u"Call Recording"_s);
    m_record->setCheckable(true);
    m_record->setAutoDefault(false);
    m_record->setEnabled(false);
    m_record->setIcon(PhoneIcon(u"record"_s));
    m_record->setText(Translate(u"REC"_s));
    connect(m_record, &QPushButton::clicked, this, [this] { m_record->setChecked(m_host.toggleRecording()); });

    const auto makeVoicemail = [this](const char *name, const QString &iconName, const QString &caption) {
        auto *button = Named(new QPushButton(this), name, u"Voicemail Number"_s);
        button->setAutoDefault(false);
        button->setToolTip(Translate(u"Voicemail Number"_s));
        button->setCursor(Qt::PointingHandCursor);
        SetFace(button, iconName, Translate(caption));
        button->hide();
        connect(button, &QPushButton::clicked, this, &Dialer::callVoicemail);
        return button;
    };
    // An envelope stands for the voicemail box; a dot beside it for waiting messages.
    m_voicemailWaiting = makeVoicemail("voicemailWaiting", u"voicemail-waiting"_s, u"\u2709\u25CF"_s);
    m_voicemail = makeVoicemail("voicemail", u"voicemail"_s, u"\u2709"_s);
}

void Dialer::layOut()
{
    // The page's controls, with room beside and below them for the shortcut area.
    m_outerLayout = new QGridLayout(this);
    auto *page = new QVBoxLayout;
    m_pageLayout = page;
    m_outerLayout->addLayout(page, 0, 0);
    m_outerLayout->setColumnStretch(0, 1);
    m_outerLayout->setRowStretch(0, 1);

    auto *numberRow = new QHBoxLayout;
    numberRow->addWidget(m_number, 1);
    numberRow->addWidget(m_send);
    page->addLayout(numberRow);

    // 1 2 3 / 4 5 6 / 7 8 9 / * 0 # / R-or-< + C, the rows and columns sharing the growth.
    auto *keypad = new QGridLayout;
    for (int i = 0; i < 12; ++i)
        keypad->addWidget(m_keys[static_cast<size_t>(i)], i / 3, i % 3);
    keypad->addWidget(m_redial, 4, 0);
    keypad->addWidget(m_backspace, 4, 0);
    keypad->addWidget(m_plus, 4, 1);
    keypad->addWidget(m_clear, 4, 2);
    for (int row = 0; row < 5; ++row)
        keypad->setRowStretch(row, 1);
    for (int column = 0; column < 3; ++column)
        keypad->setColumnStretch(column, 1);
    page->addLayout(keypad, 1);

    // Video Call | Call | Message, or in a call Hold | End Call | Call Transfer: 14, 72, 14 %.
    auto *callRow = new QHBoxLayout;
    m_callRow = callRow;
    callRow->addWidget(m_videoCall, 14);
    callRow->addWidget(m_hold, 14);
    callRow->addWidget(m_call, 72);
    callRow->addWidget(m_endCall, 72);
    callRow->addWidget(m_message, 14);
    callRow->addWidget(m_transfer, 14);
    page->addLayout(callRow);

    auto *levels = new QGridLayout;
    levels->addWidget(m_muteSpeaker, 0, 0);
    levels->addWidget(m_speaker, 0, 1);
    levels->addWidget(m_muteMicrophone, 1, 0);
    levels->addWidget(m_microphone, 1, 1);
    levels->setColumnStretch(1, 1);
    page->addLayout(levels);

    // The logo stays centred; REC and the voicemail button sit at the right.
    auto *bottom = new QGridLayout;
    auto *rightSide = new QHBoxLayout;
    rightSide->addStretch(1);
    rightSide->addWidget(m_record);
    rightSide->addWidget(m_voicemailWaiting);
    rightSide->addWidget(m_voicemail);
    bottom->addWidget(m_logo, 0, 1);
    bottom->addLayout(rightSide, 0, 2);
    bottom->setColumnStretch(0, 1);
    bottom->setColumnStretch(2, 1);
    page->addLayout(bottom);
}

void Dialer::setShortcutArea(QWidget *area, bool bottom)
{
    area->setParent(this);
    if (bottom)
        m_outerLayout->addWidget(area, 1, 0);
    else
        m_outerLayout->addWidget(area, 0, 1);
}

QSize Dialer::sizeHint() const
{
    // A dialog unit is a quarter of the average character width and an eighth of its height.
    const QFontMetrics metrics(font());
    const int average
        = (metrics.horizontalAdvance(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s) + 26) / 52;
    const QSize designed(kDesignedWidthUnits * average / 4, kDesignedHeightUnits * metrics.height() / 8);
    // The buttons of a call are hidden until one starts; the page is as wide as they need too.
    const int callRow
        = std::max(callRowWidth({m_videoCall, m_call, m_message}), callRowWidth({m_hold, m_endCall, m_transfer}));
    // Without the shortcut area: the main window adds the room it reserves for that.
    const QSize controls = m_pageLayout->sizeHint().grownBy(layout()->contentsMargins());
    return designed.expandedTo(controls).expandedTo(QSize(callRow, 0));
}

// The row shares its width by the buttons' stretch factors, so it must be wide enough that each
// button's share holds its whole caption.
int Dialer::callRowWidth(std::initializer_list<const QPushButton *> face) const
{
    int stretches = 0;
    int hints = 0;
    for (const QPushButton *button : face) {
        stretches += m_callRow->stretch(m_callRow->indexOf(button));
        hints += button->sizeHint().width();
    }
    int needed = hints;
    for (const QPushButton *button : face) {
        const int stretch = m_callRow->stretch(m_callRow->indexOf(button));
        if (stretch > 0)
            needed = std::max(needed, (button->sizeHint().width() * stretches + stretch - 1) / stretch);
    }
    const QMargins margins = layout()->contentsMargins();
    const int gaps = m_callRow->spacing() * static_cast<int>(face.size() - 1);
    return needed + gaps + margins.left() + margins.right();
}

// The keypad is never mirrored: in a right-to-left window (or language) the page keeps a
// left-to-right layout and only the number field and the two sliders follow the language.
void Dialer::applyDirection()
{
    const Qt::LayoutDirection requested = layoutDirection();
    setLayoutDirection(Qt::LeftToRight);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_number, m_speaker, m_microphone})
        widget->setLayoutDirection(requested);
}

// ---- Call buttons ---------------------------------------------------------------------------

void Dialer::updateCallButtons()
{
    updateButtons(!m_number->currentText().isEmpty(), std::nullopt);
}

void Dialer::updateCallButtons(bool hasCall)
{
    updateButtons(!m_number->currentText().isEmpty(), hasCall);
}

void Dialer::updateButtons(bool hasText, std::optional<bool> hasCall)
{
    bool enabled = hasText;
    const bool inCallFace = !m_endCall->isHidden();
    if (m_settings.singleMode) {
        const bool call = hasCall ? *hasCall : m_host.activeCallCount() > 0;
        if (call && !inCallFace) {
            showInCallButtons(true);
            m_endCall->setFocus();
        } else if (!call && inCallFace) {
            showInCallButtons(false);
        }
        enabled = call || hasText;
    } else if (inCallFace) {
        // Single call mode was switched off during a call.
        showInCallButtons(false);
    }
    for (QPushButton *button : {m_call, m_videoCall, m_message})
        button->setEnabled(enabled);
    m_redial->setVisible(!enabled);
    m_backspace->setVisible(enabled);
    if (m_number->currentText().isEmpty())
        m_send->hide();
}

void Dialer::showInCallButtons(bool inCall)
{
    for (QPushButton *button : {m_call, m_videoCall, m_message})
        button->setVisible(!inCall);
    for (QPushButton *button : {m_hold, m_transfer, m_endCall})
        button->setVisible(inCall);
}

void Dialer::setHoldButton(bool enabled, bool held)
{
    m_hold->setEnabled(enabled);
    m_hold->setChecked(held);
}

void Dialer::setTransferEnabled(bool enabled)
{
    m_transfer->setEnabled(enabled);
}

// ---- Number field, calls and DTMF -----------------------------------------------------------

QString Dialer::number() const
{
    return m_number->currentText();
}

void Dialer::setNumber(const QString &text)
{
    if (text.isEmpty()) {
        if (!m_number->currentText().isEmpty())
            m_number->setEditText(QString());
        m_send->hide();
        return;
    }
    // The same text is left alone, so the caret stays where the user put it.
    if (m_number->currentText() != text)
        m_number->setEditText(text);
    updateCallButtons();
    m_send->show();
}

void Dialer::appendText(const QString &text, bool sendAsDtmf)
{
    if (sendAsDtmf)
        sendDtmf(text, false);
    QLineEdit *edit = m_number->lineEdit();
    edit->end(false);
    edit->insert(text);
}

void Dialer::sendDtmf(const QString &digits, bool force)
{
    QString text = digits;
    const bool queued = text.endsWith(u'?');
    if (queued)
        text.chop(1);
    if (text.isEmpty())
        return;
    if (queued) {
        // Digits to send later by Send; without a call there is nothing to send them to.
        if (m_host.hasSelectedCall())
            setNumber(text);
        return;
    }
    if (m_send->isHidden() || force)
        m_host.sendDtmf(text);
}

void Dialer::sendQueued()
{
    const QString digits = m_number->currentText().trimmed();
    if (!digits.isEmpty())
        sendDtmf(digits, true);
    setNumber(QString());
}

void Dialer::clear()
{
    m_number->setEditText(QString());
    updateCallButtons();
}

void Dialer::backspace()
{
    QLineEdit *edit = m_number->lineEdit();
    edit->end(false);
    edit->backspace();
}

void Dialer::call(bool video)
{
    const QString number = m_number->currentText().trimmed();
    if (!number.isEmpty() && m_host.makeCall(number, video, false))
        afterCallOrMessage(number);
}

void Dialer::showCallNumber(const QString &number)
{
    if (m_number->currentText() != number)
        m_number->setEditText(number);
    m_send->hide();
    updateCallButtons();
}

void Dialer::callNumber(const QString &number)
{
    // Not setNumber: that shows Send for digits queued during a call.
    m_number->setEditText(number);
    updateCallButtons();
    call(false);
}

void Dialer::openMessage()
{
    const QString number = m_number->currentText().trimmed();
    if (!number.isEmpty() && m_host.openMessage(number))
        afterCallOrMessage(number);
}

void Dialer::afterCallOrMessage(const QString &number)
{
    rememberNumber(number);
    if (!m_settings.singleMode) {
        m_number->setEditText(QString());
        updateCallButtons();
    }
}

void Dialer::defaultCommand()
{
    if (m_settings.singleMode && !m_endCall->isHidden())
        m_host.endCall();
    else
        call(false);
}

void Dialer::redial()
{
    if (!m_settings.lastCallNumber.isEmpty())
        m_host.makeCall(m_settings.lastCallNumber, m_settings.lastCallHasVideo, true);
}

// ---- Dialed-number history ------------------------------------------------------------------

void Dialer::loadHistory()
{
    const IniFile &ini = m_store.ini();
    for (int i = 0;; ++i) {
        const std::optional<QString> entry = ini.value(kDialedSection, QString::number(i));
        if (!entry)
            break;
        m_number->addItem(*entry);
    }
    m_number->setEditText(QString());
}

void Dialer::rememberNumber(const QString &number)
{
    const int index = m_number->findText(number, Qt::MatchFixedString);
    if (index == 0)
        return;
    if (index > 0) {
        m_number->removeItem(index);
    } else if (m_number->count() >= kHistorySize) {
        m_number->removeItem(m_number->count() - 1);
    }
    m_number->insertItem(0, number);
    m_number->setCurrentIndex(0);
    m_number->setEditText(number);

    IniFile &ini = m_store.ini();
    ini.deleteSection(kDialedSection);
    for (int i = 0; i < m_number->count(); ++i)
        ini.writeString(kDialedSection, QString::number(i), m_number->itemText(i));
    m_store.flushInBackground();
}

// ---- Keyboard -------------------------------------------------------------------------------

bool Dialer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && m_number) {
        auto *widget = static_cast<QWidget *>(watched);
        const QWidget *focus = QApplication::focusWidget();
        // Only the first delivery of a key to a widget of this page, before that widget sees it.
        const bool first = focus ? widget == focus : widget == this;
        if (first && !QApplication::activePopupWidget() && (widget == this || isAncestorOf(widget))
            && handleKey(static_cast<QKeyEvent *>(event)))
            return true;
    }
    if (event->type() == QEvent::ContextMenu && watched == m_logo) {
        const auto *menu = static_cast<QContextMenuEvent *>(event);
        // A modifier or a second mouse button held turns the menu into the maker's web site.
        const bool otherButton = (QGuiApplication::mouseButtons() & ~Qt::RightButton) != Qt::NoButton;
        if (menu->modifiers() != Qt::NoModifier || otherButton)
            m_host.openWebSite();
        else
            m_host.showMainMenu(menu->globalPos());
        return true;
    }
    return CBaseDialog::eventFilter(watched, event);
}

bool Dialer::numberFieldFocused() const
{
    const QWidget *focus = QApplication::focusWidget();
    return focus == m_number->lineEdit() || focus == m_number;
}

bool Dialer::handleKey(QKeyEvent *key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool inField = numberFieldFocused();
    switch (key->key()) {
    case Qt::Key_Escape: return handleEscape();
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused button takes Enter as its own click.
        if (qobject_cast<QAbstractButton *>(QApplication::focusWidget()))
            return false;
        defaultCommand();
        return true;
    case Qt::Key_Backspace:
        if (inField)
            return false;
        if (!m_backspace->isHidden())
            m_backspace->setFocus(Qt::ShortcutFocusReason);
        backspace();
        return true;
    default: break;
    }

    const QString text = key->text();
    if (text.size() != 1)
        return false;
    const QChar character = text[0] == u'/' ? u'#' : text[0];
    const qsizetype keyIndex = u"123456789*0#"_s.indexOf(character);
    if (keyIndex >= 0) {
        if (inField) {
            // Typed as usual after its tone went out.
            sendDtmf(QString(character), false);
            return false;
        }
        pressKey(m_keys[static_cast<size_t>(keyIndex)]);
        return true;
    }
    if (inField)
        return false;
    switch (character.unicode()) {
    case u'.': appendText(u"."_s, false); return true;
    case u'+': pressKey(m_plus); return true;
    case u'-':
        if (!m_backspace->isHidden())
            m_backspace->setFocus(Qt::ShortcutFocusReason);
        backspace();
        return true;
    default: return false;
    }
}

// End Call in single call mode; otherwise the number field takes the focus and is emptied.
// Only when neither applied does Escape go on to the main window, which hides.
bool Dialer::handleEscape()
{
    if (m_settings.singleMode && !m_endCall->isHidden()) {
        m_host.endCall();
        return true;
    }
    bool handled = false;
    if (!numberFieldFocused()) {
        m_number->setFocus(Qt::ShortcutFocusReason);
        handled = true;
    }
    if (!m_number->currentText().isEmpty()) {
        m_number->setEditText(QString());
        updateCallButtons();
        handled = true;
    }
    return handled;
}

void Dialer::pressKey(QAbstractButton *button)
{
    button->setFocus(Qt::ShortcutFocusReason);
    button->click();
}

// ---- Volume, levels, mute -------------------------------------------------------------------

void Dialer::onVolumeMoved(bool speaker, int position)
{
    if (speaker) {
        m_settings.volumeOutput = position;
        m_host.setOutputVolume(position);
    } else {
        m_settings.volumeInput = position;
        m_host.setInputVolume(position);
    }
    m_host.requestSettingsSave();
}

void Dialer::applyVolumes()
{
    m_host.setOutputVolume(m_speaker->value());
    m_host.setInputVolume(m_microphone->value());
}

void Dialer::toggleMute(bool speaker)
{
    (speaker ? m_muteSpeaker : m_muteMicrophone)->click();
}

void Dialer::stepLevel(bool speaker, bool up)
{
    QSlider *slider = speaker ? m_speaker : m_microphone;
    // Moves like the Page keys do, so that the stored volume and the engine follow.
    slider->triggerAction(up ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
}

void Dialer::startLevelMeters()
{
    if (!m_levelTimer.isActive())
        m_levelTimer.start();
}

void Dialer::refreshLevels()
{
    int microphone = 0;
    int speaker = 0;
    const bool measuring = m_host.levels(microphone, speaker);
    if (!measuring) {
        m_levelTimer.stop();
        microphone = 0;
        speaker = 0;
    }
    m_microphone->setShowingLevels(measuring);
    m_speaker->setShowingLevels(measuring);
    m_microphone->setLevel(MeterLevel(microphone, kMicrophoneMeterScale));
    m_speaker->setLevel(MeterLevel(speaker, kSpeakerMeterScale));
}

void Dialer::setMicrophoneMutedLook(bool muted)
{
    m_muteMicrophone->setChecked(muted);
    refreshMuteFaces();
}

void Dialer::refreshMuteFaces()
{
    SetFace(m_muteSpeaker, m_muteSpeaker->isChecked() ? u"speaker-muted"_s : u"speaker"_s, Translate(u"Speaker"_s));
    SetFace(m_muteMicrophone, m_muteMicrophone->isChecked() ? u"mic-muted"_s : u"mic"_s, Translate(u"Microphone"_s));
}

// ---- Account, voicemail, recording ----------------------------------------------------------

bool Dialer::voicemailAvailable() const
{
    return m_settings.accountId > 0 && !m_settings.account.voicemailNumber.isEmpty();
}

void Dialer::resetForAccount()
{
    refreshVoicemail();
    m_record->setVisible(m_settings.recordingButton);
    m_record->setToolTip(m_settings.recordingButton ? Translate(u"Call Recording"_s) : QString());
}

void Dialer::applySettings()
{
    resetForAccount();
    {
        const QSignalBlocker speaker(m_speaker);
        const QSignalBlocker microphone(m_microphone);
        m_speaker->setValue(m_settings.volumeOutput);
        m_microphone->setValue(m_settings.volumeInput);
    }
    updateCallButtons();
}

void Dialer::setMessagesWaiting(bool waiting)
{
    m_messagesWaiting = waiting;
    refreshVoicemail();
}

void Dialer::refreshVoicemail()
{
    const bool available = voicemailAvailable();
    m_voicemailWaiting->setVisible(available && m_messagesWaiting);
    m_voicemail->setVisible(available && !m_messagesWaiting);
}

void Dialer::callVoicemail()
{
    if (voicemailAvailable())
        m_host.makeCall(m_settings.account.voicemailNumber, false, false);
}

void Dialer::setRecordEnabled(bool enabled)
{
    m_record->setEnabled(enabled);
}

void Dialer::setRecording(bool recording)
{
    m_record->setChecked(recording);
}

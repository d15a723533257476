/*
 * Builds a modeless, tabbed editor over the shared settings record, and applies a save by
 * restarting the engine. Most controls are registered through the add* helpers, which pair each
 * widget with a pointer to its AppSettings member in one of five lists. fill copies members into
 * widgets and readInto copies them back, so a plain new setting needs only one add* call. Ring
 * volume, recording format, DTMF method, updates, video codec and the two codec lists are mapped
 * by hand in both directions. Saving hides the dialog and stops the engine, then continues in a
 * queued finishSave that writes, restarts and deletes the dialog.
 */
#include "ui/settings_dlg.h"

#include "app/translation.h"
#include "sip/call_controller.h"
#include "sip/codec_catalogue.h"
#include "sip/engine_control.h"
#include "ui/translate_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The codecs the dialog offers; the engine may have others, which are left alone.
const QStringList kSupportedCodecs
    = u"PCMA/8000/1 PCMU/8000/1 opus/48000/2 G722/16000/1 G729/8000/1 G7221/16000/1 G7221/32000/1 "
      u"G723/8000/1 GSM/8000/1 AMR/8000/1 AMR-WB/16000/1 iLBC/8000/1 speex/32000/1 speex/16000/1 "
      u"speex/8000/1 SILK/24000/1 SILK/16000/1 SILK/12000/1 SILK/8000/1 L16/44100/1 L16/44100/2"_s.split(u' ');
// With an empty codec setting only these of the engine's enabled codecs count as in use.
const QStringList kDefaultCodecs = u"PCMA/8000/1 PCMU/8000/1 opus/48000/2 G722/16000/1 G729/8000/1"_s.split(u' ');

// A well-known public STUN service, offered when STUN is switched on with no server.
constexpr auto kPublicStun = u"stun.l.google.com:19302";
// Filled into the nameserver field when DNS SRV is switched on while that field is blank.
constexpr auto kPublicNameservers = u"8.8.8.8; 8.8.4.4";

// Upper bounds on how many sound devices, cameras and codecs are read from the engine's lists;
// entries past these counts are not offered.
constexpr int kMaxSoundDevices = 128;
constexpr int kMaxVideoDevices = 16;
constexpr int kMaxCodecs = 32;
// Highest valid port; readInto turns a port field's value above it, or below zero, into 0.
constexpr int kMaxPort = 65535;

const QString kDtmfMethods[] = {u"Auto"_s, u"In-band"_s, u"RFC2833"_s, u"SIP-INFO"_s};

// Compares without case, so an engine id such as "pcma/8000/1" matches "PCMA/8000/1".
bool IsSupportedCodec(const QString &id)
{
    return kSupportedCodecs.contains(id, Qt::CaseInsensitive);
}

// Lays widgets out in one row without margins, so it lines up with the form's other fields. Line
// edits and sliders get stretch 1 and take the spare width; everything else keeps its size hint.
QWidget *Row(QWidget *parent, std::initializer_list<QWidget *> widgets)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *widget : widgets)
        layout->addWidget(widget, widget->inherits("QLineEdit") || widget->inherits("QSlider") ? 1 : 0);
    return row;
}

// Narrow button three "W"s plus 8 pixels wide, whatever its text. Auto-default is off, so a
// focused small button does not take over Enter from the dialog's Save button.
QPushButton *SmallButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(u"WWW"_s) + 8);
    return button;
}

// Selects the item whose data equals value, else the first.
void SelectByData(QComboBox *list, const QString &value)
{
    // findData gives -1 when no item carries value, and index 0 is then chosen: the "Default"
    // entry in the device and video codec lists, the first choice in the other lists.
    const int index = list->findData(value);
    list->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

// The pages are built first because building registers each widget in the binding lists; fill runs
// last and walks those lists.
SettingsDlg::SettingsDlg(EngineControl &engine, AppSettings &settings, SettingsHost &host, QWidget *parent)
    : QDialog(parent)
    , m_engine(engine)
    , m_settings(settings)
    , m_host(host)
{
    setObjectName(u"SettingsDlg"_s);
    // Lets a close free the dialog; the save path frees it itself with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(u"Settings"_s);

    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(u"pages"_s);
    tabs->addTab(buildAudioPage(), Translate(u"Audio"_s));
    tabs->addTab(buildCodecsPage(), Translate(u"Codecs"_s));
    tabs->addTab(buildVideoPage(), Translate(u"Video"_s));
    tabs->addTab(buildNetworkPage(), Translate(u"Network"_s));
    tabs->addTab(buildCallsPage(), Translate(u"Calls"_s));
    tabs->addTab(buildOtherPage(), Translate(u"Other"_s));

    auto *save = new QPushButton(u"Save"_s, this);
    save->setObjectName(u"save"_s);
    save->setDefault(true);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"cancel"_s);
    cancel->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &SettingsDlg::save);
    connect(cancel, &QPushButton::clicked, this, &SettingsDlg::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(tabs);
    outer->addLayout(buttons);
    // SetFixedSize pins the dialog to the layout's size hint, so it cannot be resized by hand and
    // takes the size the tab widget needs for its largest page.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    TranslateDialog(this);
    fill();
}

// Stops a ringtone preview that is still playing, whichever path destroys the dialog.
SettingsDlg::~SettingsDlg()
{
    stopPreview();
}

// ---- Building ------------------------------------------------------------------------------------

QCheckBox *SettingsDlg::addCheckBox(const QString &name, const QString &text, bool AppSettings::*member)
{
    // Parented to the dialog until a layout reparents it into its page. The pair is read by fill
    // and written back by readInto, so the control needs no further wiring.
    auto *box = new QCheckBox(text, this);
    box->setObjectName(name);
    m_checkBoxes.emplace_back(box, member);
    return box;
}

QLineEdit *SettingsDlg::addText(const QString &name, QString AppSettings::*member, bool trimmed)
{
    // trimmed chooses whether readInto stores the text with surrounding whitespace removed.
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    m_texts.push_back({edit, member, trimmed});
    return edit;
}

QLineEdit *SettingsDlg::addNumber(const QString &name, int AppSettings::*member, bool port)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    // 5 characters is enough for any port up to 65535; the content itself is checked only when
    // saving.
    edit->setMaxLength(port ? 5 : 10);
    m_numbers.push_back({edit, member, port});
    return edit;
}

QComboBox *SettingsDlg::addDeviceList(const QString &name, QString AppSettings::*member)
{
    auto *list = new QComboBox(this);
    list->setObjectName(name);
    // Left empty here; fillDevices adds a "Default" entry with empty data, then the engine's
    // devices.
    m_devices.push_back({list, member});
    return list;
}

QComboBox *SettingsDlg::addChoiceList(const QString &name, QString AppSettings::*member,
                                      const std::vector<std::pair<QString, QString>> &items)
{
    auto *list = new QComboBox(this);
    list->setObjectName(name);
    // Texts are translated for display, while the values stay untranslated, since the value is
    // what fill matches and readInto stores.
    for (const auto &[text, value] : items)
        list->addItem(Translate(text), value);
    m_choices.push_back({list, member});
    return list;
}

// The tooltip tells the user why the control is greyed out. The bound setting is still loaded and
// saved, so its stored value is kept.
void SettingsDlg::disableWithReason(QWidget *widget, const QString &reason)
{
    widget->setEnabled(false);
    widget->setToolTip(Translate(reason));
}

QWidget *SettingsDlg::buildAudioPage()
{
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);

    form->addRow(addCheckBox(u"singleMode"_s, u"Single Call Mode"_s, &AppSettings::singleMode));

    // Untrimmed: readInto stores exactly what is in the field. An empty field makes
    // previewRingtone fall back to ringtone.wav.
    m_ringtone = addText(u"ringingSound"_s, &AppSettings::ringingSound, false);
    m_ringtone->setPlaceholderText(Translate(u"Default"_s));
    auto *browse = SmallButton(u"ringtoneBrowse"_s, u"..."_s, page);
    m_ringtoneClear = SmallButton(u"ringtoneClear"_s, u"X"_s, page);
    // Starts disabled because the textChanged handler below runs only on later changes; fill's
    // setText fires it and enables the button when a ringtone is stored.
    m_ringtoneClear->setEnabled(false);
    connect(browse, &QPushButton::clicked, this, &SettingsDlg::browseRingtone);
    connect(m_ringtoneClear, &QPushButton::clicked, m_ringtone, &QLineEdit::clear);
    connect(m_ringtone, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_ringtoneClear->setEnabled(!text.isEmpty()); });
    form->addRow(new QLabel(u"Ringtone"_s, page), Row(page, {m_ringtone, browse, m_ringtoneClear}));

    m_ringVolume = new QSlider(Qt::Horizontal, page);
    m_ringVolume->setObjectName(u"volumeRing"_s);
    m_ringVolume->setRange(0, 100);
    // Plays on release only, so dragging the slider does not start a sound at every step.
    connect(m_ringVolume, &QSlider::sliderReleased, this, &SettingsDlg::previewRingtone);
    form->addRow(new QLabel(u"Ringtone Volume"_s, page), m_ringVolume);

    m_ringDevice = addDeviceList(u"audioRingDevice"_s, &AppSettings::audioRingDevice);
    form->addRow(new QLabel(u"Ring Device"_s, page), m_ringDevice);
    m_speaker = addDeviceList(u"audioOutputDevice"_s, &AppSettings::audioOutputDevice);
    form->addRow(new QLabel(u"Speaker"_s, page), m_speaker);
    m_microphone = addDeviceList(u"audioInputDevice"_s, &AppSettings::audioInputDevice);
    form->addRow(new QLabel(u"Microphone"_s, page), m_microphone);

    form->addRow(addCheckBox(u"micAmplification"_s, u"Microphone Amplification"_s, &AppSettings::micAmplification));
    QCheckBox *levels
        = addCheckBox(u"swLevelAdjustment"_s, u"Software Level Adjustment"_s, &AppSettings::swLevelAdjustment);
    // The engine has no capture device volume: the software rule always applies.
    disableWithReason(levels, u"The sound engine always adjusts the levels in software."_s);
    form->addRow(levels);
    return page;
}

QWidget *SettingsDlg::buildCodecsPage()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);

    m_available = new QListWidget(page);
    m_available->setObjectName(u"availableCodecs"_s);
    m_enabled = new QListWidget(page);
    m_enabled->setObjectName(u"enabledCodecs"_s);
    // The dialog filters key presses on both lists: Space in the available list enables the
    // current codec, and Delete in the enabled list disables it (see eventFilter).
    m_available->installEventFilter(this);
    m_enabled->installEventFilter(this);

    auto *enable = SmallButton(u"codecEnable"_s, u"\u2192"_s, page);
    auto *disable = SmallButton(u"codecDisable"_s, u"\u2190"_s, page);
    auto *up = SmallButton(u"codecUp"_s, u"\u2191"_s, page);
    auto *down = SmallButton(u"codecDown"_s, u"\u2193"_s, page);
    // moveCodec appends to the end of the target list, so a newly enabled codec gets the lowest
    // priority until it is moved up.
    connect(enable, &QPushButton::clicked, this, [this] { moveCodec(m_available, m_enabled); });
    connect(disable, &QPushButton::clicked, this, [this] { moveCodec(m_enabled, m_available); });
    // A negative step moves toward the top, which is the front of the order enabledCodecIds
    // stores.
    connect(up, &QPushButton::clicked, this, [this] { shiftEnabledCodec(-1); });
    connect(down, &QPushButton::clicked, this, [this] { shiftEnabledCodec(1); });

    auto *moves = new QVBoxLayout;
    moves->addStretch();
    moves->addWidget(enable);
    moves->addWidget(disable);
    moves->addStretch();
    auto *order = new QVBoxLayout;
    order->addStretch();
    order->addWidget(up);
    order->addWidget(down);
    order->addStretch();

    grid->addWidget(new QLabel(u"Available Codecs"_s, page), 0, 0);
    grid->addWidget(new QLabel(u"Enabled Codecs"_s, page), 0, 2);
    grid->addWidget(m_available, 1, 0);
    grid->addLayout(moves, 1, 1);
    grid->addWidget(m_enabled, 1, 2);
    grid->addLayout(order, 1, 3);

    QCheckBox *vad = addCheckBox(u"VAD"_s, u"VAD"_s, &AppSettings::VAD);
    disableWithReason(vad, u"The sound engine has no voice activity detection."_s);
    m_ec = addCheckBox(u"EC"_s, u"EC"_s, &AppSettings::EC);
    QCheckBox *force = addCheckBox(u"forceCodec"_s, u"Force Codec for Incoming"_s, &AppSettings::forceCodec);
    disableWithReason(force, u"The sound engine answers in the caller's codec order."_s);
    auto *checks = new QHBoxLayout;
    checks->addWidget(vad);
    checks->addWidget(m_ec);
    checks->addWidget(force);
    checks->addStretch();
    // Spans row 2 across all four columns, under the two lists and their button columns.
    grid->addLayout(checks, 2, 0, 1, 4);
    return page;
}

QWidget *SettingsDlg::buildVideoPage()
{
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);

    m_camera = addDeviceList(u"videoCaptureDevice"_s, &AppSettings::videoCaptureDevice);
    auto *preview = SmallButton(u"cameraPreview"_s, u"P"_s, page);
    // At once, before a save: the camera chosen now. "Default" is the engine's default camera,
    // the first one it lists.
    connect(preview, &QPushButton::clicked, this, [this] {
        QString camera = m_camera->currentData().toString();
        // Empty data means "Default". If no listed camera can capture, the empty name is passed to
        // the host as it is.
        if (camera.isEmpty()) {
            for (const VideoDevice &device : m_engine.engine().videoDevices()) {
                if (device.canCapture) {
                    camera = device.name;
                    break;
                }
            }
        }
        m_host.showCameraPreview(camera);
    });
    form->addRow(new QLabel(u"Camera"_s, page), Row(page, {m_camera, preview}));

    // The engine does not list its video codecs: the stored choice is kept as it is.
    m_videoCodec = new QComboBox(page);
    m_videoCodec->setObjectName(u"videoCodec"_s);
    disableWithReason(m_videoCodec, u"The video engine does not list its codecs."_s);
    form->addRow(new QLabel(u"Video Codec"_s, page), m_videoCodec);

    form->addRow(addCheckBox(u"videoH264"_s, u"H.264"_s, &AppSettings::videoH264));
    form->addRow(addCheckBox(u"videoH263"_s, u"H.263+"_s, &AppSettings::videoH263));
    form->addRow(addCheckBox(u"videoVP8"_s, u"VP8"_s, &AppSettings::videoVP8));
    // Not a port, so readInto stores the parsed value without the port range check.
    QLineEdit *bitrate = addNumber(u"videoBitrate"_s, &AppSettings::videoBitrate, false);
    bitrate->setToolTip(Translate(u"kbit/s; 0 leaves the engine's default."_s));
    form->addRow(new QLabel(u"Video Bitrate"_s, page), bitrate);
    return page;
}

QWidget *SettingsDlg::buildNetworkPage()
{
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);

    // Port fields: readInto stores 0 for values outside 0..65535.
    form->addRow(new QLabel(u"Source Port"_s, page), addNumber(u"sourcePort"_s, &AppSettings::sourcePort, true));
    form->addRow(addCheckBox(u"rport"_s, u"rport"_s, &AppSettings::rport));
    QLineEdit *rtpMin = addNumber(u"rtpPortMin"_s, &AppSettings::rtpPortMin, true);
    QLineEdit *rtpMax = addNumber(u"rtpPortMax"_s, &AppSettings::rtpPortMax, true);
    form->addRow(new QLabel(u"RTP Ports"_s, page), Row(page, {rtpMin, new QLabel(u"-"_s, page), rtpMax}));

    // Trimmed on save; readInto switches DNS SRV off when this is left empty, whatever the check
    // box says.
    m_nameserver = addText(u"dnsSrvNs"_s, &AppSettings::dnsSrvNs, true);
    form->addRow(new QLabel(u"Nameserver"_s, page), m_nameserver);
    m_dnsSrv = addCheckBox(u"dnsSrv"_s, u"DNS SRV"_s, &AppSettings::dnsSrv);
    // Only fills an empty field, so a nameserver already typed is never replaced.
    connect(m_dnsSrv, &QCheckBox::toggled, this, [this](bool on) {
        if (on && m_nameserver->text().trimmed().isEmpty())
            m_nameserver->setText(QString::fromUtf16(kPublicNameservers));
    });
    form->addRow(m_dnsSrv);

    m_enableStun = addCheckBox(u"enableSTUN"_s, u"STUN Server"_s, &AppSettings::enableSTUN);
    m_stun = addText(u"STUN"_s, &AppSettings::STUN, true);
    // Same rule as DNS SRV: the public STUN server is offered only when the field is blank.
    connect(m_enableStun, &QCheckBox::toggled, this, [this](bool on) {
        if (on && m_stun->text().trimmed().isEmpty())
            m_stun->setText(QString::fromUtf16(kPublicStun));
    });
    // The check box serves as the row's label, so the server field sits beside it.
    form->addRow(m_enableStun, m_stun);
    return page;
}

QWidget *SettingsDlg::buildCallsPage()
{
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);

    auto *recording = new QGroupBox(u"Call Recording"_s, page);
    recording->setObjectName(u"recordingGroup"_s);
    auto *recordingForm = new QFormLayout(recording);
    recordingForm->addRow(addCheckBox(u"autoRecording"_s, u"Call Recording"_s, &AppSettings::autoRecording));
    m_recordingPath = addText(u"recordingPath"_s, &AppSettings::recordingPath, true);
    auto *browse = SmallButton(u"recordingBrowse"_s, u"..."_s, recording);
    m_recordingClear = SmallButton(u"recordingClear"_s, u"X"_s, recording);
    m_recordingClear->setEnabled(false);
    connect(browse, &QPushButton::clicked, this, &SettingsDlg::browseRecordingFolder);
    connect(m_recordingClear, &QPushButton::clicked, m_recordingPath, &QLineEdit::clear);
    connect(m_recordingPath, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_recordingClear->setEnabled(!text.isEmpty()); });
    recordingForm->addRow(Row(recording, {m_recordingPath, browse, m_recordingClear}));
    // Both radio buttons end up in the same row widget, so Qt's auto-exclusivity lets only one be
    // checked; fill checks exactly one.
    m_mp3 = new QRadioButton(u"MP3"_s, recording);
    m_mp3->setObjectName(u"recordingMp3"_s);
    m_wav = new QRadioButton(u"WAV"_s, recording);
    m_wav->setObjectName(u"recordingWav"_s);
    recordingForm->addRow(Row(recording, {m_mp3, m_wav}));
    recordingForm->addRow(addCheckBox(u"recordingButton"_s, u"REC"_s, &AppSettings::recordingButton));
    form->addRow(recording);

    m_dtmfMethod = new QComboBox(page);
    m_dtmfMethod->setObjectName(u"DTMFMethod"_s);
    // Entries carry no item data; the index alone is the stored value (see kDtmfMethods).
    for (const QString &method : kDtmfMethods)
        m_dtmfMethod->addItem(Translate(method));
    form->addRow(new QLabel(u"DTMF Method"_s, page), m_dtmfMethod);

    // Every policy value is listed, so that a save never switches the stored one silently.
    QComboBox *autoAnswer = addChoiceList(
        u"autoAnswer"_s, &AppSettings::autoAnswer,
        {{u"All Calls"_s, u"all"_s}, {u"Auto Answer Button"_s, u"button"_s}, {u"Call-Info Header"_s, u"header"_s}});
    QLineEdit *delay = addNumber(u"autoAnswerDelay"_s, &AppSettings::autoAnswerDelay, false);
    form->addRow(new QLabel(u"Auto Answer"_s, page), Row(page, {autoAnswer, delay, new QLabel(u"sec"_s, page)}));

    // The empty value for "No" is what readInto stores when incoming calls are not denied.
    QComboBox *deny = addChoiceList(u"denyIncoming"_s, &AppSettings::denyIncoming,
                                    {{u"No"_s, QString()},
                                     {u"All Calls"_s, u"all"_s},
                                     {u"Do Not Disturb Button"_s, u"button"_s},
                                     {u"Other Users"_s, u"user"_s},
                                     {u"Other Domains"_s, u"domain"_s},
                                     {u"Other Remote Domains"_s, u"rdomain"_s},
                                     {u"Other Addresses"_s, u"address"_s}});
    form->addRow(new QLabel(u"Deny Incoming"_s, page), deny);
    form->addRow(addCheckBox(u"callWaiting"_s, u"Call Waiting"_s, &AppSettings::callWaiting));
    return page;
}

QWidget *SettingsDlg::buildOtherPage()
{
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);

    form->addRow(new QLabel(u"Directory of Users"_s, page),
                 addText(u"usersDirectory"_s, &AppSettings::usersDirectory, true));
    QComboBox *action = addChoiceList(u"defaultAction"_s, &AppSettings::defaultAction,
                                      {{u"Default"_s, QString()},
                                       {u"Call"_s, u"call"_s},
                                       {u"Video Call"_s, u"video"_s},
                                       {u"Message"_s, u"message"_s}});
    form->addRow(new QLabel(u"Default List Action"_s, page), action);
    form->addRow(addCheckBox(u"enableMediaButtons"_s, u"Handle Media Buttons"_s, &AppSettings::enableMediaButtons));
    form->addRow(addCheckBox(u"localDTMF"_s, u"Sound Events"_s, &AppSettings::localDTMF));
    form->addRow(addCheckBox(u"bringToFrontOnIncoming"_s, u"Bring to Front on Incoming Call"_s,
                             &AppSettings::bringToFrontOnIncoming));
    form->addRow(addCheckBox(u"enableLocalAccount"_s, u"Enable Local Account"_s, &AppSettings::enableLocalAccount));
    form->addRow(addCheckBox(u"randomAnswerBox"_s, u"Random Popup Position"_s, &AppSettings::randomAnswerBox));

    // Holds only "Never"; fill leaves it with no selection (index -1) when the stored interval is
    // anything else.
    m_updates = new QComboBox(page);
    m_updates->setObjectName(u"updatesInterval"_s);
    m_updates->addItem(Translate(u"Never"_s), u"never"_s);
    form->addRow(new QLabel(u"Check for Updates"_s, page), m_updates);
    return page;
}

// ---- Loading -------------------------------------------------------------------------------------

void SettingsDlg::fill()
{
    // The generic lists run first. Setting a check box emits toggled, so the DNS SRV and STUN
    // handlers can fill their fields before the text loop; that loop then overwrites those fields
    // with the stored text.
    for (const auto &[box, member] : m_checkBoxes)
        box->setChecked(m_settings.*member);
    for (const TextField &field : m_texts)
        field.edit->setText(m_settings.*field.member);
    for (const NumberField &field : m_numbers)
        field.edit->setText(QString::number(m_settings.*field.member));
    for (const ChoiceField &field : m_choices)
        SelectByData(field.list, m_settings.*field.member);

    m_ringVolume->setValue(m_settings.volumeRing);
    (m_settings.recordingFormat == u"wav"_s ? m_wav : m_mp3)->setChecked(true);
    // Clamped, so a stored 7 selects the last method (index 3) and a stored -2 selects the first.
    m_dtmfMethod->setCurrentIndex(std::clamp(m_settings.DTMFMethod, 0, 3));
    m_updates->setCurrentIndex(m_settings.updatesInterval == u"never"_s ? 0 : -1);

    // Built at load time: "Default" with empty data, then the stored codec if there is one. The
    // list is disabled, so the stored value is selected and read back unchanged on save.
    m_videoCodec->addItem(Translate(u"Default"_s), QString());
    if (!m_settings.videoCodec.isEmpty())
        m_videoCodec->addItem(m_settings.videoCodec, m_settings.videoCodec);
    SelectByData(m_videoCodec, m_settings.videoCodec);

    fillDevices();
    fillCodecs();
}

void SettingsDlg::fillDevices()
{
    // Every device list starts with "Default", whose empty data is what readInto stores for it.
    for (const DeviceField &field : m_devices)
        field.list->addItem(Translate(u"Default"_s), QString());

    const Engine &engine = m_engine.engine();
    const std::vector<SoundDevice> sounds = engine.soundDevices();
    // Only the first kMaxSoundDevices entries are scanned. A device can land in several lists: one
    // that can both play and capture appears under Microphone, Speaker and Ring Device.
    const size_t soundCount = std::min<size_t>(sounds.size(), kMaxSoundDevices);
    for (size_t i = 0; i < soundCount; ++i) {
        const SoundDevice &device = sounds[i];
        if (device.canCapture)
            m_microphone->addItem(device.name, device.name);
        if (device.canPlay) {
            m_speaker->addItem(device.name, device.name);
            m_ringDevice->addItem(device.name, device.name);
        }
    }
    const std::vector<VideoDevice> cameras = engine.videoDevices();
    const size_t cameraCount = std::min<size_t>(cameras.size(), kMaxVideoDevices);
    for (size_t i = 0; i < cameraCount; ++i) {
        // Only cameras that can capture are offered.
        if (cameras[i].canCapture)
            m_camera->addItem(cameras[i].name, cameras[i].name);
    }
    // A device that is gone shows as "Default"; its name stays stored until a save.
    for (const DeviceField &field : m_devices)
        SelectByData(field.list, m_settings.*field.member);
}

void SettingsDlg::fillCodecs()
{
    const CodecCatalogue &catalogue = m_engine.codecCatalogue();
    const bool settingEmpty = m_settings.audioCodecs.isEmpty();
    QStringList enabled;
    std::vector<CodecInfo> codecs = m_engine.engine().audioCodecs();
    // Codecs past the first 32 are neither shown nor enabled.
    if (codecs.size() > kMaxCodecs)
        codecs.resize(kMaxCodecs);
    QStringList shown;
    for (const CodecInfo &codec : codecs) {
        if (!IsSupportedCodec(codec.id))
            continue;
        shown << codec.id;
        const bool inUse = codec.enabled && (!settingEmpty || kDefaultCodecs.contains(codec.id, Qt::CaseInsensitive));
        // Keeps an id listed once even if the engine reports it twice; since the check ignores
        // case, ids that differ only in case also count once.
        if (inUse && !enabled.contains(codec.id, Qt::CaseInsensitive))
            enabled << codec.id;
    }
    for (const QString &id : enabled) {
        // The label is the catalogue's display name, while the id is kept in UserRole, which
        // enabledCodecIds reads back.
        auto *item = new QListWidgetItem(catalogue.displayName(id), m_enabled);
        item->setData(Qt::UserRole, id);
    }
    for (const CatalogueCodec &codec : catalogue.codecs()) {
        if (shown.contains(codec.id, Qt::CaseInsensitive) && !enabled.contains(codec.id, Qt::CaseInsensitive)) {
            auto *item = new QListWidgetItem(codec.name, m_available);
            item->setData(Qt::UserRole, codec.id);
        }
    }
}

// ---- Codec lists ---------------------------------------------------------------------------------

void SettingsDlg::moveCodec(QListWidget *from, QListWidget *to)
{
    // Needs a current row that is also selected; a current item left after the selection was
    // cleared does nothing. The item object itself moves, keeping its UserRole id, and becomes
    // current in the target.
    const int row = from->currentRow();
    if (row < 0 || !from->currentItem()->isSelected())
        return;
    QListWidgetItem *item = from->takeItem(row);
    to->addItem(item);
    to->setCurrentItem(item);
}

void SettingsDlg::shiftEnabledCodec(int step)
{
    const int row = m_enabled->currentRow();
    const int target = row + step;
    // Rejects moves off either end: with 3 items, step -1 at row 0 gives target -1 and step 1 at
    // row 2 gives 3, and both are ignored.
    if (row < 0 || !m_enabled->currentItem()->isSelected() || target < 0 || target >= m_enabled->count())
        return;
    QListWidgetItem *item = m_enabled->takeItem(row);
    m_enabled->insertItem(target, item);
    m_enabled->setCurrentItem(item);
}

bool SettingsDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true consumes the key, so the list does not also act on it; other keys and
        // events go to the base filter.
        if (watched == m_available && key == Qt::Key_Space) {
            moveCodec(m_available, m_enabled);
            return true;
        }
        if (watched == m_enabled && key == Qt::Key_Delete) {
            moveCodec(m_enabled, m_available);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString SettingsDlg::enabledCodecIds() const
{
    QStringList ids;
    // Ids are read in row order, so the top item comes first in the stored space-separated string,
    // e.g. "opus/48000/2 PCMA/8000/1".
    for (int i = 0; i < m_enabled->count(); ++i)
        ids << m_enabled->item(i)->data(Qt::UserRole).toString();
    return ids.join(u' ');
}

// ---- Files and preview ---------------------------------------------------------------------------

void SettingsDlg::browseRingtone()
{
    // Opens at the current ringtone text, which may be a bare file name; an empty result means the
    // user cancelled.
    const QString file
        = QFileDialog::getOpenFileName(this, QString(), m_ringtone->text(), Translate(u"WAV Files"_s) + u" (*.wav)"_s);
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    // A file beside the working directory is stored by name, so the folder can move with it.
    m_ringtone->setText(info.absolutePath() == QDir::currentPath() ? info.fileName() : QDir::toNativeSeparators(file));
}

void SettingsDlg::browseRecordingFolder()
{
    // A relative or empty path is resolved against the working directory, so the chooser opens
    // there; an absolute path passes through unchanged.
    const QString start = QDir::current().absoluteFilePath(m_recordingPath->text().trimmed());
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), start);
    if (!folder.isEmpty())
        m_recordingPath->setText(QDir::toNativeSeparators(folder));
}

void SettingsDlg::previewRingtone()
{
    Engine &engine = m_engine.engine();
    // With no running engine nothing plays, and m_previewing keeps its previous value.
    if (!engine.isRunning())
        return;
    // An empty field previews the stock ringtone.wav. m_previewing is set only when playSound
    // returns 0, which marks the sound as one this dialog may stop.
    const QString file = m_ringtone->text();
    // The engine sets the ring device's volume at its start; the preview plays at that volume.
    m_previewing = engine.playSound(file.isEmpty() ? SoundFilePath(u"ringtone.wav"_s) : file, false, true) == 0;
}

void SettingsDlg::stopPreview()
{
    // Acts only on a sound this dialog started, and only while the engine still plays one; the
    // flag is cleared first, so a second call does nothing.
    if (!m_previewing)
        return;
    m_previewing = false;
    Engine &engine = m_engine.engine();
    if (engine.isRunning() && engine.soundPlaying())
        engine.stopSound();
}

// ---- Saving --------------------------------------------------------------------------------------

void SettingsDlg::readInto(AppSettings &settings) const
{
    // Mirrors fill: the generic lists write each widget back to its member, and the hand-mapped
    // controls follow.
    for (const auto &[box, member] : m_checkBoxes)
        settings.*member = box->isChecked();
    for (const TextField &field : m_texts)
        settings.*field.member = field.trimmed ? field.edit->text().trimmed() : field.edit->text();
    for (const NumberField &field : m_numbers) {
        // For a port field, "70000" or a negative value is stored as 0; a non-port number such as
        // the bitrate is stored as parsed.
        const int value = ParseNumber(field.edit->text());
        // A port outside the range cannot be used: it counts as not given.
        settings.*field.member = field.port && (value < 0 || value > kMaxPort) ? 0 : value;
    }
    for (const DeviceField &field : m_devices)
        settings.*field.member = field.list->currentData().toString();
    for (const ChoiceField &field : m_choices)
        settings.*field.member = field.list->currentData().toString();

    settings.volumeRing = m_ringVolume->value();
    settings.recordingFormat = m_wav->isChecked() ? u"wav"_s : u"mp3"_s;
    settings.DTMFMethod = m_dtmfMethod->currentIndex();
    settings.updatesInterval = m_updates->currentIndex() == 0 ? u"never"_s : QString();
    settings.videoCodec = m_videoCodec->currentData().toString();
    settings.audioCodecs = enabledCodecIds();
    // Runs after the text loop has stored the trimmed fields, so a nameserver or STUN server of
    // only spaces also switches its feature off.
    if (settings.dnsSrvNs.isEmpty())
        settings.dnsSrv = false;
    if (settings.STUN.isEmpty())
        settings.enableSTUN = false;
}

// Order matters: the preview is stopped while the engine still runs, and the dialog is hidden so
// it cannot be edited during the restart, before the engine is stopped.
void SettingsDlg::save()
{
    stopPreview();
    hide();
    m_engine.StopEngine();
    // The rest runs from the event loop, once the engine has let go of everything.
    QMetaObject::invokeMethod(this, &SettingsDlg::finishSave, Qt::QueuedConnection);
}

void SettingsDlg::finishSave()
{
    // readInto writes straight into the shared settings record, so the host's saveSettings and the
    // engine start below both see the new values.
    readInto(m_settings);
    if (m_settings.EC) {
        // Example: with EC on and audioCodecs "PCMA/8000/1 opus/48000/2", the opus id ends in
        // "/2", so the notice appears before the settings are written.
        const QStringList ids = m_settings.audioCodecs.split(u' ', Qt::SkipEmptyParts);
        const bool stereoOpus = std::any_of(ids.begin(), ids.end(), [](const QString &id) {
            return id.startsWith(u"opus"_s, Qt::CaseInsensitive) && id.endsWith(u"/2"_s);
        });
        if (stereoOpus)
            tell(Translate(u"Echo Canceler enabled. Stereo will be converted to Mono."_s));
    }
    m_host.saveSettings();
    if (m_settings.singleMode)
        m_host.endCallsForSettings();
    m_host.resetPhonePage();
    // The account starts only after a successful engine start. Otherwise the failure text is
    // shown, and the dialog still emits settingsApplied and deletes itself.
    if (m_engine.StartEngine())
        m_engine.StartAccount();
    else
        tell(EngineControl::StartFailureText());
    Q_EMIT settingsApplied();
    // deleteLater rather than delete, since this runs inside a queued call on this very object.
    deleteLater();
}

void SettingsDlg::tell(const QString &text)
{
    // An installed notice replaces the message box entirely, so no modal loop runs.
    if (m_notice) {
        m_notice(text);
        return;
    }
    // Translations come from a file: shown as they are, never as markup.
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, parentWidget());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SettingsDlg::reject()
{
    // Stops a playing preview before the base class rejects the dialog.
    stopPreview();
    QDialog::reject();
}

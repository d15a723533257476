#pragma once

#include "app/app_settings.h"

#include <QDialog>

#include <functional>
#include <utility>
#include <vector>

class EngineControl;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;

// What the settings dialog needs from the window that owns it, beyond the engine control.
class SettingsHost
{
public:
    virtual ~SettingsHost() = default;

    // Writes the settings record to the file.
    virtual bool saveSettings() = 0;
    // Single call mode after a save: every call ends, the call window hides and the main
    // window shows.
    virtual void endCallsForSettings() = 0;
    // Rebuilds the Phone page for the active account.
    virtual void resetPhonePage() = 0;
    // Shows the camera by its name ("" for the configured one) in the preview window.
    virtual void showCameraPreview(const QString &camera) = 0;
};

// The modeless editor of the global settings other than accounts and shortcuts. Save hides
// it, stops the engine, writes the settings and starts the engine again with them, so every
// change takes effect at once; then the dialog deletes itself. Cancel and closing delete it
// without saving. The owner keeps a QPointer to it. GUI thread only.
class SettingsDlg : public QDialog
{
    Q_OBJECT

public:
    // Shows a notice with an OK button; tests replace it to answer without a modal loop.
    using Notice = std::function<void(const QString &text)>;

    // The engine control, settings and host outlive the dialog.
    SettingsDlg(EngineControl &engine, AppSettings &settings, SettingsHost &host, QWidget *parent = nullptr);
    ~SettingsDlg() override;

    void setNotice(Notice notice) { m_notice = std::move(notice); }

    void reject() override;

Q_SIGNALS:
    // The settings are written and the engine runs again with them.
    void settingsApplied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TextField
    {
        QLineEdit *edit;
        QString AppSettings::*member;
        bool trimmed;
    };
    struct NumberField
    {
        QLineEdit *edit;
        int AppSettings::*member;
        bool port;
    };
    struct DeviceField
    {
        QComboBox *list;
        QString AppSettings::*member;
    };
    struct ChoiceField
    {
        QComboBox *list;
        QString AppSettings::*member;
    };

    QWidget *buildAudioPage();
    QWidget *buildCodecsPage();
    QWidget *buildVideoPage();
    QWidget *buildNetworkPage();
    QWidget *buildCallsPage();
    QWidget *buildOtherPage();
    QCheckBox *addCheckBox(const QString &name, const QString &text, bool AppSettings::*member);
    QLineEdit *addText(const QString &name, QString AppSettings::*member, bool trimmed);
    QLineEdit *addNumber(const QString &name, int AppSettings::*member, bool port);
    QComboBox *addDeviceList(const QString &name, QString AppSettings::*member);
    QComboBox *addChoiceList(const QString &name, QString AppSettings::*member,
                             const std::vector<std::pair<QString, QString>> &items);
    void disableWithReason(QWidget *widget, const QString &reason);

    void fill();
    void fillDevices();
    void fillCodecs();
    void readInto(AppSettings &settings) const;
    QString enabledCodecIds() const;

    void moveCodec(QListWidget *from, QListWidget *to);
    void shiftEnabledCodec(int step);
    void browseRingtone();
    void browseRecordingFolder();
    void previewRingtone();
    void stopPreview();

    void save();
    void finishSave();
    void tell(const QString &text);

    EngineControl &m_engine;
    AppSettings &m_settings;
    SettingsHost &m_host;
    Notice m_notice;
    bool m_previewing = false;

    std::vector<std::pair<QCheckBox *, bool AppSettings::*>> m_checkBoxes;
    std::vector<TextField> m_texts;
    std::vector<NumberField> m_numbers;
    std::vector<DeviceField> m_devices;
    std::vector<ChoiceField> m_choices;

    QLineEdit *m_ringtone = nullptr;
    QPushButton *m_ringtoneClear = nullptr;
    QSlider *m_ringVolume = nullptr;
    QComboBox *m_ringDevice = nullptr;
    QComboBox *m_speaker = nullptr;
    QComboBox *m_microphone = nullptr;
    QListWidget *m_available = nullptr;
    QListWidget *m_enabled = nullptr;
    QCheckBox *m_ec = nullptr;
    QComboBox *m_camera = nullptr;
    QComboBox *m_videoCodec = nullptr;
    QLineEdit *m_nameserver = nullptr;
    QCheckBox *m_dnsSrv = nullptr;
    QLineEdit *m_stun = nullptr;
    QCheckBox *m_enableStun = nullptr;
    QLineEdit *m_recordingPath = nullptr;
    QPushButton *m_recordingClear = nullptr;
    QRadioButton *m_mp3 = nullptr;
    QRadioButton *m_wav = nullptr;
    QComboBox *m_dtmfMethod = nullptr;
    QComboBox *m_updates = nullptr;
};

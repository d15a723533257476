#pragma once

#include <QString>

#include <span>
#include <variant>

// One SIP account, as stored in an [Account<n>] section. Section 0 is the local account, which
// calls by IP address without registration.
struct AccountConfig
{
    QString label;
    QString server;
    QString proxy;
    QString username;
    QString domain;
    QString authID;
    QString password;
    // Not stored: set at load when a user name exists; when clear, the name and password are
    // saved empty.
    bool rememberPassword = false;
    QString displayName;
    QString dialingPrefix;
    QString dialPlan;
    bool hideCID = false;
    QString voicemailNumber;
    QString SRTP;
    QString transport = QStringLiteral("udp");
    QString publicAddr;
    int registerRefresh = 300;
    int keepAlive = 15;
    bool publish = false;
    bool ICE = false;
    bool allowRewrite = false;
    bool disableSessionTimer = false;

    bool operator==(const AccountConfig &) const = default;
};

// The process-wide settings record. Lives on the GUI thread; filled once by LoadSettings and
// written back by SaveSettings. Field defaults here are the absent-key defaults of the file.
struct AppSettings
{
    int accountId = 0;
    AccountConfig account;
    AccountConfig localAccount;

    bool singleMode = true;
    QString ringingSound;
    QString audioRingDevice;
    QString audioOutputDevice;
    QString audioInputDevice;
    bool micAmplification = false;
    bool swLevelAdjustment = false;
    QString audioCodecs = QStringLiteral("PCMA/8000/1 PCMU/8000/1 opus/48000/2 G722/16000/1 G729/8000/1");
    bool VAD = false;
    bool EC = true;
    bool forceCodec = false;
    QString recordingPath;
    QString recordingFormat;
    bool autoRecording = false;
    bool recordingButton = true;
    QString videoCaptureDevice;
    QString videoCodec;
    bool videoH264 = true;
    bool videoH263 = true;
    bool videoVP8 = true;
    int videoBitrate = 0;
    bool rport = true;
    int sourcePort = 0;
    int rtpPortMin = 0;
    int rtpPortMax = 0;
    bool dnsSrv = false;
    QString dnsSrvNs;
    QString STUN;
    bool enableSTUN = false;
    int DTMFMethod = 0;
    bool AA = false;
    bool AC = false;
    bool DND = false;
    // Calls are answered by the user unless the file asks for more: answering every call
    // unattended would open the microphone to any caller.
    QString autoAnswer = QStringLiteral("button");
    int autoAnswerDelay = 0;
    QString denyIncoming;
    QString usersDirectory;
    QString defaultAction;
    bool enableMediaButtons = false;
    bool localDTMF = true;
    bool enableLocalAccount = false;
    bool bringToFrontOnIncoming = true;
    bool randomAnswerBox = false;
    QString userAgent;
    QString portKnockerHost;
    QString portKnockerPorts;
    QString lastCallNumber;
    bool lastCallHasVideo = false;
    QString updatesInterval;
    int activeTab = 0;
    bool alwaysOnTop = false;
    int mainX = 0;
    int mainY = 0;
    int mainW = 0;
    int mainH = 0;
    bool noResize = false;
    int messagesX = 0;
    int messagesY = 0;
    int messagesW = 0;
    int messagesH = 0;
    int ringinX = 0;
    int ringinY = 0;
    int callsWidth0 = 0;
    int callsWidth1 = 0;
    int callsWidth2 = 0;
    int callsWidth3 = 0;
    int callsWidth4 = 0;
    int callsWidth5 = 0;
    int contactsWidth0 = 0;
    int contactsWidth1 = 0;
    int contactsWidth2 = 0;
    int volumeRing = 100;
    int volumeOutput = 100;
    int volumeInput = 100;
    int checkUpdatesTime = 0;
    bool silent = false;
    int autoHangUpTime = 0;
    int maxConcurrentCalls = 0;
    bool callWaiting = true;
    bool noIgnoreCall = false;
    QString cmdOutgoingCall;
    QString cmdIncomingCall;
    QString cmdCallRing;
    QString cmdCallAnswer;
    QString cmdCallBusy;
    QString cmdCallStart;
    QString cmdCallEnd;
    bool enableShortcuts = false;
    bool shortcutsBottom = false;
    // The text the password cipher key is derived from; a setting so that it can be changed
    // away from the built-in text.
    QString passwordKey = QStringLiteral("Hq2vLs8N");

    // Runtime fields, not stored.
    QString iniPath;
    QString exePath;
    QString roamingDir;
    QString localDir;
    QString exeDir;
    bool startHidden = false;
};

// How a stored text becomes a field's value.
enum class ReadRule {
    Text,
    Number,           // decimal, leading blanks and sign allowed; anything else gives 0
    IsOne,            // true only for the text "1"
    NotZero,          // true unless the text is "0"
    NumberEmptyIs100, // a number, but an empty text gives 100 (the volumes)
    RegisterRefresh,  // a number; below 1 gives 300, 1 to 10 give 10
    KeepAlive,        // a number; below 1 gives 15
};

enum class WriteRule {
    Plain,
    Quoted,     // wrapped in double quotes, so leading and trailing blanks survive
    DtmfMethod, // "1", "2" or "3"; any other value as "0"
};

// One stored setting: its key, its field, the text an absent key reads as, and its rules. Load,
// save and the round-trip test all walk these tables, so a setting is declared once.
template <typename Record>
struct SettingField
{
    using Member = std::variant<QString Record::*, int Record::*, bool Record::*>;
    const char16_t *key;
    Member member;
    const char16_t *absent;
    ReadRule read = ReadRule::Text;
    WriteRule write = WriteRule::Plain;
};

// The [Settings] keys, accountId first. recordingPath's absent text depends on the install
// mode and is given by the loader.
std::span<const SettingField<AppSettings>> SettingsFields();
// The [Account<n>] keys in the order they are written; the password is handled apart.
std::span<const SettingField<AccountConfig>> AccountFields();

// The decimal reading of the profile functions: leading blanks, a sign, then digits; clamped
// to the int range.
int ParseNumber(QStringView text);

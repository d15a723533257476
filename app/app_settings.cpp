#include "app/app_settings.h"

#include <array>
#include <limits>

namespace {

using S = AppSettings;
using F = SettingField<AppSettings>;
using R = ReadRule;
using W = WriteRule;

const std::array kSettingsFields = {
    F{u"accountId", &S::accountId, u"", R::Number},
    F{u"singleMode", &S::singleMode, u"1", R::Number},
    F{u"ringingSound", &S::ringingSound, u""},
    F{u"audioRingDevice", &S::audioRingDevice, u"", R::Text, W::Quoted},
    F{u"audioOutputDevice", &S::audioOutputDevice, u"", R::Text, W::Quoted},
    F{u"audioInputDevice", &S::audioInputDevice, u"", R::Text, W::Quoted},
    F{u"micAmplification", &S::micAmplification, u"0", R::Number},
    F{u"swLevelAdjustment", &S::swLevelAdjustment, u"0", R::Number},
    F{u"audioCodecs", &S::audioCodecs, u"PCMA/8000/1 PCMU/8000/1 opus/48000/2 G722/16000/1 G729/8000/1"},
    F{u"VAD", &S::VAD, u"0", R::Number},
    F{u"EC", &S::EC, u"1", R::Number},
    F{u"forceCodec", &S::forceCodec, u"0", R::Number},
    F{u"recordingPath", &S::recordingPath, nullptr},
    F{u"recordingFormat", &S::recordingFormat, u""},
    F{u"autoRecording", &S::autoRecording, u"0", R::Number},
    F{u"recordingButton", &S::recordingButton, u"1", R::Number},
    F{u"videoCaptureDevice", &S::videoCaptureDevice, u"", R::Text, W::Quoted},
    F{u"videoCodec", &S::videoCodec, u""},
    F{u"videoH264", &S::videoH264, u"", R::NotZero},
    F{u"videoH263", &S::videoH263, u"", R::NotZero},
    F{u"videoVP8", &S::videoVP8, u"", R::NotZero},
    F{u"videoBitrate", &S::videoBitrate, u"0", R::Number},
    F{u"rport", &S::rport, u"", R::NotZero},
    F{u"sourcePort", &S::sourcePort, u"0", R::Number},
    F{u"rtpPortMin", &S::rtpPortMin, u"0", R::Number},
    F{u"rtpPortMax", &S::rtpPortMax, u"0", R::Number},
    F{u"dnsSrv", &S::dnsSrv, u"", R::IsOne},
    F{u"dnsSrvNs", &S::dnsSrvNs, u""},
    F{u"STUN", &S::STUN, u""},
    F{u"enableSTUN", &S::enableSTUN, u"", R::IsOne},
    F{u"DTMFMethod", &S::DTMFMethod, u"0", R::Number, W::DtmfMethod},
    F{u"AA", &S::AA, u"0", R::Number},
    F{u"AC", &S::AC, u"0", R::Number},
    F{u"DND", &S::DND, u"0", R::Number},
    F{u"autoAnswer", &S::autoAnswer, u"button"},
    F{u"autoAnswerDelay", &S::autoAnswerDelay, u"0", R::Number},
    F{u"denyIncoming", &S::denyIncoming, u""},
    F{u"usersDirectory", &S::usersDirectory, u""},
    F{u"defaultAction", &S::defaultAction, u""},
    F{u"enableMediaButtons", &S::enableMediaButtons, u"0", R::Number},
    F{u"localDTMF", &S::localDTMF, u"1", R::Number},
    F{u"enableLocalAccount", &S::enableLocalAccount, u"", R::IsOne},
    F{u"bringToFrontOnIncoming", &S::bringToFrontOnIncoming, u"1", R::Number},
    F{u"randomAnswerBox", &S::randomAnswerBox, u"0", R::Number},
    F{u"userAgent", &S::userAgent, u""},
    F{u"portKnockerHost", &S::portKnockerHost, u""},
    F{u"portKnockerPorts", &S::portKnockerPorts, u""},
    F{u"lastCallNumber", &S::lastCallNumber, u""},
    F{u"lastCallHasVideo", &S::lastCallHasVideo, u"", R::IsOne},
    F{u"updatesInterval", &S::updatesInterval, u""},
    F{u"activeTab", &S::activeTab, u"0", R::Number},
    F{u"alwaysOnTop", &S::alwaysOnTop, u"0", R::Number},
    F{u"mainX", &S::mainX, u"0", R::Number},
    F{u"mainY", &S::mainY, u"0", R::Number},
    F{u"mainW", &S::mainW, u"0", R::Number},
    F{u"mainH", &S::mainH, u"0", R::Number},
    F{u"noResize", &S::noResize, u"", R::IsOne},
    F{u"messagesX", &S::messagesX, u"0", R::Number},
    F{u"messagesY", &S::messagesY, u"0", R::Number},
    F{u"messagesW", &S::messagesW, u"0", R::Number},
    F{u"messagesH", &S::messagesH, u"0", R::Number},
    F{u"ringinX", &S::ringinX, u"0", R::Number},
    F{u"ringinY", &S::ringinY, u"0", R::Number},
    F{u"callsWidth0", &S::callsWidth0, u"0", R::Number},
    F{u"callsWidth1", &S::callsWidth1, u"0", R::Number},
    F{u"callsWidth2", &S::callsWidth2, u"0", R::Number},
    F{u"callsWidth3", &S::callsWidth3, u"0", R::Number},
    F{u"callsWidth4", &S::callsWidth4, u"0", R::Number},
    F{u"callsWidth5", &S::callsWidth5, u"0", R::Number},
    F{u"contactsWidth0", &S::contactsWidth0, u"0", R::Number},
    F{u"contactsWidth1", &S::contactsWidth1, u"0", R::Number},
    F{u"contactsWidth2", &S::contactsWidth2, u"0", R::Number},
    F{u"volumeRing", &S::volumeRing, u"100", R::NumberEmptyIs100},
    F{u"volumeOutput", &S::volumeOutput, u"100", R::NumberEmptyIs100},
    F{u"volumeInput", &S::volumeInput, u"100", R::NumberEmptyIs100},
    F{u"checkUpdatesTime", &S::checkUpdatesTime, u"0", R::Number},
    F{u"silent", &S::silent, u"", R::IsOne},
    F{u"autoHangUpTime", &S::autoHangUpTime, u"0", R::Number},
    F{u"maxConcurrentCalls", &S::maxConcurrentCalls, u"0", R::Number},
    F{u"callWaiting", &S::callWaiting, u"1", R::Number},
    F{u"noIgnoreCall", &S::noIgnoreCall, u"", R::IsOne},
    F{u"cmdOutgoingCall", &S::cmdOutgoingCall, u""},
    F{u"cmdIncomingCall", &S::cmdIncomingCall, u""},
    F{u"cmdCallRing", &S::cmdCallRing, u""},
    F{u"cmdCallAnswer", &S::cmdCallAnswer, u""},
    F{u"cmdCallBusy", &S::cmdCallBusy, u""},
    F{u"cmdCallStart", &S::cmdCallStart, u""},
    F{u"cmdCallEnd", &S::cmdCallEnd, u""},
    F{u"enableShortcuts", &S::enableShortcuts, u"0", R::Number},
    F{u"shortcutsBottom", &S::shortcutsBottom, u"0", R::Number},
    F{u"passwordKey", &S::passwordKey, u"Hq2vLs8N"},
};

using A = AccountConfig;
using G = SettingField<AccountConfig>;

const std::array kAccountFields = {
    G{u"label", &A::label, u""},
    G{u"server", &A::server, u""},
    G{u"proxy", &A::proxy, u""},
    G{u"domain", &A::domain, u""},
    G{u"username", &A::username, u""},
    G{u"authID", &A::authID, u""},
    G{u"displayName", &A::displayName, u""},
    G{u"dialingPrefix", &A::dialingPrefix, u""},
    G{u"dialPlan", &A::dialPlan, u""},
    G{u"hideCID", &A::hideCID, u"", R::IsOne},
    G{u"voicemailNumber", &A::voicemailNumber, u""},
    G{u"transport", &A::transport, u"udp"},
    G{u"publicAddr", &A::publicAddr, u""},
    G{u"SRTP", &A::SRTP, u""},
    G{u"registerRefresh", &A::registerRefresh, u"", R::RegisterRefresh},
    G{u"keepAlive", &A::keepAlive, u"", R::KeepAlive},
    G{u"publish", &A::publish, u"", R::IsOne},
    G{u"ICE", &A::ICE, u"", R::IsOne},
    G{u"allowRewrite", &A::allowRewrite, u"", R::IsOne},
    G{u"disableSessionTimer", &A::disableSessionTimer, u"", R::IsOne},
};

} // namespace

std::span<const SettingField<AppSettings>> SettingsFields()
{
    return kSettingsFields;
}

std::span<const SettingField<AccountConfig>> AccountFields()
{
    return kAccountFields;
}

int ParseNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(value * 10 + (text[i].unicode() - u'0'), limit);
    value = negative ? -value : value;
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

#pragma once

#include "sip/engine.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace EngineTest {

// What one engine's callbacks reported about its calls and messages.
struct CallReports
{
    struct Message
    {
        QString from;
        QString text;
    };
    std::vector<CallSnapshot> states;
    std::vector<int> incoming;
    std::vector<CallSnapshot> media;
    std::vector<std::pair<int, char>> digits;
    std::vector<int> transferCodes;
    std::vector<std::pair<int, int>> replaced; // old call, new call
    std::vector<Message> messages;
    std::vector<QString> undelivered; // the destinations of messages that did not arrive

    Engine::Callbacks callbacks()
    {
        Engine::Callbacks result;
        result.onCallState = [this](const CallSnapshot &s) { states.push_back(s); };
        result.onIncomingCall = [this](int callId) { incoming.push_back(callId); };
        result.onCallMediaState = [this](const CallSnapshot &s) { media.push_back(s); };
        result.onDtmfDigit = [this](int callId, char digit) { digits.emplace_back(callId, digit); };
        result.onTransferStatus = [this](int, int code, const QString &, bool) { transferCodes.push_back(code); };
        result.onCallReplaced = [this](int oldCall, int newCall) { replaced.emplace_back(oldCall, newCall); };
        result.onPager = [this](int, const QString &from, const QString &, const QString &text) {
            messages.push_back({from, text});
        };
        result.onPagerStatus = [this](const QString &to, int, const QString &) { undelivered.push_back(to); };
        return result;
    }

    std::optional<CallSnapshot> last(int callId) const
    {
        for (auto it = states.rbegin(); it != states.rend(); ++it) {
            if (it->callId == callId)
                return *it;
        }
        return std::nullopt;
    }
    bool ended(int callId) const
    {
        const std::optional<CallSnapshot> state = last(callId);
        return state && state->state == CallState::Disconnected;
    }
    bool connected(int callId) const
    {
        const std::optional<CallSnapshot> state = last(callId);
        return state && state->state == CallState::Confirmed;
    }
    MediaStatus mediaOf(int callId) const
    {
        for (auto it = media.rbegin(); it != media.rend(); ++it) {
            if (it->callId == callId)
                return it->mediaStatus;
        }
        return MediaStatus::None;
    }
    // The digits received, in order, whatever their call.
    QString digitText() const
    {
        QString text;
        for (const auto &[callId, digit] : digits)
            text += QLatin1Char(digit);
        return text;
    }
};

} // namespace EngineTest

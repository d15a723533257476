#pragma once

#include "app/app_settings.h"
#include "sip/account_status.h"
#include "sip/engine_control.h"
#include "sip/engine_events.h"
#include "tests/integration/engine_test_support.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace EngineTest {

// Stands in for the main window: keeps what the UM_* messages posted to it said.
class WindowStandIn : public QObject
{
public:
    QStringList statusTexts;
    std::vector<int> editAccount; // the password-focus value of each UM_EDIT_ACCOUNT
    std::vector<CallSnapshot> callStates;
    std::vector<int> incomingCalls;

    QString lastStatus() const { return statusTexts.isEmpty() ? QString() : statusTexts.constLast(); }

    // The last state posted for the call; none before the first.
    std::optional<CallSnapshot> lastCallState(int callId) const
    {
        for (auto it = callStates.rbegin(); it != callStates.rend(); ++it) {
            if (it->callId == callId)
                return *it;
        }
        return std::nullopt;
    }

    bool event(QEvent *event) override
    {
        if (event->type() == UM_STATUS_TEXT)
            statusTexts << static_cast<StatusTextEvent *>(event)->payload();
        else if (event->type() == UM_EDIT_ACCOUNT)
            editAccount.push_back(static_cast<EditAccountEvent *>(event)->value());
        else if (event->type() == UM_CALL_STATE)
            callStates.push_back(static_cast<CallStateEvent *>(event)->payload().snapshot);
        else if (event->type() == UM_INCOMING_CALL)
            incomingCalls.push_back(static_cast<IncomingCallEvent *>(event)->value());
        else
            return QObject::event(event);
        return true;
    }
};

// An account of the test servers' domain: alice/alicepw at sip.test, registering at `server`
// ("127.0.0.1:PORT").
inline AccountConfig TestAccount(const QString &server)
{
    AccountConfig account;
    account.label = QStringLiteral("Test");
    account.username = QStringLiteral("alice");
    account.domain = QStringLiteral("sip.test");
    account.server = server;
    account.password = QStringLiteral("alicepw");
    account.displayName = QStringLiteral("Alice");
    return account;
}

// The phone as the main window drives it: the real engine control and liblinphone engine,
// settings made by the test, every engine file in a temporary folder, the engine's UDP port
// free from `firstPort` on.
class Phone
{
public:
    explicit Phone(int firstPort)
    {
        EnsureApplication();
        settings.localDir = dataFolder.path();
        settings.sourcePort = FreePorts(firstPort);
    }

    Phone(const Phone &) = delete;
    Phone &operator=(const Phone &) = delete;

    // Makes `account` the active one (as [Account1]).
    void useAccount(const AccountConfig &account)
    {
        settings.accountId = 1;
        settings.account = account;
    }

    // StartEngine, then the account start that follows it at start-up.
    bool start()
    {
        if (!control.StartEngine())
            return false;
        control.StartAccount();
        return true;
    }

    bool waitForStatus(const QString &text, int milliseconds = 15000)
    {
        return RunEventsUntil([&] { return window.lastStatus() == text; }, milliseconds);
    }

    bool waitForCallState(int callId, CallState state, int milliseconds = 15000)
    {
        return RunEventsUntil(
            [&] {
                const std::optional<CallSnapshot> last = window.lastCallState(callId);
                return last && last->state == state;
            },
            milliseconds);
    }

    Engine &engine() { return control.engine(); }

    // The engine control alone: no settings file, no account editor, no calls of its own.
    struct Host : EngineHost
    {
        bool saveSettings() override { return true; }
        bool loadAccount(int, AccountConfig &) override { return false; }
        bool callInProgress() const override { return false; }
        int presenceState() const override { return PresenceState::Online; }
        bool checkForUpdates() override { return false; }
        void engineStarted() override { }
        void engineStopping() override { }
        void accountAdded() override { }
        void accountRegistered() override { }
        void accountLeaving() override { }
    };

    // First, so that it goes last: the engine writes into it until it stops.
    QTemporaryDir dataFolder;
    AppSettings settings;
    WindowStandIn window;
    Host host;
    EngineControl control{CreateLinphoneEngine(), settings, &window, host};
};

} // namespace EngineTest

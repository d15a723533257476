#pragma once

#include "app/app_settings.h"
#include "sip/codec_catalogue.h"
#include "sip/engine.h"
#include "sip/engine_events.h"
#include "sip/engine_query.h"
#include "sip/port_knocker.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

// What the engine control asks of the phone around it, at the points of the engine's and the
// account's life. The main window implements it; the features that hang off those points
// (presence, the users directory, the idle check, the telephony device) join them there.
class EngineHost
{
public:
    virtual ~EngineHost() = default;

    // Writes the settings record (SaveSettings).
    virtual bool saveSettings() = 0;
    // Reads [Account<n>] into the record (LoadAccount).
    virtual bool loadAccount(int id, AccountConfig &account) = 0;
    // Whether a call is in progress.
    virtual bool callInProgress() const = 0;
    // The presence state the status line shows: PresenceState::Online, Away or DoNotDisturb.
    virtual int presenceState() const = 0;
    // The update check is due: starts it (it runs asynchronously); false when this build has
    // no update check.
    virtual bool checkForUpdates() = 0;
    // The engine runs with its local account.
    virtual void engineStarted() = 0;
    // The engine is about to stop: everything that belongs to calls stops first.
    virtual void engineStopping() = 0;
    // The active account is in the engine now (its registration may still be under way).
    virtual void accountAdded() = 0;
    // The status line shows the active account registered.
    virtual void accountRegistered() = 0;
    // The active account is about to leave the engine.
    virtual void accountLeaving() = 0;
};

// Drives the engine for the phone: starts and stops it from the settings, adds the active and
// the local account, keeps the status line in step with the registration, and posts the
// engine's reports to the main window as UM_* messages. Lives on the GUI thread and owns the
// engine; its 20 ms timer lets the engine work, and so does any SIP that arrives on one of the
// engine's signalling sockets, at once, so every callback arrives on this thread.
class EngineControl : public QObject, public EngineQuery
{
    Q_OBJECT

public:
    // Posts the UM_* messages to `receiver` (the main window), which also is the host; both
    // outlive this.
    EngineControl(std::unique_ptr<Engine> engine, AppSettings &settings, QObject *receiver, EngineHost &host,
                  QObject *parent = nullptr);
    ~EngineControl() override;

    // The clock of the update schedule, seconds since the epoch (tests set their own).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // What the caller shows when StartEngine fails.
    static QString StartFailureText();

    // Starts the engine with the settings and adds the local account; false when it could not
    // start.
    bool StartEngine();
    // Ends every call, removes the accounts and destroys the engine.
    void StopEngine();
    // Chooses the sound devices by name again (also when the devices change).
    void ResolveSoundDevices();

    // Activates the active account unless it is in the engine already; without a user name it
    // opens the account editor instead (not in quiet mode).
    void StartAccount();
    // Adds the active account to the engine and lets it register. With port knocking on a
    // host name the account is added only once the name is resolved and the knocks are sent
    // (the event loop runs meanwhile). True when the account was added or is waiting for its
    // knocks; false when it was there already or the engine refused it.
    bool ActivateAccount();
    // Adds the local account when it is enabled.
    void AddLocalAccount();
    // Takes the active account out of the engine, or drops it while it waits for its knocks.
    void RemoveAccount();
    // RemoveAccount, then `done` once the engine has sent the un-REGISTER and heard the answer,
    // or after 2 s, whichever comes first (at once when nothing leaves). The event loop and the
    // engine run meanwhile. Dropped when an account is activated before that.
    void RemoveAccountThen(std::function<void()> done);
    // The menu command for account n: activates it, or deactivates it when it is the active one.
    void switchAccount(int account);
    // Shows `text` with `icon`, or for an empty text (or "-") the account's state.
    void UpdateStatus(const QString &text, int icon, bool openEditorOnAuthFailure);

    bool engineStarted() const { return m_started; }
    // The active account waits for its port knocks before it is added.
    bool accountPending() const { return m_knocker.pending(); }
    Engine &engine() { return *m_engine; }
    const CodecCatalogue &codecCatalogue() const { return m_catalogue; }
    CallDataRegistry &callData() { return m_callData; }

    bool isRunning() const override;
    int mainAccountId() const override;
    int localAccountId() const override;
    bool hasUdpTransport() const;
    bool hasTcpTransport() const override;
    bool hasTlsTransport() const override;

Q_SIGNALS:
    void windowTitleChanged(const QString &title);
    // The user name shown in the second pane of the status bar.
    void accountNameChanged(const QString &username);
    void statusIconChanged(int icon);
    void trayRefreshRequested();
    void raiseWindowRequested();
    // The engine refused the account: show its error text for `status`.
    void engineError(int status);
    void dialerRefreshRequested();

protected:
    bool event(QEvent *event) override;

private:
    // The timer's round: the engine's timers and media, and the sockets re-armed.
    void tick();
    void iterateEngine();
    // Watches the engine's signalling sockets as they are now (none while it is stopped).
    void watchSockets();
    void socketReadable(int descriptor, QSocketNotifier *notifier);
    void armSockets(bool enabled);
    void installCallbacks();
    void installCallCallbacks(Engine::Callbacks &callbacks);
    void postTransferStatus(int callId, int statusCode, const QString &text, int newCallId = -1,
                            const QString &target = {});
    void runUpdateCheck();
    void applyAudioCodecs();
    void readTransports();
    bool addMainAccount();
    void handleRegState(int accountId, int statusCode);
    void checkLeaving();
    bool callInProgress() const;
    int videoCaptureDevice() const;

    AppSettings &m_settings;
    QPointer<QObject> m_receiver;
    EngineHost &m_host;
    std::function<qint64()> m_clock;
    QTimer m_iterateTimer;
    struct SocketWatch
    {
        QSocketNotifier *notifier = nullptr; // a child; deleted later, it may be signalling
        bool stream = false;
    };
    std::map<int, SocketWatch> m_sockets; // by descriptor
    // Iterations a readable socket asked for since the last tick.
    int m_socketWakes = 0;
    int m_ticksSinceWatch = 0;
    bool m_iterating = false;
    CodecCatalogue m_catalogue;
    CallDataRegistry m_callData;
    PortKnocker m_knocker;
    bool m_started = false;
    int m_udpPort = -1;
    int m_tcpPort = -1;
    int m_tlsPort = -1;
    int m_mainAccount = -1;
    int m_localAccount = -1;
    // What RemoveAccountThen runs once the account has left, and until when it waits.
    std::function<void()> m_afterLeaving;
    QDeadlineTimer m_leaveDeadline;
    QTimer m_leaveTimer;
    // Last, so that it goes first: its callbacks reach the members above.
    std::unique_ptr<Engine> m_engine;
};

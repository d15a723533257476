#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// What a second start (or another program of the same user) asks of the running instance.
// 1 and 2 are the command modes the main window answers; the others stand for window actions
// that only the running process itself can perform.
enum class InstanceRequest : quint32 {
    ExecuteCommand = 1, // run the text at once
    PostCommand = 2,    // queue the text; the answer comes before it runs
    Show = 101,         // bring the main window forward
    Close = 102,        // close the main window, which ends the instance
};

// One request on the local socket: the request code and the text's UTF-8 byte count, each as a
// 4-byte big-endian number, then the text. The answer is one 4-byte big-endian signed number.
struct InstanceMessage
{
    quint32 request = 0;
    QString text;
};

enum class FrameStatus { Incomplete, Complete, Malformed };

constexpr qsizetype kInstanceHeaderSize = 8;
constexpr qsizetype kInstanceTextLimit = 64 * 1024;

// Empty when the text does not fit the frame.
QByteArray EncodeInstanceRequest(quint32 request, const QString &text);
// Reads one request from the front of `buffer`; `consumed` is its size when complete. An
// oversize length, invalid UTF-8 or a zero character make the frame malformed.
FrameStatus DecodeInstanceRequest(QByteArrayView buffer, InstanceMessage &message, qsizetype &consumed);
QByteArray EncodeInstanceAnswer(qint32 answer);

// What a start does, given its command line and whether an instance of the same executable
// already runs.
enum class StartupAction {
    RunInstance,    // become the instance
    EndQuietly,     // end without starting and without asking anything
    CloseRunning,   // ask the running instance to close
    ShowRunning,    // ask it to come forward
    Forward,        // hand it the text; leave its window where it is
    ForwardAndShow, // hand it the text; bring it forward when it answers non-zero
};

StartupAction DecideStartup(const QString &commandLine, bool instanceRunning, bool silent);
// The command line as one text: the arguments after the program, joined by single spaces.
QString CommandLineText(const QStringList &arguments);

// One running instance per executable path and user. The instance listens on a local socket in
// the user's runtime folder, named after the executable's path; a later start connects to it and
// hands over its command line. Lives on the GUI thread.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // Answers a command (mode 1 or 2) with the number the sender gets back.
    using CommandHandler = std::function<int(int mode, const QString &text)>;

    explicit SingleInstance(const QString &exePath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "halcyra-" and the hexadecimal SHA-1 of the lower-cased path in UTF-8.
    static QString serverFileName(const QString &exePath);
    // The socket's full path in the user's runtime folder.
    static QString serverPath(const QString &exePath);

    // Client side. Looks for a live instance that answers within the timeout. Concurrent starts
    // are serialised: a start that finds none keeps a lock until it listens or is destroyed.
    bool findRunning(int timeoutMilliseconds = 500);
    // Carries out a start's action toward the instance found by findRunning(). Returns the
    // answer to a forwarded text, 0 after other actions, -1 when the instance did not answer.
    int actOnRunning(StartupAction action, const QString &commandLine);
    // One request and its answer over the connection findRunning() opened.
    std::optional<int> send(InstanceRequest request, const QString &text = {});

    // Server side. Set the handlers before listening: requests may arrive at once.
    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }
    void setShowHandler(std::function<void()> handler) { m_showHandler = std::move(handler); }
    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    // Starts listening unless a live instance answers; a socket file left by an instance that
    // died is replaced.
    bool listen();
    bool isListening() const;

private:
    bool takeStartLock();
    void releaseStartLock();
    void acceptConnections();
    void readRequests(QLocalSocket *socket);
    qint32 answer(const InstanceMessage &message);

    QString m_path;
    std::unique_ptr<QLocalSocket> m_client;
    std::unique_ptr<QLocalServer> m_server;
    // Connections whose request is being handled (a handler may run a nested event loop).
    QSet<QLocalSocket *> m_handling;
    CommandHandler m_commandHandler;
    std::function<void()> m_showHandler;
    std::function<void()> m_closeHandler;
    int m_lockDescriptor = -1;
    bool m_looked = false;
};

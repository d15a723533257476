#include "sip/linphone_engine.h"

#include <mediastreamer2/msfactory.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <set>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

// Our port convention (0 any, -1 none, else fixed) in liblinphone's (-1 random, 0 disabled).
int EnginePort(int port)
{
    if (port < 0)
        return LC_SIP_TRANSPORT_DISABLED;
    return port == 0 ? LC_SIP_TRANSPORT_RANDOM : port;
}

// liblinphone's used port (0 when closed) in our convention (-1 when closed).
int OpenPort(int usedPort)
{
    return usedPort > 0 ? usedPort : -1;
}

// Our own build of belle-sip (third_party/belle-sip) takes each UDP datagram as one whole message
// or nothing; Debian's joins a peer's datagrams and crashes on a multipart body without a
// boundary. Only that build has this function, so the phone cannot run on the library without
// the fixes.
extern "C" int belle_sip_channel_framing_hardened(void);

// mediastreamer loads every plugin of its folder into each core. Its Qt 5 OpenGL display plugin
// would bring Qt 5 and the GL libraries into this Qt 6 process (about 7 MB and 25 ms per start)
// for a video window the phone does not use (it draws video itself, linphone_engine_video.cpp):
// a folder of our own links every other plugin.
QString PluginFolder(LinphoneFactory *factory, const QString &dataFolder)
{
    // The system's folder: the factory's when set, else mediastreamer's built-in one, which is
    // "mediastreamer/plugins" beside the library.
    static const QString system = [factory] {
        const QString set = Text(linphone_factory_get_msplugins_dir(factory));
        if (!set.isEmpty())
            return set;
        Dl_info library{};
        if (dladdr(reinterpret_cast<void *>(&ms_factory_new), &library) == 0 || !library.dli_fname)
            return QString();
        return QFileInfo(QString::fromLocal8Bit(library.dli_fname)).absolutePath()
            + QStringLiteral("/mediastreamer/plugins");
    }();
    const QString folder = dataFolder + QStringLiteral("/msplugins");
    if (system.isEmpty() || !QDir().mkpath(folder))
        return {};
    QDir own(folder);
    for (const QString &name : own.entryList(QDir::Files | QDir::System))
        own.remove(name);
    for (const QFileInfo &plugin : QDir(system).entryInfoList({QStringLiteral("*.so")}, QDir::Files)) {
        if (plugin.fileName() != QLatin1String("libmsqogl.so"))
            QFile::link(plugin.absoluteFilePath(), own.filePath(plugin.fileName()));
    }
    return folder;
}

// The port of a socket's own (or its peer's) IPv4 or IPv6 address; -1 for any other socket.
int SocketPort(int descriptor, bool peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? getpeername(descriptor, generic, &length) : getsockname(descriptor, generic, &length)) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return -1;
}

// A server's port as an account names it; the standard port when it names none.
int ServerPort(const LinphoneAddress *address)
{
    if (!address)
        return -1;
    const int port = linphone_address_get_port(address);
    if (port > 0)
        return port;
    const bool tls
        = linphone_address_get_secure(address) || linphone_address_get_transport(address) == LinphoneTransportTls;
    return tls ? 5061 : 5060;
}

QByteArray FolderWithSlash(const QString &folder)
{
    QString path = QDir::cleanPath(folder);
    if (!path.endsWith(u'/'))
        path += u'/';
    return QFile::encodeName(path);
}

} // namespace

ReasonStatus StatusOfReason(LinphoneReason reason)
{
    switch (reason) {
    case LinphoneReasonNone:
    case LinphoneReasonTransferred: return {};
    // A cancelled call: the caller gave up (or we did) before an answer.
    case LinphoneReasonNotAnswered: return {};
    // liblinphone files this under 400; the phone's own engine reported it as a timeout.
    case LinphoneReasonNoResponse: return {408, u"Request Timeout"_s};
    case LinphoneReasonServerTimeout: return {504, u"Server Time-out"_s};
    default: break;
    }
    const int code = linphone_reason_to_error_code(reason);
    return {code >= 100 ? code : 500, QString::fromUtf8(linphone_reason_to_string(reason))};
}

std::unique_ptr<Engine> CreateLinphoneEngine()
{
    return std::make_unique<LinphoneEngine>();
}

LinphoneEngine::LinphoneEngine()
    : m_thread(QThread::currentThread())
{ }

LinphoneEngine::~LinphoneEngine()
{
    stop();
}

void LinphoneEngine::assertEngineThread() const
{
    Q_ASSERT_X(QThread::currentThread() == m_thread, "LinphoneEngine", "used outside the thread that created it");
}

LinphoneEngine *LinphoneEngine::owner(LinphoneCore *core)
{
    return static_cast<LinphoneEngine *>(linphone_core_get_user_data(core));
}

bool LinphoneEngine::start(const EngineConfig &config)
{
    assertEngineThread();
    stop();
    m_config = config;
    if (belle_sip_channel_framing_hardened() != 1)
        return false;

    LinphoneFactory *factory = linphone_factory_get();
    if (!config.dataFolder.isEmpty()) {
        QDir().mkpath(config.dataFolder);
        // The factory joins folder and file names without a separator.
        const QByteArray folder = FolderWithSlash(config.dataFolder);
        linphone_factory_set_data_dir(factory, folder.constData());
        linphone_factory_set_config_dir(factory, folder.constData());
        linphone_factory_set_download_dir(factory, folder.constData());
        const QString plugins = PluginFolder(factory, config.dataFolder);
        if (!plugins.isEmpty())
            linphone_factory_set_msplugins_dir(factory, plugins.toUtf8().constData());
    }
    const LinphonePtr<LinphoneConfig> engineConfig = createConfig(config);
    m_core = linphone_factory_create_core_with_config_3(factory, engineConfig.get(), nullptr);
    if (!m_core)
        return false;
    linphone_core_set_user_data(m_core, this);
    installCallbacks();
    applyNetworkSettings(config);
    applyMediaSettings(config);

    if (linphone_core_start(m_core) != 0 || linphone_core_get_global_state(m_core) != LinphoneGlobalOn) {
        stop();
        return false;
    }
    // Without an interface other than loopback the core would otherwise think it is offline.
    linphone_core_set_network_reachable(m_core, TRUE);
    openTransports(config);
    rememberDefaultSoundDevices();
    return true;
}

// Keys that liblinphone reads only while it creates the core. Nothing is stored: no chat,
// call-log or ZRTP database. An incoming call rings (180) only when the phone says so.
// use_rfc2833 is read whenever an offer or answer is built (and can be set only once the core
// runs): without it the SDP leaves telephone-event out.
LinphonePtr<LinphoneConfig> LinphoneEngine::createConfig(const EngineConfig &config) const
{
    // The ports are in the configuration too: the core binds them when it is created, before
    // the transports are set, and would otherwise take 5060 for a moment.
    const QString text = uR"([sip]
keepalive_period=%1
use_rport=%2
auto_send_ringing=0
auto_net_state_mon=0
sip_port=%5
sip_tcp_port=%6
sip_tls_port=%7
use_rfc2833=%8
[storage]
uri=:memory:
call_logs_db_uri=null
zrtp_secrets_db_uri=null
[misc]
max_calls=%3
[sound]
ec_tail_len=%4
)"_s.arg(qMax(config.keepAliveSeconds, 1) * 1000)
                             .arg(config.rport ? 1 : 0)
                             .arg(config.maxCalls)
                             .arg(config.echoTailMilliseconds)
                             .arg(EnginePort(config.udpPort))
                             .arg(EnginePort(config.tcpPort))
                             .arg(EnginePort(config.tlsPort))
                             .arg(config.telephoneEvents ? 1 : 0);
    return LinphonePtr<LinphoneConfig>(
        linphone_factory_create_config_from_string(linphone_factory_get(), text.toUtf8().constData()));
}

void LinphoneEngine::installCallbacks()
{
    m_coreCallbacks.reset(linphone_factory_create_core_cbs(linphone_factory_get()));
    linphone_core_cbs_set_call_state_changed(m_coreCallbacks.get(), &LinphoneEngine::callStateChanged);
    linphone_core_cbs_set_account_registration_state_changed(m_coreCallbacks.get(),
                                                             &LinphoneEngine::registrationStateChanged);
    installEventCallbacks();
    WatchResolutionFailures();
    linphone_core_add_callbacks(m_core, m_coreCallbacks.get());
}

void LinphoneEngine::applyNetworkSettings(const EngineConfig &config)
{
    // Without a version the name is the whole header value ("MyPhone/2.0" stays as it is).
    const QByteArray agentName = config.userAgentName.toUtf8();
    const QByteArray agentVersion = config.userAgentVersion.toUtf8();
    if (!agentName.isEmpty())
        linphone_core_set_user_agent(m_core, agentName.constData(),
                                     agentVersion.isEmpty() ? nullptr : agentVersion.constData());
    // The phone's transports are IPv4, as are the addresses it publishes.
    linphone_core_enable_ipv6(m_core, FALSE);
    linphone_core_enable_keep_alive(m_core, config.keepAliveSeconds > 0 ? TRUE : FALSE);
    linphone_core_set_max_calls(m_core, config.maxCalls);
    // How long a call may ring is the phone's decision: no engine-side refusal after 30 s.
    linphone_core_set_inc_timeout(m_core, 24 * 3600);

    // liblinphone keeps one STUN server: the first of the list.
    if (!config.stunServers.isEmpty()) {
        LinphonePtr<LinphoneNatPolicy> policy(linphone_core_create_nat_policy(m_core));
        linphone_nat_policy_set_stun_server(policy.get(), config.stunServers.constFirst().toUtf8().constData());
        linphone_nat_policy_enable_stun(policy.get(), TRUE);
        linphone_core_set_nat_policy(m_core, policy.get());
    }
    if (!config.nameServers.isEmpty()) {
        std::vector<QByteArray> servers;
        bctbx_list_t *list = nullptr;
        servers.reserve(size_t(config.nameServers.size()));
        for (const QString &server : config.nameServers) {
            servers.push_back(server.toUtf8());
            list = bctbx_list_append(list, servers.back().data());
        }
        linphone_core_set_dns_servers(m_core, list);
        bctbx_list_free(list);
    }

    LinphonePtr<LinphoneTransports> transports(linphone_factory_create_transports(linphone_factory_get()));
    linphone_transports_set_udp_port(transports.get(), EnginePort(config.udpPort));
    linphone_transports_set_tcp_port(transports.get(), EnginePort(config.tcpPort));
    linphone_transports_set_tls_port(transports.get(), EnginePort(config.tlsPort));
    linphone_core_set_transports(m_core, transports.get());
}

void LinphoneEngine::applyMediaSettings(const EngineConfig &config)
{
    linphone_core_enable_echo_cancellation(m_core, config.echoCanceller ? TRUE : FALSE);
    if (config.rtpPortMin > 0) {
        // Without an upper bound the phone's range runs upwards from the first port.
        const int last = config.rtpPortMax > config.rtpPortMin ? config.rtpPortMax : 65535;
        linphone_core_set_audio_port_range(m_core, config.rtpPortMin, last);
        linphone_core_set_video_port_range(m_core, config.rtpPortMin, last);
    }
    if (config.useSoundFiles)
        linphone_core_set_use_files(m_core, TRUE);
    applyVideoSettings(config);
}

// A fixed port that could not be bound leaves its transport closed while start() still
// succeeds: such a transport is opened again on any port.
void LinphoneEngine::openTransports(const EngineConfig &config)
{
    readTransportPorts();
    const auto missed = [](int wanted, int open) { return wanted > 0 && open < 0; };
    if (!missed(config.udpPort, m_udpPort) && !missed(config.tcpPort, m_tcpPort) && !missed(config.tlsPort, m_tlsPort))
        return;
    const auto retry = [&](int wanted, int open) {
        if (missed(wanted, open))
            return LC_SIP_TRANSPORT_RANDOM;
        return open > 0 ? open : LC_SIP_TRANSPORT_DISABLED;
    };
    LinphonePtr<LinphoneTransports> transports(linphone_factory_create_transports(linphone_factory_get()));
    linphone_transports_set_udp_port(transports.get(), retry(config.udpPort, m_udpPort));
    linphone_transports_set_tcp_port(transports.get(), retry(config.tcpPort, m_tcpPort));
    linphone_transports_set_tls_port(transports.get(), retry(config.tlsPort, m_tlsPort));
    linphone_core_set_transports(m_core, transports.get());
    readTransportPorts();
}

void LinphoneEngine::readTransportPorts()
{
    // Only while the core runs: asking a stopped core crashes liblinphone 5.1.
    const LinphonePtr<LinphoneTransports> used(linphone_core_get_transports_used(m_core));
    m_udpPort = OpenPort(linphone_transports_get_udp_port(used.get()));
    m_tcpPort = OpenPort(linphone_transports_get_tcp_port(used.get()));
    m_tlsPort = OpenPort(linphone_transports_get_tls_port(used.get()));
}

void LinphoneEngine::stop()
{
    assertEngineThread();
    if (!m_core)
        return;
    // Accounts going away report nothing more; ending calls still report their end.
    for (auto &[id, entry] : m_accounts) {
        if (entry.data.messageWaiting)
            linphone_event_terminate(entry.data.messageWaiting.get());
    }
    m_accounts.clear();
    m_leavingAccounts.clear();
    m_buddies.clear();
    dropLeftBuddies(true);
    m_outgoingMessages.clear();
    stopSound();
    m_conference.reset();
    linphone_core_stop(m_core);
    linphone_core_remove_callbacks(m_core, m_coreCallbacks.get());
    m_calls.clear();
    linphone_core_set_user_data(m_core, nullptr);
    linphone_core_unref(m_core);
    m_core = nullptr;
    dropDisplayTargets();
    m_coreCallbacks.reset();
    m_messageCallbacks.reset();
    m_udpPort = m_tcpPort = m_tlsPort = -1;
    m_defaultCapture.clear();
    m_defaultPlayback.clear();
    m_defaultRing.clear();
}

bool LinphoneEngine::isRunning() const
{
    assertEngineThread();
    return m_core && linphone_core_get_global_state(m_core) == LinphoneGlobalOn;
}

void LinphoneEngine::iterate()
{
    assertEngineThread();
    if (!m_core)
        return;
    linphone_core_iterate(m_core);
    if (!m_leavingBuddies.empty())
        dropLeftBuddies(false);
    onSoundEnded();
}

std::vector<SignallingSocket> FindSignallingSockets(const std::set<int> &ownPorts, const std::set<int> &serverPorts)
{
    std::vector<SignallingSocket> found;
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return found;
    const int folderDescriptor = dirfd(folder);
    while (const dirent *entry = readdir(folder)) {
        bool number = false;
        const int descriptor = QByteArray(entry->d_name).toInt(&number);
        // Only sockets have a socket type (anything else fails with ENOTSOCK).
        int type = 0;
        socklen_t length = sizeof(type);
        if (!number || descriptor == folderDescriptor
            || getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
            continue;
        const bool stream = type == SOCK_STREAM;
        // Ours by its own port (the transports, and connections accepted on them), or a
        // connection to an account's server (made from any port). Media sockets have ports of
        // their own and are read on the media threads.
        if (ownPorts.count(SocketPort(descriptor, false))
            || (stream && serverPorts.count(SocketPort(descriptor, true))))
            found.push_back({descriptor, stream});
    }
    closedir(folder);
    return found;
}

std::vector<SignallingSocket> LinphoneEngine::signallingSockets() const
{
    assertEngineThread();
    if (!m_core)
        return {};
    std::set<int> own;
    for (const int port : {m_udpPort, m_tcpPort, m_tlsPort}) {
        if (port > 0)
            own.insert(port);
    }
    // Accounts still leaving are in the engine's list too: their un-REGISTER may be answered.
    std::set<int> servers;
    for (const bctbx_list_t *item = linphone_core_get_account_list(m_core); item; item = item->next) {
        const LinphoneAccountParams *params = linphone_account_get_params(static_cast<LinphoneAccount *>(item->data));
        if (!params)
            continue;
        servers.insert(ServerPort(linphone_account_params_get_server_address(params)));
        for (const bctbx_list_t *route = linphone_account_params_get_routes_addresses(params); route;
             route = route->next)
            servers.insert(ServerPort(static_cast<const LinphoneAddress *>(route->data)));
    }
    servers.erase(-1);
    return FindSignallingSockets(own, servers);
}

int LinphoneEngine::transportPort(Transport transport) const
{
    assertEngineThread();
    switch (transport) {
    case Transport::Udp: return m_udpPort;
    case Transport::Tcp: return m_tcpPort;
    case Transport::Tls: return m_tlsPort;
    }
    return -1;
}

QString LinphoneEngine::publishedHost() const
{
    assertEngineThread();
    if (!m_core)
        return {};
    // The primary contact carries the local address liblinphone publishes in its Contact.
    const LinphonePtr<LinphoneAddress> contact(linphone_core_create_primary_contact_parsed(m_core));
    if (!contact)
        return {};
    const char *host = linphone_address_get_domain(contact.get());
    return host ? QString::fromUtf8(host) : QString();
}

#include "sip/linphone_engine.h"

#include "sip/engine_text.h"

#include <bctoolbox/logging.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

QString ContentType(const LinphoneContent *content)
{
    if (!content)
        return {};
    const QString type = Text(linphone_content_get_type(content));
    const QString subtype = Text(linphone_content_get_subtype(content));
    return subtype.isEmpty() ? type : type + u'/' + subtype;
}

// A loose route to the peer's host and port, in its transport; none when the peer names no port.
LinphonePtr<LinphoneAddress> PortRoute(const LinphoneAddress *peer)
{
    const int port = linphone_address_get_port(peer);
    const char *host = linphone_address_get_domain(peer);
    if (port <= 0 || !host)
        return nullptr;
    LinphonePtr<LinphoneAddress> hop(linphone_factory_create_address(linphone_factory_get(), "sip:route.invalid"));
    if (!hop)
        return nullptr;
    linphone_address_set_domain(hop.get(), host);
    linphone_address_set_port(hop.get(), port);
    linphone_address_set_secure(hop.get(), linphone_address_get_secure(peer));
    if (linphone_address_get_transport(peer) != LinphoneTransportUdp)
        linphone_address_set_transport(hop.get(), linphone_address_get_transport(peer));
    linphone_address_set_uri_param(hop.get(), "lr", nullptr);
    return hop;
}

QByteArray ContentBody(const LinphoneContent *content)
{
    if (!content)
        return {};
    const uint8_t *buffer = linphone_content_get_buffer(content);
    const size_t size = linphone_content_get_size(content);
    return buffer && size > 0 ? QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size)) : QByteArray();
}

// liblinphone ends a call to a host name that does not resolve as it ends any other call
// whose request could not leave ("IO error", 503); only belle-sip's log names the failed name.
// The names it failed on in the last seconds, for all engines of the process. The log handler
// may run on any thread.
class ResolutionFailures
{
public:
    static ResolutionFailures &instance()
    {
        static ResolutionFailures failures;
        return failures;
    }

    // Listens to the log from now on; once per process (bctoolbox keeps its handlers for good).
    void watch()
    {
        std::call_once(m_installed, [] {
            bctbx_add_log_handler(
                bctbx_create_log_handler(&ResolutionFailures::logged, &ResolutionFailures::keep, nullptr));
        });
    }

    bool recent(const QByteArray &host)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        dropExpired();
        return std::any_of(m_hosts.begin(), m_hosts.end(),
                           [&host](const Entry &entry) { return entry.host.compare(host, Qt::CaseInsensitive) == 0; });
    }

private:
    struct Entry
    {
        QByteArray host;
        QDeadlineTimer expiry;
    };
    // The failure and the call's end come in the same iteration; a few seconds cover a slow one.
    static constexpr int kKeepMilliseconds = 5000;
    static constexpr size_t kMaxHosts = 32;
    static constexpr char kFormat[] = "%s: DNS resolution failed for %s";
    static constexpr char kMarker[] = "DNS resolution failed for ";

    static void logged(void * /*info*/, const char *domain, BctbxLogLevel /*level*/, const char *format, va_list args)
    {
        if (!format || std::strcmp(format, kFormat) != 0 || !domain || std::strcmp(domain, "belle-sip") != 0)
            return;
        char line[512];
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(line, sizeof line, format, copy);
        va_end(copy);
        const char *host = std::strstr(line, kMarker);
        if (host)
            instance().add(QByteArray(host + std::strlen(kMarker)));
    }

    // Handlers are freed by bctoolbox at exit only; this one owns nothing.
    static void keep(bctbx_log_handler_t * /*handler*/) { }

    void add(const QByteArray &host)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        dropExpired();
        if (m_hosts.size() >= kMaxHosts)
            m_hosts.pop_front();
        m_hosts.push_back({host, QDeadlineTimer(kKeepMilliseconds)});
    }

    void dropExpired()
    {
        while (!m_hosts.empty() && m_hosts.front().expiry.hasExpired())
            m_hosts.pop_front();
    }

    std::once_flag m_installed;
    std::mutex m_mutex;
    std::deque<Entry> m_hosts;
};

QByteArray HostOf(const QString &uri)
{
    const LinphonePtr<LinphoneAddress> address(
        linphone_factory_create_address(linphone_factory_get(), uri.toUtf8().constData()));
    const char *host = address ? linphone_address_get_domain(address.get()) : nullptr;
    return host ? QByteArray(host) : QByteArray();
}

} // namespace

void WatchResolutionFailures()
{
    ResolutionFailures::instance().watch();
}

// The request could not leave for a name that did not resolve: the destination's own host, or
// the account's server or proxies that the request goes through.
bool LinphoneEngine::nameUnresolved(LinphoneCall *call) const
{
    if (linphone_call_get_dir(call) != LinphoneCallOutgoing || linphone_call_get_reason(call) != LinphoneReasonIOError)
        return false;
    std::vector<QByteArray> hosts;
    if (const LinphoneAddress *remote = linphone_call_get_remote_address(call))
        if (const char *host = linphone_address_get_domain(remote))
            hosts.emplace_back(host);
    if (const AccountIds::Entry *account = m_accounts.find(accountIdOf(call))) {
        hosts.push_back(HostOf(account->data.config.registrar));
        for (const QString &proxy : account->data.config.proxies)
            hosts.push_back(HostOf(proxy));
    }
    ResolutionFailures &failures = ResolutionFailures::instance();
    return std::any_of(hosts.begin(), hosts.end(),
                       [&failures](const QByteArray &host) { return !host.isEmpty() && failures.recent(host); });
}

TransferProgress TranslateTransferState(LinphoneCallState state, int protocolCode, const QString &phrase)
{
    switch (state) {
    case LinphoneCallStateOutgoingProgress: return {100, u"Trying"_s};
    case LinphoneCallStateOutgoingRinging: return {180, u"Ringing"_s};
    case LinphoneCallStateOutgoingEarlyMedia: return {183, u"Session Progress"_s};
    case LinphoneCallStateConnected:
    case LinphoneCallStateStreamsRunning: return {200, u"OK"_s};
    case LinphoneCallStateError:
    case LinphoneCallStateEnd:
        // The engine reports the NOTIFY's failure as a state; the response is known only when
        // the REFER itself was refused.
        if (protocolCode >= 300)
            return {protocolCode, phrase.isEmpty() ? EngineStatusText(protocolCode) : phrase};
        return {500, u"Server Internal Error"_s};
    default: return {};
    }
}

QString ActivityName(LinphonePresenceActivityType type)
{
    switch (type) {
    case LinphonePresenceActivityAppointment: return u"appointment"_s;
    case LinphonePresenceActivityAway: return u"away"_s;
    case LinphonePresenceActivityBreakfast: return u"breakfast"_s;
    case LinphonePresenceActivityBusy: return u"busy"_s;
    case LinphonePresenceActivityDinner: return u"dinner"_s;
    case LinphonePresenceActivityHoliday: return u"holiday"_s;
    case LinphonePresenceActivityInTransit: return u"in-transit"_s;
    case LinphonePresenceActivityLookingForWork: return u"looking-for-work"_s;
    case LinphonePresenceActivityLunch: return u"lunch"_s;
    case LinphonePresenceActivityMeal: return u"meal"_s;
    case LinphonePresenceActivityMeeting: return u"meeting"_s;
    case LinphonePresenceActivityOnThePhone: return u"on-the-phone"_s;
    case LinphonePresenceActivityOther: return u"other"_s;
    case LinphonePresenceActivityPerformance: return u"performance"_s;
    case LinphonePresenceActivityPermanentAbsence: return u"permanent-absence"_s;
    case LinphonePresenceActivityPlaying: return u"playing"_s;
    case LinphonePresenceActivityPresentation: return u"presentation"_s;
    case LinphonePresenceActivityShopping: return u"shopping"_s;
    case LinphonePresenceActivitySleeping: return u"sleeping"_s;
    case LinphonePresenceActivitySpectator: return u"spectator"_s;
    case LinphonePresenceActivitySteering: return u"steering"_s;
    case LinphonePresenceActivityTravel: return u"travel"_s;
    case LinphonePresenceActivityTV: return u"tv"_s;
    case LinphonePresenceActivityUnknown: return u"unknown"_s;
    case LinphonePresenceActivityVacation: return u"vacation"_s;
    case LinphonePresenceActivityWorking: return u"working"_s;
    case LinphonePresenceActivityWorship: return u"worship"_s;
    }
    return {};
}

namespace {
// Presence watches: one per contact that has presence on, as the contact list allows.
constexpr int MaxBuddies = 1000;
} // namespace

void LinphoneEngine::installEventCallbacks()
{
    LinphoneCoreCbs *callbacks = m_coreCallbacks.get();
    linphone_core_cbs_set_dtmf_received(callbacks, &LinphoneEngine::dtmfReceived);
    linphone_core_cbs_set_info_received(callbacks, &LinphoneEngine::infoReceived);
    linphone_core_cbs_set_transfer_state_changed(callbacks, &LinphoneEngine::transferStateChanged);
    linphone_core_cbs_set_message_received(callbacks, &LinphoneEngine::messageReceived);
    linphone_core_cbs_set_notify_received(callbacks, &LinphoneEngine::notifyReceived);
    linphone_core_cbs_set_notify_presence_received(callbacks, &LinphoneEngine::presenceReceived);
    m_messageCallbacks.reset(linphone_factory_create_chat_message_cbs(linphone_factory_get()));
    linphone_chat_message_cbs_set_user_data(m_messageCallbacks.get(), this);
    linphone_chat_message_cbs_set_msg_state_changed(m_messageCallbacks.get(), &LinphoneEngine::messageStateChanged);
}

// Media changes are read from the call states: liblinphone has no callback of its own for them.
void LinphoneEngine::reportMediaChange(CallRecord &record, const CallSnapshot &callSnapshot)
{
    const MediaStatus media
        = callSnapshot.state == CallState::Disconnected ? MediaStatus::None : callSnapshot.mediaStatus;
    if (media == record.media)
        return;
    record.media = media;
    if (m_callbacks.onCallMediaState) {
        CallSnapshot changed = callSnapshot;
        changed.mediaStatus = media;
        m_callbacks.onCallMediaState(changed);
    }
}

// liblinphone accepts every REFER and places the new call itself; the call it placed names the
// call that was transferred.
void LinphoneEngine::reportTransferRequest(int newCallId, LinphoneCall *call)
{
    const int transferredId = m_calls.idOf(linphone_call_get_transferer_call(call));
    if (transferredId < 0 || !m_callbacks.onTransferRequest)
        return;
    const char *referTo = linphone_call_get_refer_to(m_calls.find(transferredId)->handle.get());
    const QString target = referTo ? Text(referTo) : AddressText(linphone_call_get_remote_address(call));
    m_callbacks.onTransferRequest(transferredId, newCallId, target);
}

void LinphoneEngine::reportReplacement(int newCallId, LinphoneCall *call)
{
    const int replacedId = m_calls.idOf(linphone_call_get_replaced_call(call));
    if (replacedId >= 0 && m_callbacks.onCallReplaced)
        m_callbacks.onCallReplaced(replacedId, newCallId);
}

void LinphoneEngine::dtmfReceived(LinphoneCore *core, LinphoneCall *call, int digit)
{
    LinphoneEngine *engine = owner(core);
    if (!engine || !engine->m_callbacks.onDtmfDigit)
        return;
    const int callId = engine->m_calls.idOf(call);
    if (callId >= 0 && digit > 0 && digit < 128)
        engine->m_callbacks.onDtmfDigit(callId, char(digit));
}

void LinphoneEngine::infoReceived(LinphoneCore *core, LinphoneCall *call, const LinphoneInfoMessage *message)
{
    LinphoneEngine *engine = owner(core);
    if (!engine || !engine->m_callbacks.onCallInfo)
        return;
    const int callId = engine->m_calls.idOf(call);
    if (callId < 0)
        return;
    const LinphoneContent *content = linphone_info_message_get_content(message);
    engine->m_callbacks.onCallInfo(callId, ContentType(content), ContentBody(content));
}

// `call` is the call this phone transferred; the state is that of the call the peer placed to
// the target, as its NOTIFYs tell.
void LinphoneEngine::transferStateChanged(LinphoneCore *core, LinphoneCall *call, LinphoneCallState state)
{
    LinphoneEngine *engine = owner(core);
    if (!engine || !engine->m_callbacks.onTransferStatus)
        return;
    const int callId = engine->m_calls.idOf(call);
    if (callId < 0)
        return;
    const LinphoneErrorInfo *error = linphone_call_get_error_info(call);
    const TransferProgress progress
        = TranslateTransferState(state, error ? linphone_error_info_get_protocol_code(error) : 0,
                                 Text(error ? linphone_error_info_get_phrase(error) : nullptr));
    if (progress.code == 0)
        return;
    engine->m_callbacks.onTransferStatus(callId, progress.code, progress.text, progress.code >= 200);
}

int SentByPort(const QString &host, const QString &via)
{
    // "SIP/2.0/UDP 192.0.2.1:5070;branch=...", the first of a list.
    const QString top = via.section(u',', 0, 0).section(u';', 0, 0).trimmed();
    const QString sentBy = top.section(u' ', -1, -1, QString::SectionSkipEmpty);
    QString sentHost;
    QString port;
    if (sentBy.startsWith(u'[')) {
        const qsizetype close = sentBy.indexOf(u']');
        if (close < 0)
            return 0;
        sentHost = sentBy.mid(1, close - 1);
        if (sentBy.mid(close + 1).startsWith(u':'))
            port = sentBy.mid(close + 2);
    } else {
        const qsizetype colon = sentBy.indexOf(u':');
        sentHost = sentBy.left(colon);
        if (colon >= 0)
            port = sentBy.mid(colon + 1);
    }
    QString bareHost = host;
    if (bareHost.startsWith(u'[') && bareHost.endsWith(u']'))
        bareHost = bareHost.mid(1, bareHost.size() - 2);
    bool ok = false;
    const int number = port.toInt(&ok);
    if (!ok || number <= 0 || number > 65535 || sentHost.isEmpty()
        || sentHost.compare(bareHost, Qt::CaseInsensitive) != 0)
        return 0;
    return number;
}

void LinphoneEngine::messageReceived(LinphoneCore *core, LinphoneChatRoom * /*room*/, LinphoneChatMessage *message)
{
    LinphoneEngine *engine = owner(core);
    if (!engine || !engine->m_callbacks.onPager)
        return;
    // The account the message came to: the one whose identity is the message's local address.
    int accountId = -1;
    const LinphoneAddress *local = linphone_chat_message_get_local_address(message);
    for (const auto &[id, entry] : engine->m_accounts) {
        const LinphoneAccountParams *params = linphone_account_get_params(entry.handle.get());
        const LinphoneAddress *identity = params ? linphone_account_params_get_identity_address(params) : nullptr;
        if (local && identity && linphone_address_weak_equal(local, identity)) {
            accountId = id;
            break;
        }
    }
    if (accountId < 0)
        accountId = engine->m_accounts.idOf(linphone_core_get_default_account(core));
    // liblinphone keeps only user and host of the sender: a peer on an address of its own
    // (no proxy in between, so its Via names the From's host) gets its port back from the Via,
    // so that an answer reaches it.
    const LinphoneAddress *from = linphone_chat_message_get_from_address(message);
    LinphonePtr<LinphoneAddress> sender(from ? linphone_address_clone(from) : nullptr);
    if (sender && linphone_address_get_port(sender.get()) <= 0) {
        const int port = SentByPort(Text(linphone_address_get_domain(sender.get())),
                                    Text(linphone_chat_message_get_custom_header(message, "Via")));
        if (port > 0)
            linphone_address_set_port(sender.get(), port);
    }
    engine->m_callbacks.onPager(accountId, AddressText(sender.get()),
                                Text(linphone_chat_message_get_content_type(message)),
                                Text(linphone_chat_message_get_utf8_text(message)));
}

void LinphoneEngine::notifyReceived(LinphoneCore *core, LinphoneEvent *event, const char *name,
                                    const LinphoneContent *body)
{
    LinphoneEngine *engine = owner(core);
    if (!engine || !engine->m_callbacks.onMwi || qstrcmp(name, "message-summary") != 0)
        return;
    for (const auto &[id, entry] : engine->m_accounts) {
        if (entry.data.messageWaiting.get() == event) {
            engine->m_callbacks.onMwi(id, ContentType(body), ContentBody(body));
            return;
        }
    }
}

void LinphoneEngine::presenceReceived(LinphoneCore *core, LinphoneFriend *buddy)
{
    LinphoneEngine *engine = owner(core);
    if (!engine || !engine->m_callbacks.onBuddyState)
        return;
    const int buddyId = engine->m_buddies.idOf(buddy);
    if (buddyId >= 0)
        engine->m_callbacks.onBuddyState(buddyId);
}

void LinphoneEngine::messageStateChanged(LinphoneChatMessage *message, LinphoneChatMessageState state)
{
    LinphoneChatMessageCbs *callbacks = linphone_chat_message_get_current_callbacks(message);
    auto *engine
        = static_cast<LinphoneEngine *>(callbacks ? linphone_chat_message_cbs_get_user_data(callbacks) : nullptr);
    if (engine)
        engine->onMessageState(message, state);
}

void LinphoneEngine::onMessageState(LinphoneChatMessage *message, LinphoneChatMessageState state)
{
    assertEngineThread();
    const bool failed = state == LinphoneChatMessageStateNotDelivered;
    const bool done = failed || state == LinphoneChatMessageStateDelivered
        || state == LinphoneChatMessageStateDeliveredToUser || state == LinphoneChatMessageStateDisplayed;
    if (!done)
        return;
    const auto found = std::find_if(m_outgoingMessages.begin(), m_outgoingMessages.end(),
                                    [message](const auto &item) { return item.message.get() == message; });
    if (found == m_outgoingMessages.end())
        return;
    // Kept alive until the report is made: the engine may drop its own reference on return.
    const OutgoingMessage held = std::move(*found);
    m_outgoingMessages.erase(found);
    if (!failed || !m_callbacks.onPagerStatus)
        return;
    // liblinphone 5.1 lets go of the request before it reports the failure, so that the
    // response is lost (and reading the empty error information leaks it): the failure is
    // reported without a code or phrase rather than with made-up ones.
    m_callbacks.onPagerStatus(held.to, 0, QString());
}

void LinphoneEngine::subscribeMessageWaiting(int accountId)
{
    AccountIds::Entry *entry = m_accounts.find(accountId);
    if (!entry || !entry->data.config.messageWaiting || entry->data.config.registrar.isEmpty())
        return;
    const LinphoneAccountParams *params = linphone_account_get_params(entry->handle.get());
    const LinphoneAddress *identity = params ? linphone_account_params_get_identity_address(params) : nullptr;
    LinphoneProxyConfig *proxy = linphone_core_get_proxy_config_by_idkey(m_core, accountKey(accountId).constData());
    if (!identity || !proxy)
        return;
    LinphonePtr<LinphoneEvent> event(
        linphone_core_create_subscribe_2(m_core, identity, proxy, "message-summary", 3600));
    if (!event)
        return;
    linphone_event_add_custom_header(event.get(), "Accept", "application/simple-message-summary");
    if (linphone_event_send_subscribe(event.get(), nullptr) == 0)
        entry->data.messageWaiting = std::move(event);
}

int LinphoneEngine::sendMessage(int accountId, const QByteArray &uri, const QString &text)
{
    assertEngineThread();
    if (!m_core)
        return EngineStatus::NotRunning;
    const AccountIds::Entry *account = m_accounts.find(accountId);
    if (!account)
        return EngineStatus::AccountNotFound;
    const LinphonePtr<LinphoneAddress> peer(
        linphone_factory_create_address(linphone_factory_get(), uri.trimmed().constData()));
    if (!peer || !linphone_address_get_domain(peer.get()))
        return EngineStatus::InvalidUri;
    const LinphoneAccountParams *params = linphone_account_get_params(account->handle.get());
    const LinphoneAddress *identity = params ? linphone_account_params_get_identity_address(params) : nullptr;
    // A basic room: plain text/plain MESSAGE requests, nothing stored, no delivery notices.
    const LinphonePtr<LinphoneChatRoomParams> roomParams(linphone_core_create_default_chat_room_params(m_core));
    linphone_chat_room_params_set_backend(roomParams.get(), LinphoneChatRoomBackendBasic);
    linphone_chat_room_params_enable_encryption(roomParams.get(), FALSE);
    linphone_chat_room_params_enable_group(roomParams.get(), FALSE);
    bctbx_list_t *participants = bctbx_list_append(nullptr, peer.get());
    const LinphonePtr<LinphoneChatRoom> room(
        linphone_core_create_chat_room_6(m_core, roomParams.get(), identity, participants));
    bctbx_list_free(participants);
    if (!room)
        return EngineStatus::InvalidOperation;
    LinphonePtr<LinphoneChatMessage> message(
        linphone_chat_room_create_message_from_utf8(room.get(), text.toUtf8().constData()));
    if (!message)
        return EngineStatus::InvalidOperation;
    linphone_chat_message_add_callbacks(message.get(), m_messageCallbacks.get());
    LinphoneChatMessage *sending = message.get();
    m_outgoingMessages.push_back({std::move(message), QString::fromUtf8(uri.trimmed())});
    // A chat room keeps only user and host of its peer, so that a MESSAGE would go to the
    // default port. For a peer on another port the account routes the request there while it
    // leaves; only an account that does not register, which takes new parameters without a
    // new registration, and that has no outbound proxy, which would take the request instead.
    LinphonePtr<LinphoneAccountParams> kept;
    const LinphonePtr<LinphoneAddress> hop = PortRoute(peer.get());
    if (hop && params && account->data.config.registrar.isEmpty()
        && !linphone_account_params_get_routes_addresses(params)) {
        kept.reset(linphone_account_params_clone(params));
        const LinphonePtr<LinphoneAccountParams> routed(linphone_account_params_clone(params));
        bctbx_list_t *route = bctbx_list_append(nullptr, hop.get());
        linphone_account_params_set_routes_addresses(routed.get(), route);
        bctbx_list_free(route);
        linphone_account_set_params(account->handle.get(), routed.get());
    }
    linphone_chat_message_send(sending);
    if (kept)
        linphone_account_set_params(account->handle.get(), kept.get());
    return EngineStatus::Success;
}

int LinphoneEngine::addBuddy(const QByteArray &uri)
{
    assertEngineThread();
    if (!m_core)
        return -1;
    const int buddyId = m_buddies.freeId(MaxBuddies);
    const LinphonePtr<LinphoneAddress> address(
        linphone_factory_create_address(linphone_factory_get(), uri.trimmed().constData()));
    if (buddyId < 0 || !address || !linphone_address_get_domain(address.get()))
        return -1;
    LinphonePtr<LinphoneFriend> buddy(linphone_core_create_friend_with_address(m_core, uri.trimmed().constData()));
    if (!buddy)
        return -1;
    linphone_friend_enable_subscribes(buddy.get(), TRUE);
    linphone_friend_set_inc_subscribe_policy(buddy.get(), LinphoneSPAccept);
    if (linphone_friend_list_add_friend(linphone_core_get_default_friend_list(m_core), buddy.get())
        != LinphoneFriendListOK)
        return -1;
    m_buddies.insert(buddyId, std::move(buddy), {});
    return buddyId;
}

void LinphoneEngine::removeBuddy(int buddyId)
{
    assertEngineThread();
    BuddyIds::Entry *entry = m_buddies.find(buddyId);
    if (!m_core || !entry)
        return;
    // Removing the friend alone sends no unSUBSCRIBE (and the core would subscribe it again at
    // its stop): subscriptions go off first, and the friend leaves the list a second later.
    LinphoneFriend *buddy = entry->handle.get();
    linphone_friend_edit(buddy);
    linphone_friend_enable_subscribes(buddy, FALSE);
    linphone_friend_done(buddy);
    m_leavingBuddies.push_back({std::move(entry->handle), std::chrono::steady_clock::now() + std::chrono::seconds(1)});
    m_buddies.remove(buddyId);
}

void LinphoneEngine::dropLeftBuddies(bool all)
{
    const auto now = std::chrono::steady_clock::now();
    LinphoneFriendList *list = m_core ? linphone_core_get_default_friend_list(m_core) : nullptr;
    std::erase_if(m_leavingBuddies, [&](const LeavingBuddy &leaving) {
        if (!all && leaving.until > now)
            return false;
        if (list)
            linphone_friend_list_remove_friend(list, leaving.handle.get());
        return true;
    });
}

namespace {

LinphonePresenceActivityType ActivityType(const QString &name)
{
    if (name == u"away"_s)
        return LinphonePresenceActivityAway;
    if (name == u"busy"_s)
        return LinphonePresenceActivityBusy;
    if (name == u"on-the-phone"_s)
        return LinphonePresenceActivityOnThePhone;
    return LinphonePresenceActivityUnknown;
}

} // namespace

int LinphoneEngine::publishPresence(const QString &activity, const QString &note)
{
    assertEngineThread();
    if (!m_core)
        return EngineStatus::NotRunning;
    // The basic status goes first: a note added to a model without one is lost.
    LinphonePtr<LinphonePresenceModel> model(linphone_presence_model_new());
    linphone_presence_model_set_basic_status(model.get(), LinphonePresenceBasicStatusOpen);
    LinphonePtr<LinphonePresenceActivity> rpid(linphone_presence_activity_new(ActivityType(activity), nullptr));
    linphone_presence_model_add_activity(model.get(), rpid.get());
    if (!note.isEmpty())
        linphone_presence_model_add_note(model.get(), note.toUtf8().constData(), nullptr);
    linphone_core_set_presence_model(m_core, model.get());
    return EngineStatus::Success;
}

BuddyPresence LinphoneEngine::buddyPresence(int buddyId) const
{
    assertEngineThread();
    const BuddyIds::Entry *entry = m_buddies.find(buddyId);
    const LinphonePresenceModel *model = entry ? linphone_friend_get_presence_model(entry->handle.get()) : nullptr;
    if (!model)
        return {};
    BuddyPresence presence;
    presence.known = true;
    presence.online = linphone_presence_model_get_basic_status(model) == LinphonePresenceBasicStatusOpen;
    if (const LinphonePresenceActivity *activity = linphone_presence_model_get_activity(model))
        presence.activity = ActivityName(linphone_presence_activity_get_type(activity));
    if (const LinphonePresenceNote *note = linphone_presence_model_get_note(model, nullptr))
        presence.note = Text(linphone_presence_note_get_content(note));
    return presence;
}

#include "sip/linphone_engine.h"

#include "sip/engine_text.h"

#include <QByteArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A server address that is never dialled: liblinphone refuses an account without one, and a
// server host equal to a dialled host would become a forced route for those calls.
constexpr char NoServer[] = "sip:local.invalid";

constexpr int MaxAccounts = 50;

// The user part of an identity that has none ('<sip:192.0.2.10>'); see accountParams().
constexpr char StandInUser[] = "local";

LinphonePtr<LinphoneAddress> ParseAddress(const QString &text)
{
    return LinphonePtr<LinphoneAddress>(
        linphone_factory_create_address(linphone_factory_get(), text.trimmed().toUtf8().constData()));
}

LinphoneTransportType EngineTransport(Transport transport)
{
    switch (transport) {
    case Transport::Udp: return LinphoneTransportUdp;
    case Transport::Tcp: return LinphoneTransportTcp;
    case Transport::Tls: return LinphoneTransportTls;
    }
    return LinphoneTransportUdp;
}

bool SameCredentials(const LinphoneAuthInfo *one, const LinphoneAuthInfo *other)
{
    return Text(linphone_auth_info_get_username(one)) == Text(linphone_auth_info_get_username(other))
        && Text(linphone_auth_info_get_userid(one)) == Text(linphone_auth_info_get_userid(other));
}

} // namespace

AccountInfo TranslateRegistrationState(const AccountInfo &previous, bool registers, LinphoneRegistrationState state,
                                       int protocolCode, const QString &phrase, LinphoneReason reason)
{
    AccountInfo info;
    info.valid = true;
    info.hasRegistration = registers;
    if (!registers)
        return info;
    switch (state) {
    case LinphoneRegistrationNone: info.statusText = u"In Progress"_s; break;
    case LinphoneRegistrationProgress:
        // A refresh or a retry keeps showing the last result until its own answer arrives.
        if (previous.valid && previous.statusCode != 0)
            return previous;
        info.statusText = u"In Progress"_s;
        break;
    case LinphoneRegistrationOk:
        info.statusCode = 200;
        info.statusText = u"OK"_s;
        break;
    case LinphoneRegistrationCleared: info.statusText = u"Idle"_s; break;
    case LinphoneRegistrationFailed: {
        const ReasonStatus fallback = StatusOfReason(reason);
        // A failure without response or reason: nothing answered in time.
        info.statusCode = protocolCode >= 100 ? protocolCode : (fallback.code != 0 ? fallback.code : 408);
        info.statusText = !phrase.isEmpty() ? phrase : (fallback.code != 0 ? fallback.text : u"Request Timeout"_s);
        break;
    }
    }
    return info;
}

QByteArray LinphoneEngine::accountKey(int accountId)
{
    return AccountKeyPrefix + QByteArray::number(accountId);
}

int LinphoneEngine::addAccount(const EngineAccountConfig &config, bool makeDefault, int *status)
{
    assertEngineThread();
    int ignored = 0;
    int &result = status ? *status : ignored;
    if (!m_core) {
        result = EngineStatus::NotRunning;
        return -1;
    }
    const int accountId = m_accounts.freeId(MaxAccounts);
    if (accountId < 0) {
        result = EngineStatus::TooMany;
        return -1;
    }
    const LinphonePtr<LinphoneAccountParams> params = accountParams(config, accountId, &result);
    if (!params)
        return -1;
    LinphonePtr<LinphoneAccount> account(linphone_core_create_account(m_core, params.get()));
    // Credentials first: the first REGISTER leaves at the next iteration and may be challenged.
    LinphonePtr<LinphoneAuthInfo> authInfo
        = addCredentials(config, linphone_account_params_get_identity_address(params.get()));
    if (!account || linphone_core_add_account(m_core, account.get()) != 0) {
        if (authInfo)
            linphone_core_remove_auth_info(m_core, authInfo.get());
        result = EngineStatus::InvalidArgument;
        return -1;
    }
    if (makeDefault)
        linphone_core_set_default_account(m_core, account.get());
    AccountRecord record{config, std::move(authInfo), {}, {}};
    record.info = TranslateRegistrationState({}, !config.registrar.isEmpty(), LinphoneRegistrationNone, 0, {},
                                             LinphoneReasonNone);
    m_accounts.insert(accountId, std::move(account), std::move(record));
    applyAccountWideSettings();
    result = EngineStatus::Success;
    return accountId;
}

LinphonePtr<LinphoneAccountParams> LinphoneEngine::accountParams(const EngineAccountConfig &config, int accountId,
                                                                 int *status) const
{
    LinphonePtr<LinphoneAccountParams> params(linphone_core_create_account_params(m_core));
    const LinphonePtr<LinphoneAddress> identity = ParseAddress(config.identity);
    // liblinphone refuses an identity without a user ("Invalid sip identity"), which the local
    // account has when its user name is empty: it calls from a stand-in user instead.
    if (identity && Text(linphone_address_get_username(identity.get())).isEmpty())
        linphone_address_set_username(identity.get(), StandInUser);
    const bool registers = !config.registrar.isEmpty();
    const QString server = registers ? config.registrar : QString::fromLatin1(NoServer);
    if (!identity || linphone_account_params_set_identity_address(params.get(), identity.get()) != 0
        || linphone_account_params_set_server_addr(params.get(), server.trimmed().toUtf8().constData()) != 0) {
        *status = EngineStatus::InvalidUri;
        return nullptr;
    }
    // liblinphone's set_transport rewrites the route list to its first route: before the routes.
    if (config.transport)
        linphone_account_params_set_transport(params.get(), EngineTransport(*config.transport));
    bctbx_list_t *routes = nullptr;
    std::vector<LinphonePtr<LinphoneAddress>> proxies;
    for (const QString &proxy : config.proxies) {
        proxies.push_back(ParseAddress(proxy));
        if (!proxies.back()) {
            bctbx_list_free(routes);
            *status = EngineStatus::InvalidUri;
            return nullptr;
        }
        routes = bctbx_list_append(routes, proxies.back().get());
    }
    linphone_account_params_set_routes_addresses(params.get(), routes);
    bctbx_list_free(routes);

    linphone_account_params_set_register_enabled(params.get(), registers ? TRUE : FALSE);
    linphone_account_params_set_expires(params.get(), config.registerExpires);
    linphone_account_params_set_publish_enabled(params.get(), config.publish ? TRUE : FALSE);
    if (config.ice) {
        // The account's policy starts from the engine's, so that ICE finds the STUN server.
        const LinphoneNatPolicy *enginePolicy = linphone_core_get_nat_policy(m_core);
        LinphonePtr<LinphoneNatPolicy> policy(enginePolicy ? linphone_nat_policy_clone(enginePolicy)
                                                           : linphone_core_create_nat_policy(m_core));
        linphone_nat_policy_enable_ice(policy.get(), TRUE);
        linphone_account_params_set_nat_policy(params.get(), policy.get());
    }
    // Calls find their account again through this key.
    linphone_account_params_set_idkey(params.get(), accountKey(accountId).constData());
    return params;
}

// Realm and domain left empty: the credentials answer a challenge of any realm.
LinphonePtr<LinphoneAuthInfo> LinphoneEngine::addCredentials(const EngineAccountConfig &config,
                                                             const LinphoneAddress *identity)
{
    if (config.password.isEmpty() && config.authUser.isEmpty())
        return nullptr;
    QByteArray user = QByteArray(linphone_address_get_username(identity));
    const QByteArray authUser = config.authUser.toUtf8();
    if (user.isEmpty())
        user = authUser;
    const QByteArray password = config.password.toUtf8();
    LinphonePtr<LinphoneAuthInfo> info(linphone_factory_create_auth_info(
        linphone_factory_get(), user.constData(), authUser.isEmpty() ? nullptr : authUser.constData(),
        password.constData(), nullptr, nullptr, nullptr));
    linphone_core_add_auth_info(m_core, info.get());
    return info;
}

// Settings that liblinphone keeps once for the whole engine follow the main account (the one
// not added at lower priority), else the local account.
void LinphoneEngine::applyAccountWideSettings()
{
    const AccountRecord *chosen = nullptr;
    for (const auto &[id, entry] : m_accounts) {
        if (!chosen || (chosen->config.lowerPriority && !entry.data.config.lowerPriority))
            chosen = &entry.data;
    }
    if (!chosen)
        return;
    const EngineAccountConfig &config = chosen->config;
    // The phone's own engine offered session timers by default: Session-Expires 1800, Min-SE 90.
    linphone_core_set_session_expires_enabled(m_core, config.sessionTimersDisabled ? FALSE : TRUE);
    linphone_core_set_session_expires_value(m_core, 1800);
    linphone_core_set_session_expires_min_value(m_core, 90);
    const QByteArray publicAddress = config.publicAddress.trimmed().toUtf8();
    linphone_core_set_nat_address(m_core, publicAddress.isEmpty() ? nullptr : publicAddress.constData());
}

// liblinphone sends the un-REGISTER (Expires: 0); the credentials stay until it is answered.
void LinphoneEngine::removeAccount(int accountId)
{
    assertEngineThread();
    AccountIds::Entry *entry = m_accounts.find(accountId);
    if (!m_core || !entry)
        return;
    if (entry->data.messageWaiting)
        linphone_event_terminate(entry->data.messageWaiting.get());
    LeavingAccount leaving{std::move(entry->handle), std::move(entry->data.authInfo)};
    m_accounts.remove(accountId);
    const LinphoneRegistrationState state = linphone_account_get_state(leaving.account.get());
    linphone_core_remove_account(m_core, leaving.account.get());
    if (state == LinphoneRegistrationOk || state == LinphoneRegistrationProgress)
        m_leavingAccounts.push_back(std::move(leaving));
    else
        dropCredentials(leaving.authInfo.get());
    applyAccountWideSettings();
}

bool LinphoneEngine::accountsLeaving() const
{
    assertEngineThread();
    return !m_leavingAccounts.empty();
}

AccountInfo LinphoneEngine::accountInfo(int accountId) const
{
    assertEngineThread();
    const AccountIds::Entry *entry = m_accounts.find(accountId);
    return entry ? entry->data.info : AccountInfo{};
}

void LinphoneEngine::registrationStateChanged(LinphoneCore *core, LinphoneAccount *account,
                                              LinphoneRegistrationState state, const char * /*message*/)
{
    if (LinphoneEngine *engine = owner(core))
        engine->onRegistrationState(account, state);
}

void LinphoneEngine::onRegistrationState(LinphoneAccount *account, LinphoneRegistrationState state)
{
    assertEngineThread();
    const int accountId = m_accounts.idOf(account);
    if (accountId < 0) {
        finishLeaving(account, state);
        return;
    }
    AccountRecord &record = m_accounts.find(accountId)->data;
    const LinphoneErrorInfo *error = linphone_account_get_error_info(account);
    record.info = TranslateRegistrationState(record.info, !record.config.registrar.isEmpty(), state,
                                             error ? linphone_error_info_get_protocol_code(error) : 0,
                                             Text(error ? linphone_error_info_get_phrase(error) : nullptr),
                                             linphone_account_get_error(account));
    // Like the REGISTER transaction results of the phone's own engine: final answers only.
    const bool finished = state == LinphoneRegistrationOk || state == LinphoneRegistrationFailed
        || state == LinphoneRegistrationCleared;
    // The voicemail box is watched once the server knows the account.
    if (state == LinphoneRegistrationOk && !record.messageWaiting)
        subscribeMessageWaiting(accountId);
    if (finished && !record.config.registrar.isEmpty() && m_callbacks.onRegState2)
        m_callbacks.onRegState2(accountId, record.info.statusCode);
}

void LinphoneEngine::finishLeaving(LinphoneAccount *account, LinphoneRegistrationState state)
{
    if (state == LinphoneRegistrationProgress)
        return;
    const auto leaving = std::find_if(m_leavingAccounts.begin(), m_leavingAccounts.end(),
                                      [account](const LeavingAccount &item) { return item.account.get() == account; });
    if (leaving == m_leavingAccounts.end())
        return;
    dropCredentials(leaving->authInfo.get());
    m_leavingAccounts.erase(leaving);
}

// An account added again with the same user shares these credentials in the engine.
void LinphoneEngine::dropCredentials(const LinphoneAuthInfo *authInfo)
{
    if (!authInfo)
        return;
    const bool shared = std::any_of(m_accounts.begin(), m_accounts.end(), [authInfo](const auto &item) {
        const LinphoneAuthInfo *other = item.second.data.authInfo.get();
        return other && SameCredentials(other, authInfo);
    });
    if (!shared)
        linphone_core_remove_auth_info(m_core, authInfo);
}

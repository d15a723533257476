/*
 * Implements the store's presence interface on top of the SIP engine's buddies. m_buddies maps
 * each buddy id to the shared record it watches. subscribe and unsubscribe add and drop one entry,
 * subscribeAll and unsubscribeAll switch the whole list on and off, and buddyState copies an
 * engine report into its record. The blink timer drives blinkStep, which repaints ringing rows and
 * flips the phase that shownImage reads.
 */
#include "contacts/presence_watcher.h"

#include "app/app_settings.h"
#include "sip/destination.h"
#include "sip/engine.h"
#include "sip/engine_text.h"
#include "sip/presence_status.h"

PresenceWatcher::PresenceWatcher(ContactsStore &store, Engine &engine, const EngineQuery &query,
                                 const AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_engine(engine)
    , m_query(query)
    , m_settings(settings)
{
    m_blink.setInterval(kBlinkMilliseconds);
    connect(&m_blink, &QTimer::timeout, this, &PresenceWatcher::blinkStep);
    // From here on the store asks this object for pictures and subscriptions; the destructor
    // unregisters it so the store keeps no dangling pointer.
    m_store.setPresence(this);
}

PresenceWatcher::~PresenceWatcher()
{
    m_store.setPresence(nullptr);
}

int PresenceWatcher::buddyOf(const Contact *contact) const
{
    // A linear search by record identity, not by number, so two records with the same number can
    // each get a buddy.
    for (const auto &[id, record] : m_buddies) {
        if (record.get() == contact)
            return id;
    }
    return -1;
}

void PresenceWatcher::subscribe(const std::shared_ptr<Contact> &contact)
{
    if (!contact || !contact->presence || buddyOf(contact.get()) >= 0)
        return;
    const QByteArray uri = ToEngineString(PrepareDestination(contact->number, false, m_settings, m_query).uri);
    int status = EngineStatus::Success;
    int buddyId = -1;
    // The checks run in this order and the first failure is reported; addBuddy is called only when
    // the engine runs and the URI fits, and a negative id counts as an invalid URI.
    if (!m_query.isRunning())
        status = EngineStatus::NotRunning;
    else if (uri.size() > kMaxUriBytes)
        status = EngineStatus::UriTooLong;
    else if ((buddyId = m_engine.addBuddy(uri)) < 0)
        status = EngineStatus::InvalidUri;
    if (status != EngineStatus::Success) {
        Q_EMIT subscribeFailed(contact->number, status);
        return;
    }
    m_buddies[buddyId] = contact;
}

void PresenceWatcher::unsubscribe(const std::shared_ptr<Contact> &contact)
{
    const int buddyId = buddyOf(contact.get());
    if (buddyId < 0)
        return;
    // The engine is asked to drop the buddy only while it runs; the map entry goes either way.
    if (m_query.isRunning())
        m_engine.removeBuddy(buddyId);
    m_buddies.erase(buddyId);
}

std::shared_ptr<Contact> PresenceWatcher::attachedRecord(const QString &number)
{
    for (const auto &[id, record] : m_buddies) {
        if (record->number == number)
            return record;
    }
    return nullptr;
}

void PresenceWatcher::subscribeAll()
{
    if (m_active)
        return;
    // Cleared first so that records() holds every record, not only those the filter shows, and all
    // of them get buddies.
    m_store.clearFilter();
    m_active = true;
    const std::vector<std::shared_ptr<Contact>> records = m_store.records();
    for (const std::shared_ptr<Contact> &record : records)
        subscribe(record);
    m_store.shownStateChanged();
}

void PresenceWatcher::unsubscribeAll()
{
    if (m_query.isRunning()) {
        for (const auto &[id, record] : m_buddies)
            m_engine.removeBuddy(id);
    }
    m_buddies.clear();
    m_active = false;
    m_blink.stop();
    m_blinkPhase = false;
    m_shownPhase = false;
    m_store.shownStateChanged();
}

void PresenceWatcher::buddyState(int buddyId)
{
    const auto found = m_buddies.find(buddyId);
    if (found == m_buddies.end())
        return;
    const std::shared_ptr<Contact> record = found->second;
    const BuddyShown shown = ShownForBuddy(m_engine.buddyPresence(buddyId));
    // The fields change even when the filter hides the record, so the new state shows once the
    // record is listed again.
    record->image = shown.image;
    record->ringing = shown.ringing;
    record->info = shown.info;
    // A record the filter hides changes nothing on screen.
    if (m_store.rowOf(record.get()) < 0)
        return;
    m_store.contactChanged(record.get());
    // One step right away shows the change without waiting a tick; start restarts a timer that is
    // already running.
    if (record->ringing) {
        blinkStep();
        m_blink.start();
    }
}

void PresenceWatcher::blinkStep()
{
    bool anyRinging = false;
    // Rows are drawn for the current phase and then the phase flips: with the phase false, ringing
    // rows show their own picture, and on the next tick they show kBlinkImage.
    m_shownPhase = m_blinkPhase;
    for (const std::shared_ptr<Contact> &record : m_store.records()) {
        if (record->ringing) {
            anyRinging = true;
            m_store.contactChanged(record.get());
        }
    }
    if (anyRinging) {
        m_blinkPhase = !m_blinkPhase;
    } else {
        // Once no record rings, the timer stops and both phases reset, so the next ringing contact
        // starts on its own picture.
        m_blink.stop();
        m_blinkPhase = false;
        m_shownPhase = false;
    }
}

int PresenceWatcher::shownImage(const Contact &contact) const
{
    // While subscriptions are off, every contact shows the no-presence picture, whatever its
    // record holds.
    if (!m_active)
        return kNoPresenceImage;
    return contact.ringing && m_shownPhase ? kBlinkImage : contact.image;
}

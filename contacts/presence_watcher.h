#pragma once

#include "contacts/contacts_store.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

struct AppSettings;
class Engine;
class EngineQuery;

// Watches the presence of the contacts that ask for it: one engine buddy per such record, made
// when subscriptions are on (after the account registered) and dropped before the account
// leaves. A buddy's report sets its record's picture, ringing state and status text; ringing
// contacts blink every 500 ms. GUI thread only.
class PresenceWatcher : public QObject, public ContactsPresence
{
    Q_OBJECT
public:
    static constexpr int kBlinkMilliseconds = 500;
    // The picture of a contact while subscriptions are off, and the blink frame.
    static constexpr int kNoPresenceImage = 7;
    static constexpr int kBlinkImage = 5;
    // The longest buddy address the engine takes, in bytes.
    static constexpr int kMaxUriBytes = 900;

    // Everything given outlives the watcher; it registers itself with the store.
    PresenceWatcher(ContactsStore &store, Engine &engine, const EngineQuery &query, const AppSettings &settings,
                    QObject *parent = nullptr);
    ~PresenceWatcher() override;

    // ContactsPresence
    bool presenceActive() const override { return m_active; }
    void subscribe(const std::shared_ptr<Contact> &contact) override;
    void unsubscribe(const std::shared_ptr<Contact> &contact) override;
    std::shared_ptr<Contact> attachedRecord(const QString &number) override;

    // Turns subscriptions on and watches every contact (once; again only after unsubscribeAll).
    void subscribeAll();
    // Drops every buddy and turns subscriptions off; the list shows no presence.
    void unsubscribeAll();
    // UM_BUDDY_STATE: the buddy's report reaches its record, when that is still listed.
    void buddyState(int buddyId);

    // The picture the list shows for a contact now.
    int shownImage(const Contact &contact) const override;
    int buddyCount() const { return static_cast<int>(m_buddies.size()); }
    bool blinking() const { return m_blink.isActive(); }

    // One blink step (the timer's): ringing contacts switch between their picture and the blank.
    void blinkStep();

Q_SIGNALS:
    // A contact could not be watched: its number and the engine's status.
    void subscribeFailed(const QString &number, int status);

private:
    int buddyOf(const Contact *contact) const;

    ContactsStore &m_store;
    Engine &m_engine;
    const EngineQuery &m_query;
    const AppSettings &m_settings;
    std::map<int, std::shared_ptr<Contact>> m_buddies; // the engine's buddy id and its record
    bool m_active = false;
    bool m_blinkPhase = false;
    // The phase the rows were last drawn for.
    bool m_shownPhase = false;
    QTimer m_blink;
};

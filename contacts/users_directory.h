#pragma once

#include "contacts/contacts_file.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AppSettings;
struct HttpRequest;
class ContactsStore;
class HttpClient;

// An organisation's phone book, downloaded from the address in the `usersDirectory` setting and
// merged into the contacts as directory contacts. Four document shapes are read: JSON (an array
// of entries, or an object with "refresh" and "items"), XML in the shape of the contacts file
// (<contacts refresh="..."><contact .../></contacts>), the Yealink phone book
// (YealinkIPPhoneBook/Menu/Unit) and generic XML entries (<entry> or <DirectoryEntry> children).

// One entry of a directory: the contact (directory set) and the names of the fields the entry
// carried, as AddContact takes them.
struct DirectoryEntry
{
    Contact contact;
    QStringList fields;
};

// What a downloaded body holds.
struct UsersDirectoryDocument
{
    // The body parsed as JSON or as XML.
    bool valid = false;
    // The entries are the whole directory: they are merged and the directory contacts they do
    // not list go. False for an invalid body and for JSON whose root holds no list (a number, a
    // text, an object whose "items" is neither an array nor null).
    bool complete = false;
    // The reload interval in seconds the document asks for.
    std::optional<int> refresh;
    std::vector<DirectoryEntry> entries;
};

// Reads a body: JSON first, then XML decoded from UTF-8. Element, attribute and member names are
// case-sensitive. Entries without any number are kept here; the merge skips them.
UsersDirectoryDocument ParseUsersDirectory(const QByteArray &body);

// The reload interval in seconds: the document's refresh value when it has one, else the
// "max-age=" of a Cache-Control header (raw headers, CR LF line ends, status line first), else
// none. None or below 1 gives 3600; 1 to 59 gives 60; above 86400 gives 86400.
int UsersDirectoryInterval(std::optional<int> refresh, const QByteArray &headers);

// The interval after a download that failed (status not 200 or an empty body).
inline constexpr int kUsersDirectoryRetrySeconds = 3600;

// The address template needs the account's data: it has "%s" or "{".
bool UsersDirectoryNeedsAccount(const QString &address);

// The address to download: the first three "%s" become the active account's user name, password
// and SIP server as they are (empty without an account), later ones nothing, "%%" one "%"; any
// other "%" stays as it is, so that escapes like "%20" survive. Then the account placeholders.
// With maskPassword the password (and its MD5) reads "***": the form for the log.
QString UsersDirectoryAddress(const QString &address, const AppSettings &settings, bool maskPassword = false,
                              std::optional<qint64> now = std::nullopt);

struct UsersDirectoryMerge
{
    // Entries the store took (added, or matched a contact's number).
    int accepted = 0;
    // Directory contacts that were not listed any more.
    int removed = 0;
};

// Merges a complete directory into the store: every directory contact is marked stale, each
// entry is added (or updates the contact with its number in the listed fields only, which
// clears the mark), then the directory contacts still marked go. Local contacts are updated but
// never removed. Saves when anything was accepted or removed.
UsersDirectoryMerge MergeUsersDirectory(ContactsStore &store, const std::vector<DirectoryEntry> &entries);

// Downloads the directory and merges it, then reloads at the interval the directory chose.
// GUI thread only.
class UsersDirectory : public QObject
{
    Q_OBJECT
public:
    // The settings and the store outlive this. The download's result is posted to `replyTo` as
    // an HttpRequestEvent of UM_USERS_DIRECTORY_DONE, which hands it to downloadDone; without a
    // receiver this object takes it itself.
    UsersDirectory(const AppSettings &settings, ContactsStore &store, QObject *replyTo = nullptr,
                   QObject *parent = nullptr);
    ~UsersDirectory() override;

    // The engine has started: loads now unless the address needs the account's data.
    void engineStarted();
    // The active account registered (status 200): loads now when the address needs its data.
    void accountRegistered();
    // Stops the reload timer and, when an address is set, starts a download.
    void load();
    // A download has ended: merges a valid document and sets the reload timer.
    void downloadDone(const HttpRequest &result);

    // The reload timer (its interval in milliseconds).
    const QTimer &refreshTimer() const { return m_timer; }
    // Log lines go here; to the application's log by default.
    void setLogger(std::function<void(const QString &line)> logger) { m_logger = std::move(logger); }
    HttpClient &httpClient() { return *m_http; }

Q_SIGNALS:
    // Around a merge: the contacts' filter box is off while the directory changes the list.
    void mergeStarting();
    void mergeFinished(int removed);
    // A download has been handled (merged or not) and the timer set.
    void loaded();

protected:
    bool event(QEvent *event) override;

private:
    void log(const QString &line) const;

    const AppSettings &m_settings;
    ContactsStore &m_store;
    QObject *m_replyTo;
    std::unique_ptr<HttpClient> m_http;
    // Timer 1312: the next download.
    QTimer m_timer;
    std::function<void(const QString &)> m_logger;
};

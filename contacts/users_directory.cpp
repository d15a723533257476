/*
 * Downloads the users directory over HTTP, turns the reply into contact entries and merges them
 * into the contacts store. ParseUsersDirectory tries JSON first, then XML in one of three shapes;
 * each entry lists the fields it carries, so the merge changes only those. MergeUsersDirectory
 * marks the existing directory contacts stale, adds the entries, removes what is still marked and
 * saves once. UsersDirectory runs the cycle: load starts a request whose reply comes back as an
 * event, and downloadDone merges a complete document. It then rearms the timer that calls load
 * again.
 */
#include "contacts/users_directory.h"

#include "app/app_settings.h"
#include "app/http_request.h"
#include "contacts/contacts_store.h"
#include "sip/engine_events.h"
#include "sip/url_actions.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMinimumSeconds = 60;
constexpr int kMaximumSeconds = 86400;

using TextField = QString Contact::*;

// Every parsed entry is flagged as a directory contact, which is what a later merge marks stale
// and may remove.
DirectoryEntry NewEntry()
{
    DirectoryEntry entry;
    entry.contact.directory = true;
    return entry;
}

// A field name is listed once, even when a shape sets the same field twice.
void Set(DirectoryEntry &entry, TextField field, const QString &name, const QString &value)
{
    entry.contact.*field = value;
    if (!entry.fields.contains(name))
        entry.fields << name;
}

// ---- JSON ---------------------------------------------------------------------------------------

// The root of a JSON text; a number, a text or null at the root counts too.
std::optional<QJsonValue> ParseJson(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isArray())
            return QJsonValue(document.array());
        return QJsonValue(document.object());
    }
    // The document type holds only arrays and objects: a lone value is read as the only element
    // of an array around it.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + body + ']', &error);
    // Example: 42 becomes [42], one element, and is returned; 1,2 becomes [1,2] and an empty body
    // becomes [], and both are rejected.
    if (error.error != QJsonParseError::NoError || !wrapped.isArray() || wrapped.array().size() != 1)
        return std::nullopt;
    return wrapped.array().at(0);
}

std::optional<int> JsonInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The negated range test also rejects NaN, which fails every comparison; 3.5 and 1e10 are
    // rejected, and 3.0 gives 3.
    if (!(number >= double(INT_MIN) && number <= double(INT_MAX)) || number != std::floor(number))
        return std::nullopt;
    return int(number);
}

DirectoryEntry JsonEntry(const QJsonObject &object)
{
    DirectoryEntry entry = NewEntry();
    for (const auto &[name, field] : kContactTextFields) {
        const QString key = QString::fromUtf16(name);
        const QJsonValue value = object.value(key);
        if (value.isString())
            Set(entry, field, key, value.toString());
    }
    // Stored under the phone number when there is no number.
    const QJsonValue phone = object.value(u"phone"_s);
    // Example: {"phone":"100"} with no text under number gives the number 100.
    if (!object.value(u"number"_s).isString() && phone.isString())
        Set(entry, &Contact::number, u"number"_s, phone.toString());
    if (const std::optional<int> presence = JsonInt(object.value(u"presence"_s))) {
        // Any nonzero integer turns presence on; a value that is not an integral number leaves
        // presence unlisted and unchanged.
        entry.contact.presence = *presence != 0;
        entry.fields << u"presence"_s;
    }
    return entry;
}

void ReadJson(QJsonValue root, UsersDirectoryDocument &document)
{
    if (!root.isArray()) {
        if (root.isObject()) {
            const QJsonObject object = root.toObject();
            // The refresh is taken from the object even when its items turn out to be unusable.
            document.refresh = JsonInt(object.value(u"refresh"_s));
            const QJsonValue items = object.value(u"items"_s);
            // A missing or null items member counts as an empty list; any other non-array leaves
            // the root an object, which below becomes a valid but incomplete document.
            if (items.isArray() || items.isNull() || items.isUndefined())
                root = items.isArray() ? items : QJsonValue();
        }
    }
    // A null root means the directory is known to be empty: complete with no entries, so the merge
    // removes every directory contact.
    if (root.isNull()) {
        document.complete = true;
        return;
    }
    if (!root.isArray())
        return;
    document.complete = true;
    for (const QJsonValue &element : root.toArray()) {
        // An element that is no object has no members: it carries nothing.
        if (element.isObject())
            document.entries.push_back(JsonEntry(element.toObject()));
    }
}

// ---- XML ----------------------------------------------------------------------------------------

// An element of the document, down to the depth the shapes look at.
struct XmlNode
{
    QString name;
    QXmlStreamAttributes attributes;
    // The text directly inside the element.
    QString text;
    std::vector<XmlNode> children;

    std::optional<QString> attribute(const QString &key) const
    {
        if (!attributes.hasAttribute(key))
            return std::nullopt;
        return attributes.value(key).toString();
    }
};

// The shapes read the top element, its children and theirs; deeper elements are checked for
// well-formedness only, so nesting costs no memory and no recursion.
constexpr int kKeptDepth = 3;

std::optional<XmlNode> ParseXml(const QByteArray &body)
{
    // The body is decoded as UTF-8 before the XML reader sees it.
    QXmlStreamReader reader(QString::fromUtf8(body));
    XmlNode root;
    bool haveRoot = false;
    // open holds the kept elements from the root down to the current one; its pointers stay valid
    // because a vector only gains an element while its owner is the deepest open node, and its
    // earlier elements are closed by then.
    std::vector<XmlNode *> open;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Deeper start tags only raise the depth; their end tags lower it again without
            // touching open.
            if (depth > kKeptDepth)
                continue;
            XmlNode *node = nullptr;
            if (depth == 1) {
                node = &root;
                haveRoot = true;
            } else {
                node = &open.back()->children.emplace_back();
            }
            node->name = reader.name().toString();
            node->attributes = reader.attributes();
            open.push_back(node);
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth <= kKeptDepth)
                open.pop_back();
            --depth;
        } else if (token == QXmlStreamReader::Characters) {
            // Text is appended wherever it falls inside a kept element, so text around its
            // children is joined, whitespace included.
            if (depth >= 1 && depth <= kKeptDepth)
                open.back()->text += reader.text();
        }
    }
    // A parse error anywhere, even deeper than the kept depth, or a document with no element gives
    // none.
    if (reader.hasError() || !haveRoot)
        return std::nullopt;
    return root;
}

void ReadContactsShape(const XmlNode &root, UsersDirectoryDocument &document)
{
    if (const std::optional<QString> refresh = root.attribute(u"refresh"_s))
        document.refresh = ParseNumber(*refresh);
    for (const XmlNode &child : root.children) {
        if (child.name != u"contact"_s)
            continue;
        DirectoryEntry entry = NewEntry();
        for (const auto &[name, field] : kContactTextFields) {
            const QString key = QString::fromUtf16(name);
            if (const std::optional<QString> value = child.attribute(key))
                Set(entry, field, key, *value);
        }
        if (const std::optional<QString> presence = child.attribute(u"presence"_s)) {
            // Only the exact text 1 turns presence on; any other value turns it off but is still
            // listed.
            entry.contact.presence = *presence == u"1"_s;
            entry.fields << u"presence"_s;
        }
        document.entries.push_back(std::move(entry));
    }
}

void ReadYealinkShape(const XmlNode &root, UsersDirectoryDocument &document)
{
    // Phone1 to Phone3 fill number, phone and mobile; each is listed under the contact field's
    // name, not the attribute's.
    static const std::array<std::pair<QString, std::pair<TextField, QString>>, 4> attributes{{
        {u"Name"_s, {&Contact::name, u"name"_s}},
        {u"Phone1"_s, {&Contact::number, u"number"_s}},
        {u"Phone2"_s, {&Contact::phone, u"phone"_s}},
        {u"Phone3"_s, {&Contact::mobile, u"mobile"_s}},
    }};
    for (const XmlNode &menu : root.children) {
        if (menu.name != u"Menu"_s)
            continue;
        for (const XmlNode &unit : menu.children) {
            if (unit.name != u"Unit"_s)
                continue;
            DirectoryEntry entry = NewEntry();
            for (const auto &[attribute, target] : attributes) {
                if (const std::optional<QString> value = unit.attribute(attribute))
                    Set(entry, target.first, target.second, *value);
            }
            document.entries.push_back(std::move(entry));
        }
    }
}

const XmlNode *FirstChild(const XmlNode &node, const QString &name)
{
    for (const XmlNode &child : node.children) {
        if (child.name == name)
            return &child;
    }
    return nullptr;
}

void ReadEntryShape(const XmlNode &root, UsersDirectoryDocument &document)
{
    for (const XmlNode &item : root.children) {
        if (item.name != u"entry"_s && item.name != u"DirectoryEntry"_s)
            continue;
        DirectoryEntry entry = NewEntry();
        // The numbers fill number, phone and mobile in document order.
        const QString numberName = FirstChild(item, u"extension"_s) ? u"extension"_s : u"Telephone"_s;
        static const std::array<std::pair<TextField, QString>, 3> numbers{{
            {&Contact::number, u"number"_s},
            {&Contact::phone, u"phone"_s},
            {&Contact::mobile, u"mobile"_s},
        }};
        size_t next = 0;
        for (const XmlNode &child : item.children) {
            if (child.name == numberName && next < numbers.size()) {
                Set(entry, numbers[next].first, numbers[next].second, child.text);
                ++next;
            }
        }
        const XmlNode *name = FirstChild(item, u"name"_s);
        // A lowercase name child wins over Name when both are present.
        if (!name)
            name = FirstChild(item, u"Name"_s);
        if (name)
            Set(entry, &Contact::name, u"name"_s, name->text);
        if (const XmlNode *info = FirstChild(item, u"info"_s))
            Set(entry, &Contact::info, u"info"_s, info->text);
        if (const XmlNode *presence = FirstChild(item, u"presence"_s)) {
            entry.contact.presence = presence->text == u"1"_s;
            entry.fields << u"presence"_s;
        }
        document.entries.push_back(std::move(entry));
    }
}

} // namespace

UsersDirectoryDocument ParseUsersDirectory(const QByteArray &body)
{
    UsersDirectoryDocument document;
    // A body that parses as JSON is never tried as XML, even when ReadJson finds no usable list;
    // the document is then valid but not complete.
    if (const std::optional<QJsonValue> root = ParseJson(body)) {
        document.valid = true;
        ReadJson(*root, document);
        return document;
    }
    const std::optional<XmlNode> root = ParseXml(body);
    if (!root)
        return document;
    document.valid = true;
    // Every well-formed XML document counts as complete, even when its shape yields no entries; a
    // root with an unknown name is read in the entry shape.
    document.complete = true;
    if (root->name == u"contacts"_s)
        ReadContactsShape(*root, document);
    else if (root->name == u"YealinkIPPhoneBook"_s)
        ReadYealinkShape(*root, document);
    else
        ReadEntryShape(*root, document);
    return document;
}

int UsersDirectoryInterval(std::optional<int> refresh, const QByteArray &headers)
{
    // The headers are searched only when the body gave no refresh.
    if (!refresh) {
        const QByteArray lower = headers.toLower();
        // Lower-cased first so the header name matches in any case; because of the leading CR LF,
        // only a header that follows a line end is found.
        static const QByteArray kHeader = "\r\ncache-control:";
        for (qsizetype at = lower.indexOf(kHeader); at >= 0 && !refresh; at = lower.indexOf(kHeader, at + 1)) {
            const qsizetype start = at + kHeader.size();
            qsizetype end = lower.indexOf("\r\n", start);
            if (end < 0)
                end = lower.size();
            const QByteArray value = lower.mid(start, end - start);
            // Example: cache-control: no-cache, max-age=300 hands the text after max-age= to
            // ParseNumber; later cache-control headers are searched only while no value was found.
            if (const qsizetype maxAge = value.indexOf("max-age="); maxAge >= 0)
                refresh = ParseNumber(QString::fromLatin1(value.mid(maxAge + 8)));
        }
    }
    // A missing, zero or negative interval gives the retry interval; anything else is clamped, so
    // 30 gives 60, 100000 gives 86400 and 300 stays 300.
    if (!refresh || *refresh < 1)
        return kUsersDirectoryRetrySeconds;
    return std::clamp(*refresh, kMinimumSeconds, kMaximumSeconds);
}

bool UsersDirectoryNeedsAccount(const QString &address)
{
    // A %s or a brace placeholder means the address uses the account, so loading waits for
    // registration.
    return address.contains(u"%s"_s) || address.contains(u'{');
}

QString UsersDirectoryAddress(const QString &address, const AppSettings &settings, bool maskPassword,
                              std::optional<qint64> now)
{
    // Without an account the %s arguments are empty, except for the password's mask when masking.
    const bool hasAccount = settings.accountId != 0;
    const QString mask = u"***"_s;
    const std::array<QString, 3> arguments{
        hasAccount ? settings.account.username : QString(),
        maskPassword ? mask : (hasAccount ? settings.account.password : QString()),
        hasAccount ? settings.account.server : QString(),
    };
    QString formatted;
    formatted.reserve(address.size());
    size_t used = 0;
    for (qsizetype i = 0; i < address.size(); ++i) {
        // Each %s takes the next argument in turn: username, password and server. With masking,
        // /%s?p=%s&%% gives /user?p=***&% for the username user; a fourth %s adds nothing, and a
        // lone % at the end is kept.
        if (address[i] == u'%' && i + 1 < address.size()) {
            if (address[i + 1] == u's') {
                if (used < arguments.size())
                    formatted += arguments[used];
                ++used;
                ++i;
                continue;
            }
            if (address[i + 1] == u'%') {
                formatted += u'%';
                ++i;
                continue;
            }
        }
        formatted += address[i];
    }
    if (maskPassword) {
        // The braced password placeholders are masked before ExpandAccountPlaceholders sees them,
        // so those two are not expanded to the password.
        formatted.replace(u"{password}"_s, mask);
        formatted.replace(u"{md5_password}"_s, mask);
    }
    return ExpandAccountPlaceholders(formatted, settings, now);
}

UsersDirectoryMerge MergeUsersDirectory(ContactsStore &store, const std::vector<DirectoryEntry> &entries)
{
    UsersDirectoryMerge result;
    // A filtered list would reload from the file and lose the marks.
    store.clearFilter();
    // With the filter cleared, every listed directory record is marked, not only the visible ones.
    for (const std::shared_ptr<Contact> &record : store.records()) {
        if (record->directory)
            record->directoryStale = true;
    }
    for (const DirectoryEntry &entry : entries) {
        // No save per entry; the file is written once at the end. Entries that AddContact refuses
        // for lacking a number, phone or mobile are not counted.
        if (store.AddContact(entry.contact, false, false, entry.fields, QString()))
            ++result.accepted;
    }
    result.removed = store.removeStaleDirectoryContacts();
    if (result.accepted > 0 || result.removed > 0)
        store.SaveContacts();
    return result;
}

// ---- The download cycle -------------------------------------------------------------------------

UsersDirectory::UsersDirectory(const AppSettings &settings, ContactsStore &store, QObject *replyTo, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_store(store)
    , m_replyTo(replyTo ? replyTo : this)
    , m_http(std::make_unique<HttpClient>())
{
    // The timer's timeout calls load, so each finished download schedules the next one.
    connect(&m_timer, &QTimer::timeout, this, &UsersDirectory::load);
}

UsersDirectory::~UsersDirectory() = default;

void UsersDirectory::engineStarted()
{
    // An address that needs the account waits for accountRegistered; any other address loads as
    // soon as the engine starts.
    if (!UsersDirectoryNeedsAccount(m_settings.usersDirectory))
        load();
}

void UsersDirectory::accountRegistered()
{
    if (UsersDirectoryNeedsAccount(m_settings.usersDirectory))
        load();
}

void UsersDirectory::load()
{
    // Stopped first so a load started from elsewhere restarts the cycle; with an empty address the
    // timer stays stopped and no further loads follow.
    m_timer.stop();
    if (m_settings.usersDirectory.isEmpty())
        return;
    log(u"Users directory load"_s);
    const QString address = UsersDirectoryAddress(m_settings.usersDirectory, m_settings);
    // The address may carry the password: the log gets it masked.
    log(u"Begin UsersDirectoryLoad "_s + UsersDirectoryAddress(m_settings.usersDirectory, m_settings, true));
    // The reply is posted to m_replyTo as UM_USERS_DIRECTORY_DONE; when no receiver was given,
    // this is the object itself, whose event() hands it to downloadDone.
    m_http->StartHttpRequest(address, m_replyTo, UM_USERS_DIRECTORY_DONE);
}

void UsersDirectory::downloadDone(const HttpRequest &result)
{
    log(u"Users directory loaded"_s);
    int seconds = kUsersDirectoryRetrySeconds;
    // A status other than 200 or an empty body skips parsing and keeps the retry interval.
    if (result.statusCode == 200 && !result.body.isEmpty()) {
        const UsersDirectoryDocument document = ParseUsersDirectory(result.body);
        // Only a whole directory says which directory contacts are gone; anything else keeps them.
        if (document.complete) {
            Q_EMIT mergeStarting();
            const UsersDirectoryMerge merge = MergeUsersDirectory(m_store, document.entries);
            Q_EMIT mergeFinished(merge.removed);
            log(u"Users directory: %1 entries, %2 taken, %3 removed"_s.arg(document.entries.size())
                    .arg(merge.accepted)
                    .arg(merge.removed));
        } else if (!document.valid) {
            log(u"Users directory: the answer is neither JSON nor XML"_s);
        }
        // An incomplete or invalid document still sets the interval, from its refresh or else from
        // the headers.
        seconds = UsersDirectoryInterval(document.refresh, result.headers);
    } else {
        log(u"Users directory: HTTP status %1, %2 bytes"_s.arg(result.statusCode).arg(result.body.size()));
    }
    // The timer is restarted on every outcome, so the cycle continues after failures.
    m_timer.start(seconds * 1000);
    log(u"End UsersDirectoryLoad"_s);
    Q_EMIT loaded();
}

bool UsersDirectory::event(QEvent *event)
{
    // Only the download's completion event is taken here; every other event goes to QObject.
    if (event->type() == UM_USERS_DIRECTORY_DONE) {
        downloadDone(static_cast<HttpRequestEvent *>(event)->payload());
        return true;
    }
    return QObject::event(event);
}

void UsersDirectory::log(const QString &line) const
{
    // A set logger gets the line as it is; otherwise it goes to qInfo with the mainDlg prefix and
    // without quotes.
    if (m_logger)
        m_logger(line);
    else
        qInfo().noquote() << u"mainDlg: "_s + line;
}

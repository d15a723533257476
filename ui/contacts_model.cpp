#include "ui/contacts_model.h"

#include "app/translation.h"
#include "contacts/contacts_store.h"
#include "ui/icons.h"

using namespace Qt::StringLiterals;

ContactsModel::ContactsModel(ContactsStore &store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
    connect(&store, &ContactsStore::reset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&store, &ContactsStore::rowInserted, this, [this](int row) {
        // The store has inserted already; the view only needs to hear of it in order.
        beginInsertRows({}, row, row);
        endInsertRows();
    });
    connect(&store, &ContactsStore::rowRemoved, this, [this](int row) {
        beginRemoveRows({}, row, row);
        endRemoveRows();
    });
    connect(&store, &ContactsStore::allRowsChanged, this, [this] {
        if (m_store.count() > 0)
            Q_EMIT dataChanged(index(0, 0), index(m_store.count() - 1, ContactsStore::kColumns - 1));
    });
    connect(&store, &ContactsStore::rowChanged, this,
            [this](int row) { Q_EMIT dataChanged(index(row, 0), index(row, ContactsStore::kColumns - 1)); });
}

int ContactsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_store.count();
}

int ContactsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ContactsStore::kColumns;
}

QVariant ContactsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_store.count())
        return {};
    const Contact &contact = *m_store.contact(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The status text is the engine's or the buddy's; the phone's own words are translated.
        return index.column() == 2 ? Translate(contact.info) : ContactsStore::ColumnText(contact, index.column());
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(PresenceIcon(m_store.shownImage(contact))) : QVariant();
    default: return {};
    }
}

QVariant ContactsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return Translate(u"Name"_s);
    case 1: return Translate(u"Number"_s);
    default: return QString();
    }
}

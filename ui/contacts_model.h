#pragma once

#include <QAbstractTableModel>

class ContactsStore;

// The Contacts page's view of the store: one row per listed record, in the store's order, with
// the presence picture, the name, the number and the info text. Follows the store's signals row
// by row. GUI thread only.
class ContactsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The store outlives the model.
    explicit ContactsModel(ContactsStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ContactsStore &m_store;
};

#pragma once

#include "ui/base_dialog.h"

#include <QString>

#include <optional>
#include <vector>

class QComboBox;

// One entry of the contacts list as the transfer dialog offers it.
struct TransferContact
{
    QString name;
    QString number;
};

// What the transfer dialog needs from its owner: the contacts list and the call window's
// destination action.
class TransferHost
{
public:
    virtual ~TransferHost() = default;

    // The contacts list's entries, in its order.
    virtual std::vector<TransferContact> transferContacts() = 0;
    // Clears the contacts list's filter when it is filtered.
    virtual void clearContactsFilter() = 0;
    // Acts on the chosen destination in the dialog's mode. The dialog closes itself afterwards;
    // the host must not delete it here.
    virtual void transferDestination(int mode, const QString &destination) = 0;
};

// The small modeless dialog that asks where to transfer the current call or whom to invite
// into the conference: a number typed or a contact picked by name, with a keypad. The owner
// keeps a QPointer to it and reuses an open one; the dialog deletes itself when OK acts or when
// it is cancelled or closed. GUI thread only.
class Transfer : public CBaseDialog
{
    Q_OBJECT

public:
    static constexpr int kCallTransfer = 0;
    static constexpr int kInviteToConference = 1;

    // host must outlive the dialog.
    explicit Transfer(TransferHost *host, QWidget *parent = nullptr);

    // Sets the mode and its caption and brings the dialog to the front. The number list is
    // filled from the host on the first call and again whenever preselected is given: an index
    // into transferContacts(), whose entry is then selected. Without a preselection a filtered
    // contacts list is cleared first, so that every contact is offered.
    void Open(int mode, std::optional<int> preselected);

    int mode() const { return m_mode; }

private:
    void createControls();
    void fillList(std::optional<int> preselected);
    void appendKey(const QString &character);
    QString destination() const;
    void performAction();

    TransferHost *m_host;
    int m_mode = kCallTransfer;
    bool m_filled = false;
    QComboBox *m_number = nullptr;
};

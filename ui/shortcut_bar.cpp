#include "ui/shortcut_bar.h"

#include "sip/sip_address.h"
#include "ui/elided_text_button.h"
#include "ui/plain_text.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QString ShortcutCallerText(const std::optional<QString> &callAddress)
{
    return callAddress ? ParseSipAddress(*callAddress).user : u"-"_s;
}

void RunShortcut(const ShortcutList &list, int index, ShortcutHost &host)
{
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return;
    const Shortcut &shortcut = list[static_cast<size_t>(index)];
    const std::optional<ShortcutType> type = ShortcutTypeFromName(shortcut.type);
    if (!type)
        return;
    const QString &number = shortcut.number;
    switch (*type) {
    case ShortcutType::Call: host.shortcutCall(number, false); return;
    case ShortcutType::Video: host.shortcutCall(number, true); return;
    case ShortcutType::Message: host.shortcutMessage(number); return;
    case ShortcutType::Dtmf: host.shortcutDtmf(number); return;
    case ShortcutType::Transfer:
        if (host.shortcutCallAddress())
            host.shortcutTransfer(number);
        return;
    case ShortcutType::Conference: host.shortcutConference(number); return;
    case ShortcutType::RunBatch: host.shortcutRunBatch(number, ShortcutCallerText(host.shortcutCallAddress())); return;
    case ShortcutType::CallUrl: host.shortcutCallUrl(number); return;
    case ShortcutType::PopUrl: host.shortcutPopUrl(number); return;
    }
}

ShortcutBar::ShortcutBar(const ShortcutList &list, ShortcutHost &host, Placement placement, QWidget *parent)
    : QWidget(parent)
    , m_list(list)
    , m_host(host)
    , m_placement(placement)
{
    setObjectName(u"shortcutBar"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Side buttons share the column's height evenly; bottom rows lie edge to edge.
    m_layout->setSpacing(0);
    if (m_placement == Placement::Side) {
        setFixedWidth(kColumnWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    relayout();
}

void ShortcutBar::relayout()
{
    for (ElidedTextButton *button : m_buttons)
        delete button;
    m_buttons.clear();

    for (size_t i = 0; i < m_list.size(); ++i) {
        const QString &label = m_list[i].label;
        auto *button = new ElidedTextButton(this);
        button->setObjectName(u"shortcut%1"_s.arg(i));
        // Labels come from the settings file: an '&' is shown, not taken for a mnemonic, and the
        // tooltip never reads the label as markup.
        button->setText(QString(label).replace(u'&', u"&&"_s));
        button->setToolTip(PlainToolTip(label));
        button->setAccessibleName(label);
        button->setAutoDefault(false);
        if (m_placement == Placement::Side) {
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            m_layout->addWidget(button, 1);
        } else {
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            button->setFixedHeight(kRowHeight);
            m_layout->addWidget(button);
        }
        const int index = static_cast<int>(i);
        connect(button, &QPushButton::clicked, this, [this, index] { RunShortcut(m_list, index, m_host); });
        // Shown at once, also when the bar is on screen already.
        button->show();
        m_buttons.push_back(button);
    }
    if (parentWidget())
        setVisible(!m_buttons.empty());
}

#pragma once

#include <QIcon>
#include <QString>

// The icon called name (a file of res/icons without ".svg", such as "call" or "mic-muted"): the
// desktop theme's icon for the same purpose when the theme has one, so that the phone looks at
// home on the desktop, else the phone's own. A null icon for an unknown name. GUI thread only.
QIcon PhoneIcon(const QString &name);

// The phone's own icon for a StatusIcon id (sip/account_status.h), never the theme's: the
// status and tray icons must look the same on every desktop. A null icon for None and for an
// unknown id.
QIcon StatusIconFor(int icon);

// The phone's own presence picture for a contact's image index (0 unknown, 1 offline, 2 away,
// 3 online, 4 on the phone, 5 the blink frame, 6 busy, 7 no presence); null outside 0..7.
QIcon PresenceIcon(int image);

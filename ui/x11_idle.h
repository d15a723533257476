#pragma once

#include <QtGlobal>

#include <optional>

// Milliseconds without input from the X11 screen saver extension, loaded when it is first
// asked for (libXss is not a build dependency); none outside X11 or without the library.
std::optional<qint64> X11IdleMilliseconds();

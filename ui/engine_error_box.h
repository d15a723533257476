#pragma once

class QWidget;

// Shows the engine's text for a failed operation in a message box with an OK button and waits
// for it. False, showing nothing, for success; true when an error was shown.
bool ShowEngineError(int status, QWidget *parent = nullptr);

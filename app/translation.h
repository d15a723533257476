#pragma once

#include <QString>

// The process-wide translation of the user interface. The pack is loaded once before the main
// window is built and freed when it is destroyed; every function here runs on the GUI thread
// only (the table is neither locked nor atomic).

// Loads the embedded language pack. Returns false, leaving every text in English, when the
// pack is missing or is not a valid pack.
bool LoadLanguagePack();

// The translation of text, or text itself (the same shared data) when the pack has none or no
// pack is loaded.
QString Translate(const QString &text);

// The translation of text, or nullptr when there is none, for callers that change a text only
// when it has a translation.
const QString *FindTranslation(const QString &text);

bool IsRightToLeft();

// Frees the table and returns to a left-to-right layout.
void FreeLanguagePack();

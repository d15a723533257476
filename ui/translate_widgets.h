#pragma once

class QMenu;
class QWidget;

// Translates the window title and the texts of the window's labels, buttons, group boxes and
// read-only line edits; a text without a translation is left as it is. Widgets inside another
// window (a child dialog, a menu) are left to that window's own call. GUI thread only.
void TranslateDialog(QWidget *window);

// Translates each item of the menu; an accelerator text after a tab ("\tCtrl+Q") is kept as it
// is. The actions themselves are kept, so their connections stay. Submenus are not entered.
void TranslateMenu(QMenu *menu);

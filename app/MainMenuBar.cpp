/*
 * Builds the single menu bar lazily: MainMenuBar_ returns the stored bar, or makes one and runs
 * Constructor, which adds the File, Edit and Help menus in that order, and only after a complete
 * build stores it and counts it. Each item is appended to its menu by looking the menu up again on
 * the bar by name, so a menu must be added before any of its items.
 */
#include "app/MainMenuBar.h"

#include "toolkit/Runtime.h"

MainMenuBar* MainMenuBar::_implicitInstance = nullptr;

namespace {
// Counts complete builds only; PerformInitializers_ clears _implicitInstance but never this count,
// so a rebuild after that reset makes it 2.
int builds = 0;

// Returns the same pointer it was given, so callers can chain on it.
DesktopMenuItem* makeItem(DesktopMenuItem* item, const char* name, const char* text)
{
    item->SetName(QString::fromUtf8(name));
    item->SetAutoEnabled(true);
    item->SetText(QString::fromUtf8(text));
    item->SetVisible(true);
    return item;
}

// A menu of the bar: made, given its texts and an empty shortcut, appended.
void addMenu(MainMenuBar* bar, const char* name, const char* text)
{
    DesktopMenuItem* menu = makeItem(new DesktopMenuItem, name, text);
    menu->SetShortcut(QString());
    bar->AddMenu(menu);
}

// An item of a menu: made and given its texts (and its shortcut unless it is
// a separator), then appended to the menu fetched again from the bar.
void addItem(MainMenuBar* bar, const char* menuName, DesktopMenuItem* fresh, const char* name, const char* text,
             const char* shortcut)
{
    DesktopMenuItem* item = makeItem(fresh, name, text);
    // A null shortcut, used for the "-" separators, leaves the shortcut unset, while an empty
    // string sets an empty one, as for Exit and Delete.
    if (shortcut)
        item->SetShortcut(QString::fromUtf8(shortcut));
    // The menu is found by the name given to addMenu, so a misspelt or not-yet-added menu name has
    // no parent to append to.
    NilCheck(bar->Child(QString::fromUtf8(menuName)), menuName)->AddMenu(item);
}
}  // namespace

MainMenuBar* MainMenuBar::MainMenuBar_()
{
    if (_implicitInstance)
        return _implicitInstance;
    auto* bar = new MainMenuBar;
    // A Constructor that throws leaves no half-built bar behind: it is deleted, _implicitInstance
    // stays null and the next call builds again.
    try {
        bar->Constructor();
    } catch (...) {
        delete bar;
        throw;
    }
    ++builds;
    _implicitInstance = bar;
    return bar;
}

int MainMenuBar::BuildCount()
{
    return builds;
}

// The call order is the order of the menus on the bar.
void MainMenuBar::Constructor()
{
    Untitled0();
    Untitled1();
    Untitled2();
}

void MainMenuBar::Untitled0()
{
    addMenu(this, "FileMenu", "&File");
    addItem(this, "FileMenu", new DesktopQuitMenuItem, "FileQuit", "E&xit", "");
}

void MainMenuBar::Untitled1()
{
    addMenu(this, "EditMenu", "&Edit");
    addItem(this, "EditMenu", new DesktopMenuItem, "EditUndo", "&Undo", "Ctrl+Z");
    addItem(this, "EditMenu", new DesktopMenuItem, "EditSeparator1", "-", nullptr);
    addItem(this, "EditMenu", new DesktopMenuItem, "EditCut", "Cu&t", "Ctrl+X");
    addItem(this, "EditMenu", new DesktopMenuItem, "EditCopy", "&Copy", "Ctrl+C");
    addItem(this, "EditMenu", new DesktopMenuItem, "EditPaste", "&Paste", "Ctrl+V");
    addItem(this, "EditMenu", new DesktopMenuItem, "EditClear", "&Delete", "");
    addItem(this, "EditMenu", new DesktopMenuItem, "EditSeparator2", "-", nullptr);
    addItem(this, "EditMenu", new DesktopMenuItem, "EditSelectAll", "Select &All", "Ctrl+A");
}

void MainMenuBar::Untitled2()
{
    addMenu(this, "HelpMenu", "&Help");
    addItem(this, "HelpMenu", new DesktopMenuItem, "AboutItem", "&About", "A");
}

#include "toolkit/Menu.h"

DesktopMenuItem::DesktopMenuItem() = default;

DesktopMenuItem::~DesktopMenuItem()
{
    for (DesktopMenuItem* c : children_)
        delete c;
}

void DesktopMenuItem::AddMenu(DesktopMenuItem* item)
{
    children_.push_back(item);
}

DesktopMenuItem* DesktopMenuItem::MenuAt(qint64 i) const
{
    return (i >= 0 && i < Count()) ? children_[size_t(i)] : nullptr;
}

DesktopMenuItem* DesktopMenuItem::Child(const QString& name) const
{
    for (DesktopMenuItem* c : children_)
        if (c->Name() == name)
            return c;
    return nullptr;
}

DesktopMenuItem* DesktopMenuItem::Lookup_(const QString& name) const
{
    for (DesktopMenuItem* c : children_) {
        if (c->Name() == name)
            return c;
        if (DesktopMenuItem* found = c->Lookup_(name))
            return found;
    }
    return nullptr;
}

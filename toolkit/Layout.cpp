/*
 * Builds a window's controls from a ControlLayout table. CreateControlsFrom keeps only the rows of
 * the requested step and, in table order, makes each control as a child of the window's content
 * widget, registers it under its name, then looks it up again by name to give it colours and
 * stored properties. applyProperties sets the properties shared by all widgets through
 * applyWidget; objects that are not widgets skip that part. It then sets the properties of the
 * control's own kind.
 */
#include "toolkit/Layout.h"

namespace {

// The switch names every ControlKind, so the throw after it runs only for a value outside the
// enum, such as an integer cast to ControlKind.
QObject* make(DesktopWindow& window, ControlKind kind)
{
    QWidget* content = window.Content();
    switch (kind) {
    case ControlKind::TextField:
        return new DesktopTextField(content);
    case ControlKind::TextArea:
        return new DesktopTextArea(content);
    case ControlKind::Label:
        return new DesktopLabel(content);
    case ControlKind::Slider:
        return new DesktopSlider(content);
    case ControlKind::PopupMenu:
        return new DesktopPopupMenu(content);
    case ControlKind::Button:
        return new DesktopButton(content);
    case ControlKind::BevelButton:
        return new DesktopBevelButton(content);
    case ControlKind::Separator:
        return new DesktopSeparator(content);
    case ControlKind::Canvas:
        return new DesktopCanvas(content);
    case ControlKind::Timer:
        return new Timer(content);
    case ControlKind::SerialConnection:
        return new SerialConnection(content);
    }
    throw RuntimeException(QStringLiteral("unknown control kind"));
}

// A colour is set only when the row gives one. Labels take only a text colour, and kinds not
// matched here get neither colour.
void setColours(QObject* o, const ControlLayout& l)
{
    if (auto* f = qobject_cast<DesktopTextField*>(o)) {
        if (l.backgroundColor)
            f->SetBackgroundColor(*l.backgroundColor);
        if (l.textColor)
            f->SetTextColor(*l.textColor);
    } else if (auto* a = qobject_cast<DesktopTextArea*>(o)) {
        if (l.backgroundColor)
            a->SetBackgroundColor(*l.backgroundColor);
        if (l.textColor)
            a->SetTextColor(*l.textColor);
    } else if (auto* b = qobject_cast<DesktopBevelButton*>(o)) {
        if (l.backgroundColor)
            b->SetBackgroundColor(*l.backgroundColor);
        if (l.textColor)
            b->SetTextColor(*l.textColor);
    } else if (auto* lab = qobject_cast<DesktopLabel*>(o)) {
        if (l.textColor)
            lab->SetTextColor(*l.textColor);
    }
}

QString utf8(const char* s)
{
    return QString::fromUtf8(s);
}

// Tab index and tab stop apply only to widgets that are also WindowControl. The other properties
// apply to any widget.
void applyWidget(QWidget* w, const ControlLayout& l)
{
    w->setGeometry(l.rect.left, l.rect.top, l.rect.width, l.rect.height);
    if (auto* c = dynamic_cast<WindowControl*>(w)) {
        c->SetTabIndex(l.tabIndex);
        c->SetTabStop(l.tabStop);
    }
    w->setFont(MakeFont(l.font));
    w->setToolTip(utf8(l.tooltip));
    w->setEnabled(l.enabled);
    w->setVisible(l.visible);
}

void applyProperties(QObject* o, const ControlLayout& l)
{
    if (auto* w = qobject_cast<QWidget*>(o))
        applyWidget(w, l);

    // The static_casts hold because make built the object from this same l.kind, so the kind fixes
    // its class.
    switch (l.kind) {
    case ControlKind::TextField: {
        auto* f = static_cast<DesktopTextField*>(o);
        f->SetTextAlignment(l.align);
        f->SetValidationMask(utf8(l.mask));
        f->SetMaximumCharactersAllowed(l.maximumCharacters);
        f->SetReadOnly(l.readOnly);
        // The text is set after the mask, the character limit and read-only, so it is given under
        // the final settings rather than the defaults.
        f->SetText(utf8(l.text));
        break;
    }
    case ControlKind::TextArea: {
        auto* a = static_cast<DesktopTextArea*>(o);
        a->SetReadOnly(l.readOnly);
        a->SetHasVerticalScrollbar(l.verticalScrollbar);
        a->SetHasHorizontalScrollbar(l.horizontalScrollbar);
        a->SetText(utf8(l.text));
        break;
    }
    case ControlKind::Label: {
        auto* lab = static_cast<DesktopLabel*>(o);
        lab->SetMultiline(l.multiline);
        lab->SetSelectable(l.selectable);
        lab->SetTextAlignment(l.align);
        lab->SetText(utf8(l.text));
        break;
    }
    case ControlKind::Slider: {
        auto* s = static_cast<DesktopSlider*>(o);
        s->SetMinimumValue(l.minimum);
        s->SetMaximumValue(l.maximum);
        s->SetLineStep(l.lineStep);
        s->SetPageStep(l.pageStep);
        s->SetAllowLiveScrolling(l.liveScrolling);
        s->SetTickMarkStyle(l.tickMarkStyle);
        // The value is given after minimum and maximum, so it is set against its final range. For
        // example, value 300 with range 200–500 never meets the default range of 0–100.
        s->SetValue(l.value);
        break;
    }
    case ControlKind::PopupMenu: {
        auto* p = static_cast<DesktopPopupMenu*>(o);
        p->SetSelectedRowIndex(l.selectedRow);
        break;
    }
    case ControlKind::Button: {
        auto* b = static_cast<DesktopButton*>(o);
        b->SetCaption(utf8(l.text));
        b->SetDefault(l.isDefault);
        break;
    }
    case ControlKind::BevelButton: {
        auto* b = static_cast<DesktopBevelButton*>(o);
        b->SetCaption(utf8(l.text));
        b->SetHasBackgroundColor(l.hasBackgroundColor);
        // Focus is only taken away here. When allowFocus is true, the button keeps its own focus
        // policy, unlike the canvas below, which is set either way.
        if (!l.allowFocus)
            b->setFocusPolicy(Qt::NoFocus);
        break;
    }
    case ControlKind::Separator:
        break;
    case ControlKind::Canvas: {
        auto* c = static_cast<DesktopCanvas*>(o);
        // backdrop is an optional std::function. It is called only when the row supplies one;
        // otherwise the canvas's backdrop is left as it was.
        if (l.backdrop)
            c->SetBackdrop(l.backdrop());
        c->setFocusPolicy(l.allowFocus ? Qt::StrongFocus : Qt::NoFocus);
        break;
    }
    case ControlKind::Timer: {
        auto* t = static_cast<Timer*>(o);
        t->SetPeriod(l.period);
        t->SetRunMode(l.runMode);
        break;
    }
    case ControlKind::SerialConnection:
        static_cast<SerialConnection*>(o)->SetSettings(l.serial);
        break;
    }
}

}  // namespace

void CreateControlsFrom(DesktopWindow& window, const std::vector<ControlLayout>& table, int step)
{
    for (const ControlLayout& l : table) {
        // Rows of other steps are skipped, so a window can call this once per creation step with
        // the same table.
        if (l.step != step)
            continue;
        const QString name = QString::fromUtf8(l.name);
        // 1. make, 2. register
        window.AddControl_(name, make(window, l.kind));
        // 3 and 4 reach the control again through the registry
        QObject* control = window.ControlAs<QObject>(name);
        // Once the object is registered under its name, this lookup can fail only when the name is
        // unknown. Every control is a QObject, so the type check always passes.
        setColours(control, l);
        applyProperties(control, l);
    }
}

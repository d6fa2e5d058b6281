// Window1 as it is built: its window properties, the 31 controls in creation
// order with their classes and the layout values that matter, the state the
// window starts in, the typed control lookup, and the binding of the 27
// control events to the window's handler methods.

#include "Pixels.h"
#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QtTest>

namespace {

// One expected control: the name it is registered under, the exact class name its meta-object
// reports, and, for widgets only, its geometry and tab settings. The non-widget rows (Timer1,
// SerialConnection1, DeviceListUpdater, Welcome, Timer2) give only two fields, so their rect stays
// a default QRect, which is not valid, and their tab fields keep the defaults 0 and true; the
// tests use rect.isValid() to tell the two kinds apart.
struct ControlRow {
    const char* name;
    const char* className;
    QRect rect;  // empty for the controls that are not widgets
    int tabIndex = 0;
    bool tabStop = true;
};

// The controls in creation order.
const ControlRow kControls[] = {
    {"RPMFLD", "DesktopTextField", {62, 147, 138, 65}, 3, true},
    {"RPMSlider", "DesktopSlider", {62, 224, 138, 53}, 1, true},
    {"Label1", "DesktopLabel", {105, 97, 82, 44}, 2, false},
    {"Label2", "DesktopLabel", {20, 20, 132, 33}, 3, false},
    {"Separator1", "DesktopSeparator", {0, 65, 1000, 20}, 4, true},
    {"DevicesPopupMenu", "DesktopPopupMenu", {150, 25, 144, 33}, 1, true},
    {"ConnectButton", "DesktopButton", {327, 25, 129, 28}, 2, true},
    {"Label3", "DesktopLabel", {819, 97, 123, 44}, 6, false},
    {"TextField2", "DesktopTextField", {20, 329, 132, 24}, 7, true},
    {"Timer1", "Timer", {}},
    {"ROTFLD", "DesktopTextField", {249, 147, 138, 65}, 4, true},
    {"PROTFLD", "DesktopTextField", {431, 147, 138, 65}, 5, true},
    {"PAUSEFLD", "DesktopTextField", {614, 147, 138, 65}, 6, true},
    {"RAMPFLD", "DesktopTextField", {811, 147, 138, 65}, 7, true},
    {"Label4", "DesktopLabel", {249, 97, 146, 44}, 8, false},
    {"Label5", "DesktopLabel", {423, 85, 155, 56}, 9, false},
    {"Label6", "DesktopLabel", {614, 97, 138, 44}, 10, false},
    {"ROTSlider", "DesktopSlider", {249, 224, 138, 30}, 11, true},
    {"PROTSlider", "DesktopSlider", {431, 224, 138, 30}, 12, true},
    {"PAUSESlider", "DesktopSlider", {614, 224, 138, 30}, 13, true},
    {"RAMPSlider", "DesktopSlider", {811, 224, 138, 30}, 14, true},
    {"SerialConnection1", "SerialConnection", {}},
    {"DeviceListUpdater", "Timer", {}},
    {"Welcome", "Timer", {}},
    {"TextArea1", "DesktopTextArea", {20, 398, 960, 182}, 15, true},
    {"Label7", "DesktopLabel", {20, 308, 217, 20}, 16, true},
    {"Button1", "DesktopButton", {900, 373, 80, 24}, 17, true},
    {"STARTButton", "DesktopBevelButton", {299, 308, 138, 45}, 18, true},
    {"STOPButton", "DesktopBevelButton", {543, 308, 138, 45}, 19, true},
    {"Button2", "DesktopButton", {764, 373, 80, 24}, 20, true},
    {"Timer2", "Timer", {}},
};

// Every control accessor of the window, by the control's name.
QHash<QString, std::function<QObject*(Window1*)>> accessors()
{
    // The hash keeps no order, so creation order is checked through kControls and not here. Each
    // lambda calls the typed accessor, so controlsInCreationOrder can compare its result with the
    // control found by name and catch an accessor that returns a different control of the same
    // class. An initializer list with a repeated name keeps only one entry for it, which would
    // leave fewer than the 31 that test counts.
    return {
        {"RPMFLD", [](Window1* w) -> QObject* { return w->RPMFLD(); }},
        {"RPMSlider", [](Window1* w) -> QObject* { return w->RPMSlider(); }},
        {"Label1", [](Window1* w) -> QObject* { return w->Label1(); }},
        {"Label2", [](Window1* w) -> QObject* { return w->Label2(); }},
        {"Separator1", [](Window1* w) -> QObject* { return w->Separator1(); }},
        {"DevicesPopupMenu", [](Window1* w) -> QObject* { return w->DevicesPopupMenu(); }},
        {"ConnectButton", [](Window1* w) -> QObject* { return w->ConnectButton(); }},
        {"Label3", [](Window1* w) -> QObject* { return w->Label3(); }},
        {"TextField2", [](Window1* w) -> QObject* { return w->TextField2(); }},
        {"Timer1", [](Window1* w) -> QObject* { return w->Timer1(); }},
        {"ROTFLD", [](Window1* w) -> QObject* { return w->ROTFLD(); }},
        {"PROTFLD", [](Window1* w) -> QObject* { return w->PROTFLD(); }},
        {"PAUSEFLD", [](Window1* w) -> QObject* { return w->PAUSEFLD(); }},
        {"RAMPFLD", [](Window1* w) -> QObject* { return w->RAMPFLD(); }},
        {"Label4", [](Window1* w) -> QObject* { return w->Label4(); }},
        {"Label5", [](Window1* w) -> QObject* { return w->Label5(); }},
        {"Label6", [](Window1* w) -> QObject* { return w->Label6(); }},
        {"ROTSlider", [](Window1* w) -> QObject* { return w->ROTSlider(); }},
        {"PROTSlider", [](Window1* w) -> QObject* { return w->PROTSlider(); }},
        {"PAUSESlider", [](Window1* w) -> QObject* { return w->PAUSESlider(); }},
        {"RAMPSlider", [](Window1* w) -> QObject* { return w->RAMPSlider(); }},
        {"SerialConnection1", [](Window1* w) -> QObject* { return w->SerialConnection1(); }},
        {"DeviceListUpdater", [](Window1* w) -> QObject* { return w->DeviceListUpdater(); }},
        {"Welcome", [](Window1* w) -> QObject* { return w->Welcome(); }},
        {"TextArea1", [](Window1* w) -> QObject* { return w->TextArea1(); }},
        {"Label7", [](Window1* w) -> QObject* { return w->Label7(); }},
        {"Button1", [](Window1* w) -> QObject* { return w->Button1(); }},
        {"STARTButton", [](Window1* w) -> QObject* { return w->STARTButton(); }},
        {"STOPButton", [](Window1* w) -> QObject* { return w->STOPButton(); }},
        {"Button2", [](Window1* w) -> QObject* { return w->Button2(); }},
        {"Timer2", [](Window1* w) -> QObject* { return w->Timer2(); }},
    };
}

// Shared by the PAUSEFLD and Label6 rows in tooltips_data, so both controls are held to the same
// text. The escape is the single horizontal-ellipsis character that tooltips() counts.
const QString kPauseTip =
    QStringLiteral("Wait time in milliseconds between rotations \u2026 1000 milliseconds = 1 second");

// One bound event: how to raise it and the window method it must reach.
struct WiringRow {
    // The handler name the trace must show, exactly once, after raise. It also names the data row
    // in eventWiring_data.
    const char* method;
    // Run before trace_ is cleared, so any handler it sets off is not counted against the row.
    std::function<void(Window1*)> prepare;  // before the trace starts
    // Emits the control's signal directly with Q_EMIT, without mouse or keyboard input, so only
    // the binding between signal and handler is exercised.
    std::function<void(Window1*)> raise;
};

// A function-local static that is built on the first call and returned by reference, so
// eventWiring_data and every eventWiring row index into the same vector. The int column stored per
// row is an index into this vector, and it stays valid only because the order never changes
// between calls.
const std::vector<WiringRow>& wiring()
{
    // A slider's handler writes the value into its field; the field holds
    // that text already, so the field's own handler stays out of the trace.
    auto fieldAtZero = [](DesktopTextField* (Window1::*field)() const) {
        // Takes a pointer to one of the window's const field accessors and gives back a prepare
        // step that sets that field's text to "0". For example, fieldAtZero(&Window1::RPMFLD) sets
        // RPMFLD to "0", which matches the RPMSlider's starting value 0 checked in sliders().
        return [field](Window1* w) { (w->*field)()->SetText(QStringLiteral("0")); };
    };
    // The prepare step for every row whose raise needs no setup.
    auto nothing = [](Window1*) {};
    // 27 rows, one per bound event; eventWiring checks the count, so adding or dropping a binding
    // without changing this table fails every row.
    static const std::vector<WiringRow> rows = {
        {"RPMFLD_TextChanged", nothing, [](Window1* w) { Q_EMIT w->RPMFLD()->TextChanged(); }},
        {"RPMFLD_KeyUp", nothing, [](Window1* w) { Q_EMIT w->RPMFLD()->KeyUp(QStringLiteral("1")); }},
        {"ROTFLD_TextChanged", nothing, [](Window1* w) { Q_EMIT w->ROTFLD()->TextChanged(); }},
        {"ROTFLD_KeyUp", nothing, [](Window1* w) { Q_EMIT w->ROTFLD()->KeyUp(QStringLiteral("1")); }},
        {"PROTFLD_TextChanged", nothing, [](Window1* w) { Q_EMIT w->PROTFLD()->TextChanged(); }},
        {"PROTFLD_KeyUp", nothing, [](Window1* w) { Q_EMIT w->PROTFLD()->KeyUp(QStringLiteral("1")); }},
        {"PAUSEFLD_TextChanged", nothing, [](Window1* w) { Q_EMIT w->PAUSEFLD()->TextChanged(); }},
        {"PAUSEFLD_KeyUp", nothing, [](Window1* w) { Q_EMIT w->PAUSEFLD()->KeyUp(QStringLiteral("1")); }},
        {"RAMPFLD_TextChanged", nothing, [](Window1* w) { Q_EMIT w->RAMPFLD()->TextChanged(); }},
        {"RAMPFLD_KeyUp", nothing, [](Window1* w) { Q_EMIT w->RAMPFLD()->KeyUp(QStringLiteral("1")); }},
        {"RPMSlider_ValueChanged", fieldAtZero(&Window1::RPMFLD),
         [](Window1* w) { Q_EMIT w->RPMSlider()->ValueChanged(); }},
        {"ROTSlider_ValueChanged", fieldAtZero(&Window1::ROTFLD),
         [](Window1* w) { Q_EMIT w->ROTSlider()->ValueChanged(); }},
        {"PROTSlider_ValueChanged", fieldAtZero(&Window1::PROTFLD),
         [](Window1* w) { Q_EMIT w->PROTSlider()->ValueChanged(); }},
        {"PAUSESlider_ValueChanged", fieldAtZero(&Window1::PAUSEFLD),
         [](Window1* w) { Q_EMIT w->PAUSESlider()->ValueChanged(); }},
        {"RAMPSlider_ValueChanged", fieldAtZero(&Window1::RAMPFLD),
         [](Window1* w) { Q_EMIT w->RAMPSlider()->ValueChanged(); }},
        {"Timer1_Action", nothing, [](Window1* w) { Q_EMIT w->Timer1()->Action(); }},
        {"DevicesPopupMenu_SelectionChanged", nothing,
         [](Window1* w) { Q_EMIT w->DevicesPopupMenu()->SelectionChanged(QString()); }},
        {"ConnectButton_Pressed", nothing, [](Window1* w) { Q_EMIT w->ConnectButton()->Pressed(); }},
        {"SerialConnection1_DataReceived", nothing, [](Window1* w) { Q_EMIT w->SerialConnection1()->DataReceived(); }},
        {"SerialConnection1_Error", nothing,
         [](Window1* w) { Q_EMIT w->SerialConnection1()->Error(IOException(QStringLiteral("test"))); }},
        {"DeviceListUpdater_Action", nothing, [](Window1* w) { Q_EMIT w->DeviceListUpdater()->Action(); }},
        {"Welcome_Action", nothing, [](Window1* w) { Q_EMIT w->Welcome()->Action(); }},
        {"Button1_Pressed", nothing, [](Window1* w) { Q_EMIT w->Button1()->Pressed(); }},
        {"STARTButton_Pressed", nothing, [](Window1* w) { Q_EMIT w->STARTButton()->Pressed(); }},
        {"STOPButton_Pressed", nothing, [](Window1* w) { Q_EMIT w->STOPButton()->Pressed(); }},
        {"Button2_Pressed", nothing, [](Window1* w) { Q_EMIT w->Button2()->Pressed(); }},
        {"Timer2_Action", nothing, [](Window1* w) { Q_EMIT w->Timer2()->Action(); }},
    };
    // A reference to the static vector, valid for the life of the program.
    return rows;
}

}  // namespace

// Each test slot builds its own window through build(). init and cleanup close every window and
// reset the shared run values, the device source and the handler trace, so no state passes from
// one slot to the next.
class TstWindow1Layout : public QObject {
    Q_OBJECT

    std::unique_ptr<SeamRecorder> seams_;
    // The fake device source installed by init. Tests fill its devices list to decide which ports
    // the window's port list will see; cleanup detaches it with SetSource(nullptr).
    std::shared_ptr<FakeSerialDevices> devices_;
    // Names of the window handlers that have run, in order, appended by the trace hook that
    // build() installs.
    QStringList trace_;

    // A fresh Window1, with the handler trace running from before its
    // construction.
    Window1* build()
    {
        // The hook is installed before the constructor runs, so a handler called during
        // construction would be recorded; buildingRaisesNoHandler relies on this. The lambda
        // captures this, and cleanup removes the hook with SetHandlerTrace(nullptr).
        Runtime::SetHandlerTrace([this](const char* m) { trace_.append(QLatin1String(m)); });
        // The tests never delete the window themselves: CloseAllWindows in init and cleanup closes
        // it, and cleanup then checks that no live window remains.
        return Window1::Window1_();
    }

    // Gives null for unknown names, because ControlByName_ returns null for them
    // (unknownNameIsNilObject), and for non-widget controls, which qobject_cast rejects. Callers
    // pass only names of widget rows.
    static QWidget* widget(Window1* w, const char* name)
    {
        return qobject_cast<QWidget*>(w->ControlByName_(QLatin1String(name)));
    }

private Q_SLOTS:
    // Runs before each test function and before each data row.
    void init()
    {
        // Closes anything an earlier slot left open, so the new window is the only one.
        CloseAllWindows();
        // A fresh recorder, so the events a test checks come only from that test.
        seams_ = std::make_unique<SeamRecorder>();
        devices_ = FakeSerialDevices::Install();
        // Module1 and Module2 hold static run values shared by every window. startState, for
        // example, writes RPM 250 into Module1, and without this reset the next slot would start
        // with that value.
        Module1::Reset();
        Module2::ClearDigits();
        trace_.clear();
    }

    // Windows are closed first, while the trace hook, the recorder and the device source still
    // exist, so a handler running during close still has everything it uses. Only then are these
    // torn down.
    void cleanup()
    {
        CloseAllWindows();
        // A window still alive after CloseAllWindows fails the slot, before it can affect the next
        // one.
        QVERIFY(DesktopWindow::LiveWindows().isEmpty());
        Runtime::SetHandlerTrace(nullptr);
        seams_.reset();
        SerialDevices::SetSource(nullptr);
        Module1::Reset();
        Module2::ClearDigits();
    }

    // Waits until the window is exposed, because the menu bar height and the window flags are read
    // from a shown window.
    void windowProperties()
    {
        Window1* w = build();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvalen, Inc."));
        QCOMPARE(w->Content()->size(), QSize(1000, 600));
        const Qt::WindowFlags f = w->windowFlags();
        QVERIFY(f & Qt::WindowCloseButtonHint);
        QVERIFY(f & Qt::WindowMinimizeButtonHint);
        QVERIFY(f & Qt::WindowMaximizeButtonHint);
        QVERIFY(!(f & Qt::WindowFullscreenButtonHint));
        QVERIFY(!w->isFullScreen());
        QVERIFY(!w->isModal());
        // The sizes are those of the content area, under the menu bar.
        const int menu = w->menuWidget()->sizeHint().height();
        // Widths are compared directly, but heights include the menu bar, so its hint height is
        // subtracted. For example, with a 22 px menu, a minimumHeight of 86 gives 64 for the
        // content.
        QCOMPARE(w->minimumWidth(), 64);
        QCOMPARE(w->minimumHeight() - menu, 64);
        QCOMPARE(w->maximumWidth(), 32000);
        QCOMPARE(w->maximumHeight() - menu, 32000);
        // White is stored but the toolkit's own background shows.
        QCOMPARE(w->BackgroundColor(), QRgb(0xFFFFFF));
        // HasBackgroundColor off means the stored white is not applied.
        QVERIFY(!w->HasBackgroundColor());
        // The window colour must equal the application palette's colour for this widget, so the
        // stored white does not reach the palette.
        QCOMPARE(w->palette().color(QPalette::Window), QApplication::palette(w).color(QPalette::Window));
    }

    // All 31 controls, in creation order, each reached by its accessor as
    // the control registered under its name, of its declared class.
    void controlsInCreationOrder()
    {
        // Builds the expected name list from kControls in table order. ControlNames is compared as
        // a list, so a control created out of order fails even when every name is present.
        Window1* w = build();
        QStringList names;
        for (const ControlRow& c : kControls)
            names.append(QLatin1String(c.name));
        QCOMPARE(w->ControlNames(), names);
        // The explicit count guards against kControls itself losing or gaining a row.
        QCOMPARE(names.size(), 31);

        const auto acc = accessors();
        // All 31 names must be present. QHash::value returns an empty std::function for a missing
        // name, and calling it inside the loop would throw std::bad_function_call instead of
        // failing cleanly.
        QCOMPARE(acc.size(), 31);
        for (const ControlRow& c : kControls) {
            const QString name = QLatin1String(c.name);
            QObject* o = w->ControlByName_(name);
            QVERIFY2(o, c.name);
            // Compares the exact runtime class, not a base. A DesktopBevelButton where a
            // DesktopButton is expected fails here.
            QCOMPARE(QLatin1String(o->metaObject()->className()), QLatin1String(c.className));
            QCOMPARE(o->objectName(), name);
            // The typed accessor must return the same object as the lookup by name.
            QCOMPARE(acc.value(name)(w), o);
            // Every visual control sits directly on the window's content.
            if (auto* wid = qobject_cast<QWidget*>(o))
                QCOMPARE(wid->parentWidget(), w->Content());
            else
                QVERIFY(!c.rect.isValid());
        }
    }

    // clang-format off
    void typedLookupOfWrongClass_data()
    {
        // The lookup column holds a callable, so each row decides which ControlAs instantiation
        // runs, while the remaining columns carry the strings the message must contain.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<std::function<void(Window1*)>>("lookup");
        QTest::newRow("field as slider") << "RPMFLD" << "DesktopTextField" << "DesktopSlider"
                                         << std::function<void(Window1*)>([](Window1* w) {
                                                w->ControlAs<DesktopSlider>(QStringLiteral("RPMFLD"));
                                            });
        // STARTButton is a DesktopBevelButton. Asking for it as a DesktopButton must fail, which
        // shows the cast is exact and does not accept a related button class.
        QTest::newRow("bevel as push button") << "STARTButton" << "DesktopBevelButton" << "DesktopButton"
                                              << std::function<void(Window1*)>([](Window1* w) {
                                                     w->ControlAs<DesktopButton>(QStringLiteral("STARTButton"));
                                                 });
        // A non-widget control, asked for as another non-widget class.
        QTest::newRow("connection as timer") << "SerialConnection1" << "SerialConnection" << "Timer"
                                             << std::function<void(Window1*)>([](Window1* w) {
                                                    w->ControlAs<Timer>(QStringLiteral("SerialConnection1"));
                                                });
        QTest::newRow("text area as field") << "TextArea1" << "DesktopTextArea" << "DesktopTextField"
                                            << std::function<void(Window1*)>([](Window1* w) {
                                                   w->ControlAs<DesktopTextField>(QStringLiteral("TextArea1"));
                                               });
    }
    // clang-format on

    // A lookup that names a control of another class fails with the type
    // error, and the message names the control and both classes.
    void typedLookupOfWrongClass()
    {
        QFETCH(QString, name);
        QFETCH(QString, actual);
        QFETCH(QString, asked);
        QFETCH(std::function<void(Window1*)>, lookup);
        Window1* w = build();
        // Only TypeMismatchException is caught. If lookup returns normally, QFAIL ends the row;
        // any other exception type is not handled here.
        try {
            lookup(w);
            QFAIL("no exception");
        } catch (const TypeMismatchException& e) {
            // The name must appear inside double quotes. A message such as "RPMFLD" with its
            // quotes passes; one that mentions only the two classes does not.
            QVERIFY2(e.Message().contains(QLatin1Char('"') + name + QLatin1Char('"')), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(actual), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(asked), qPrintable(e.Message()));
            // The exception reports its own class name as a string, separate from its C++ type.
            QCOMPARE(e.ClassName(), QStringLiteral("TypeMismatchException"));
        }
    }

    void unknownNameIsNilObject()
    {
        Window1* w = build();
        // Three names that match no control: an unknown one, the real name RPMFLD in lower case
        // (so the lookup is case-sensitive), and an empty one. Each must give null from
        // ControlByName_, and NilObjectException from the typed lookup.
        for (const QString& name : {QStringLiteral("NoSuchControl"), QStringLiteral("rpmfld"), QString()}) {
            QVERIFY(!w->ControlByName_(name));
            try {
                w->ControlAs<DesktopTextField>(name);
                QFAIL("no exception");
            } catch (const NilObjectException& e) {
                // The message quotes the name that was asked for, not the name of some control
                // that exists.
                QVERIFY2(e.Message().contains(QLatin1Char('"') + name + QLatin1Char('"')), qPrintable(e.Message()));
            }
        }
    }

    // Only widget rows pass the isValid filter: 31 controls minus the 5 timers and the serial
    // connection give 26 data rows.
    void geometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("tabIndex");
        QTest::addColumn<bool>("tabStop");
        for (const ControlRow& c : kControls)
            if (c.rect.isValid())
                QTest::newRow(c.name) << QString::fromLatin1(c.name) << c.rect << c.tabIndex << c.tabStop;
    }

    // Place, size and tab settings; every visual control is shown.
    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(int, tabIndex);
        QFETCH(bool, tabStop);
        Window1* w = build();
        auto* wid = qobject_cast<QWidget*>(w->ControlByName_(name));
        QVERIFY(wid);
        // The geometry is relative to the Content widget, which controlsInCreationOrder checks is
        // the parent of every widget control.
        QCOMPARE(wid->geometry(), rect);
        // True right after build(), since buildingRaisesNoHandler shows that build() returns a
        // visible window.
        QVERIFY(wid->isVisible());
        // TabIndex and TabStop are read through WindowControl. A widget that does not implement it
        // fails the QVERIFY instead of crashing on a null pointer.
        auto* c = dynamic_cast<WindowControl*>(wid);
        QVERIFY(c);
        QCOMPARE(c->TabIndex(), tabIndex);
        QCOMPARE(c->TabStop(), tabStop);
    }

    // Resizing the window neither moves nor stretches a control.
    void controlsStayAnchoredTopLeft()
    {
        Window1* w = build();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const int menu = w->menuWidget()->sizeHint().height();
        // Three content sizes: larger than the layout, smaller than it (400 wide, while TextArea1
        // reaches x = 980), and back to 1000 x 600. resize acts on the whole window, so the menu
        // height is added: content 400 x 250 becomes resize(400, 250 + menu).
        for (const QSize content : {QSize(1400, 900), QSize(400, 250), QSize(1000, 600)}) {
            w->resize(content.width(), content.height() + menu);
            // The window system may apply a resize later, so the test waits for the content size
            // before reading the geometries.
            QVERIFY(WaitFor([&] { return w->Content()->size() == content; }));
            for (const ControlRow& c : kControls)
                if (c.rect.isValid())
                    QCOMPARE(widget(w, c.name)->geometry(), c.rect);
        }
    }

    // clang-format off
    void fonts_data()
    {
        QTest::addColumn<QString>("name");
        // An empty family turns the row into a comparison with QApplication::font; the pixel size
        // 0 given for these rows is not read.
        QTest::addColumn<QString>("family");  // empty: the desktop's default font
        QTest::addColumn<int>("pixelSize");   // sizes are device-independent pixels
        QTest::addColumn<bool>("bold");
        for (const char* f : {"RPMFLD", "ROTFLD", "PROTFLD", "PAUSEFLD", "RAMPFLD"})
            QTest::newRow(f) << f << "Arial" << 35 << false;
        for (const char* l : {"Label1", "Label3", "Label4", "Label5", "Label6"})
            QTest::newRow(l) << l << "Arial" << 25 << true;
        for (const char* n : {"Label2", "DevicesPopupMenu", "ConnectButton"})
            QTest::newRow(n) << n << "Arial" << 15 << true;
        QTest::newRow("STARTButton") << "STARTButton" << "Courier" << 25 << true;
        QTest::newRow("STOPButton") << "STOPButton" << "Courier" << 25 << true;
        // Controls left at the desktop font: the preview field, the log, the command label and the
        // two push buttons.
        for (const char* s : {"TextField2", "TextArea1", "Label7", "Button1", "Button2"})
            QTest::newRow(s) << s << "" << 0 << false;
    }
    // clang-format on

    void fonts()
    {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        Window1* w = build();
        const QFont f = widget(w, qPrintable(name))->font();
        const QFont system = QApplication::font();
        // For the default font, the pixel size and the point size are both compared. A font sized
        // in points reports pixelSize -1, so only the pair together shows the size is unchanged.
        if (family.isEmpty()) {
            QCOMPARE(f.family(), system.family());
            QCOMPARE(f.pixelSize(), system.pixelSize());
            QCOMPARE(f.pointSizeF(), system.pointSizeF());
        } else {
            QCOMPARE(f.family(), family);
            QCOMPARE(f.pixelSize(), pixelSize);
        }
        // Bold is checked in both branches, so even a default-font control must not be bold.
        QCOMPARE(f.bold(), bold);
        QVERIFY(!f.italic());
        QVERIFY(!f.underline());
    }

    // clang-format off
    void tooltips_data()
    {
        // An empty expected tooltip means the control must have none; these rows guard against a
        // tip appearing where none is set.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("RPMFLD") << "RPMFLD" << "MAX RPM 1000";
        QTest::newRow("ROTFLD") << "ROTFLD" << "";
        QTest::newRow("PROTFLD") << "PROTFLD" << "Value from 0 to 9";
        QTest::newRow("PAUSEFLD") << "PAUSEFLD" << kPauseTip;
        QTest::newRow("RAMPFLD") << "RAMPFLD" << "";
        QTest::newRow("Label6") << "Label6" << kPauseTip;
        QTest::newRow("STARTButton") << "STARTButton" << "";
        QTest::newRow("STOPButton") << "STOPButton" << "EMERGENCY STOP Press Space Bar";
        QTest::newRow("ConnectButton") << "ConnectButton" << "";
        QTest::newRow("RPMSlider") << "RPMSlider" << "";
    }
    // clang-format on

    void tooltips()
    {
        QFETCH(QString, name);
        QFETCH(QString, tooltip);
        Window1* w = build();
        const QString tip = widget(w, qPrintable(name))->toolTip();
        QCOMPARE(tip, tooltip);
        // Only the two rows built from kPauseTip get the extra checks.
        if (name == QLatin1String("PAUSEFLD") || name == QLatin1String("Label6")) {
            // one horizontal ellipsis, a space on each side
            QCOMPARE(tip.count(QChar(0x2026)), 1);
            QVERIFY(tip.contains(QStringLiteral("rotations \u2026 1000")));
            // Three full stops would read the same on screen, so the test refuses them next to the
            // single-character check.
            QVERIFY(!tip.contains(QStringLiteral("...")));
        }
    }

    // clang-format off
    void labels_data()
    {
        // centred tests only the horizontal-centre bit of the alignment; wraps is wordWrap.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("Label1") << "Label1" << "RPM" << false << false;
        QTest::newRow("Label2") << "Label2" << "Select COM Port :" << false << false;
        QTest::newRow("Label3") << "Label3" << "RAMPING" << false << false;
        QTest::newRow("Label4") << "Label4" << "ROTATIONS" << false << false;
        QTest::newRow("Label5") << "Label5" << "PARTIAL ROTATIONS" << true << true;
        QTest::newRow("Label6") << "Label6" << "PAUSE" << true << false;
        QTest::newRow("Label7") << "Label7" << "Serial command to send:" << false << false;
    }
    // clang-format on

    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, centred);
        QFETCH(bool, wraps);
        Window1* w = build();
        auto* l = w->ControlAs<DesktopLabel>(name);
        QCOMPARE(l->Text(), text);
        QCOMPARE(bool(l->alignment() & Qt::AlignHCenter), centred);
        QCOMPARE(l->wordWrap(), wraps);
        // Label text cannot be selected or followed as a link.
        QCOMPARE(l->textInteractionFlags(), Qt::TextInteractionFlags(Qt::NoTextInteraction));
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    // Each "9" of a mask is one optional digit position: digits only, at
    // most as many as the mask has positions.
    // clang-format off
    void fieldMasks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("digits");
        QTest::newRow("RPMFLD") << "RPMFLD" << "9999" << 4;
        QTest::newRow("ROTFLD") << "ROTFLD" << "9999" << 4;
        QTest::newRow("PROTFLD") << "PROTFLD" << "9" << 1;
        QTest::newRow("PAUSEFLD") << "PAUSEFLD" << "99999" << 5;
        QTest::newRow("RAMPFLD") << "RAMPFLD" << "999" << 3;
    }
    // clang-format on

    void fieldMasks()
    {
        QFETCH(QString, field);
        QFETCH(QString, mask);
        QFETCH(int, digits);
        Window1* w = build();
        auto* f = w->ControlAs<DesktopTextField>(field);
        QCOMPARE(f->ValidationMask(), mask);
        // The mask is applied through a QValidator on the field. validate takes the text and
        // position by reference, which is why check works on its own copy of the text.
        const QValidator* v = f->validator();
        QVERIFY(v);
        auto check = [v](QString text) {
            int pos = 0;
            return v->validate(text, pos);
        };
        // Every position is optional, so an empty field is acceptable.
        QCOMPARE(check(QString()), QValidator::Acceptable);
        // A full field of the highest and of the lowest digit is accepted, for example "99999" and
        // "00000" for PAUSEFLD.
        QCOMPARE(check(QStringLiteral("9").repeated(digits)), QValidator::Acceptable);
        QCOMPARE(check(QStringLiteral("0").repeated(digits)), QValidator::Acceptable);
        // One digit more than the mask allows is refused: "11111" for RPMFLD, "11" for PROTFLD.
        QVERIFY(check(QStringLiteral("1").repeated(digits + 1)) == QValidator::Invalid);
        // Refused inputs: a letter, either sign, a space, a decimal point, and a decimal digit
        // from another script, which shows the mask takes ASCII digits only.
        for (const QString& bad : {QStringLiteral("a"), QStringLiteral("-1"), QStringLiteral("+1"), QStringLiteral(" "),
                                   QStringLiteral("1.0"), QStringLiteral("\u0661")})
            QVERIFY2(check(bad) == QValidator::Invalid, qPrintable(bad));
    }

    // Typed keys: a key the mask refuses leaves the text as it was and
    // reaches no handler of the program, so the letters that are shortcuts
    // in the window (a, A, s, S, d, D) do nothing while a field has the
    // focus. (The values stay within the sliders' ranges: the clamping of
    // larger ones is the run values' business.)
    // clang-format off
    void typedKeysInFields_data()
    {
        // expected is the text left after every key of typed has been offered in turn, so refused
        // keys simply drop out of it.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // The fifth keystroke is refused, so "10000" leaves "1000".
        QTest::newRow("RPM fifth digit refused") << "RPMFLD" << "10000" << "1000";
        QTest::newRow("RPM refuses letters") << "RPMFLD" << "9a8b" << "98";
        // Of six keys only the final digit is accepted: "-+ .,1" leaves "1".
        QTest::newRow("RPM refuses signs") << "RPMFLD" << "-+ .,1" << "1";
        QTest::newRow("PROT one digit") << "PROTFLD" << "78" << "7";
        QTest::newRow("PAUSE five digits") << "PAUSEFLD" << "123456" << "12345";
        QTest::newRow("RAMP three digits") << "RAMPFLD" << "1000" << "100";
        QTest::newRow("shortcut letters refused") << "RPMFLD" << "aAsSdD" << "";
        QTest::newRow("PROT refuses letters") << "PROTFLD" << "x" << "";
    }
    // clang-format on

    void typedKeysInFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        Window1* w = build();
        // The window must be active and the field must hold the focus, or keyClicks would deliver
        // the keys to another widget.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* f = w->ControlAs<DesktopTextField>(field);
        f->setFocus(Qt::OtherFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == f; }));
        // Cleared after the focus change, so the trace holds only what the typing itself sets off.
        trace_.clear();
        // Sent to the focus widget, as real typing would be, so the keys pass through the
        // validator.
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QCOMPARE(f->Text(), expected);
        // No shortcut ran: nothing connected, started or reported.
        QVERIFY2(seams_->events.isEmpty(), qPrintable(seams_->events.join(QLatin1Char(','))));
        // The captions show that no S shortcut started a run and no A shortcut connected.
        QCOMPARE(w->STARTButton()->Caption(), QStringLiteral("START"));
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("CONNECT"));
        // The trace is checked only when every key was refused. An accepted digit changes the text
        // and rightly runs the field's bound TextChanged and KeyUp handlers, as the wiring table
        // shows.
        if (expected.isEmpty())
            QVERIFY2(trace_.isEmpty(), qPrintable(trace_.join(QLatin1Char(','))));
    }

    void textFields()
    {
        Window1* w = build();
        for (const char* n : {"RPMFLD", "ROTFLD", "PROTFLD", "PAUSEFLD", "RAMPFLD", "TextField2"}) {
            auto* f = w->ControlAs<DesktopTextField>(QLatin1String(n));
            // TextField2 is the preview field: read-only and left-aligned, while the five value
            // fields are editable and centred.
            const bool preview = QByteArray(n) == "TextField2";
            QCOMPARE(f->ReadOnly(), preview);
            QCOMPARE(bool(f->alignment() & Qt::AlignHCenter), !preview);
            QVERIFY(f->hasFrame());
            QCOMPARE(f->echoMode(), QLineEdit::Normal);
            QCOMPARE(f->placeholderText(), QString());
            QCOMPARE(f->palette().color(QPalette::Base), QColor(Qt::white));
            QCOMPARE(f->palette().color(QPalette::Text), QColor(Qt::black));
        }
        // The preview field has no mask at all, so it can hold a whole command line such as the
        // one set in unboundControlsRaiseNothing.
        QCOMPARE(w->TextField2()->ValidationMask(), QString());
        // The reply log: the operator can type into it; it wraps, scrolls
        // vertically only, and Tab moves on instead of being typed.
        DesktopTextArea* log = w->TextArea1();
        QVERIFY(!log->ReadOnly());
        QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(log->tabChangesFocus());
        QCOMPARE(log->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(log->palette().color(QPalette::Text), QColor(Qt::black));
    }

    void sliders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maximum");
        // The maxima differ per value, while the minimum, steps and tick placement checked below
        // are the same for all five sliders.
        QTest::newRow("RPMSlider") << "RPMSlider" << 1000;
        QTest::newRow("ROTSlider") << "ROTSlider" << 500;
        QTest::newRow("PROTSlider") << "PROTSlider" << 9;
        QTest::newRow("PAUSESlider") << "PAUSESlider" << 32765;
        QTest::newRow("RAMPSlider") << "RAMPSlider" << 100;
    }

    void sliders()
    {
        QFETCH(QString, name);
        QFETCH(int, maximum);
        Window1* w = build();
        auto* s = w->ControlAs<DesktopSlider>(name);
        QCOMPARE(s->minimum(), 0);
        QCOMPARE(s->maximum(), maximum);
        QCOMPARE(s->Value(), 0);
        QCOMPARE(s->singleStep(), 1);
        QCOMPARE(s->pageStep(), 20);
        // Tracking on means ValueChanged is raised while the slider is dragged, not only when it
        // is released.
        QVERIFY(s->hasTracking());
        QCOMPARE(s->orientation(), Qt::Horizontal);
        QCOMPARE(s->tickPosition(), QSlider::TicksBelow);

        // The marks can be told apart: several of them, none crowded into
        // its neighbour (a mark per page step over a wide range draws one
        // solid bar).
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Positions in pixels of the drawn tick marks, so the window must be exposed before they
        // are measured.
        const QList<int> marks = TickMarks(s);
        QVERIFY2(marks.size() >= 3, qPrintable(QStringLiteral("%1 tick marks").arg(marks.size())));
        // Adjacent marks must be at least 4 px apart. For example, a mark every page step of 20 on
        // PAUSESlider's 0 to 32765 would put about 1638 marks across its 138 px, under 0.1 px
        // apart.
        for (qsizetype i = 1; i < marks.size(); ++i)
            QVERIFY2(marks[i] - marks[i - 1] >= 4,
                     qPrintable(QStringLiteral("tick marks at %1 and %2 px").arg(marks[i - 1]).arg(marks[i])));
    }

    // clang-format off
    void buttons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        // Bevel rows carry a value here, but only push buttons have a Default property, so it is
        // read only in the DesktopButton branch.
        QTest::addColumn<bool>("isDefault");  // push buttons only
        QTest::newRow("ConnectButton") << "ConnectButton" << "CONNECT" << true << true;
        QTest::newRow("Button1") << "Button1" << "Clear" << true << true;
        // The Timer button starts disabled, as do both bevel buttons.
        QTest::newRow("Button2") << "Button2" << "Timer" << false << true;
        QTest::newRow("STARTButton") << "STARTButton" << "START" << false << false;
        QTest::newRow("STOPButton") << "STOPButton" << "STOP" << false << false;
    }
    // clang-format on

    void buttons()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(bool, isDefault);
        Window1* w = build();
        // WindowKeyButton is asked for because it serves both the push and the bevel rows with a
        // single lookup.
        auto* b = w->ControlAs<detail::WindowKeyButton>(name);
        QCOMPARE(b->Caption(), caption);
        QCOMPARE(b->isEnabled(), enabled);
        QVERIFY(!b->isCheckable());
        QVERIFY(!b->menu());
        // qobject_cast separates push buttons from bevel buttons; bevel buttons do not derive from
        // DesktopButton, as the typed-lookup test shows.
        if (auto* push = qobject_cast<DesktopButton*>(b)) {
            QCOMPARE(push->Default(), isDefault);
            // Not a cancel button: Escape does not press it.
            QSignalSpy pressed(push, &DesktopButton::Pressed);
            // Escape is sent to the window, and the spy confirms no push button counts as the
            // cancel button.
            QTest::keyClick(w, Qt::Key_Escape);
            QCOMPARE(pressed.count(), 0);
        } else {
            // Bevel buttons take the focus.
            QVERIFY(b->focusPolicy() != Qt::NoFocus);
            QCOMPARE(b->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::black));
        }
    }

    // Each bevel button holds its face colour from creation on, but shows
    // it only while HasBackgroundColor is on.
    void bevelFacesStoredButNotShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRgb>("face");
        QTest::newRow("STARTButton") << "STARTButton" << QRgb(0x80FF80);
        QTest::newRow("STOPButton") << "STOPButton" << QRgb(0xFF1B0F);
    }

    void bevelFacesStoredButNotShown()
    {
        QFETCH(QString, name);
        QFETCH(QRgb, face);
        Window1* w = build();
        auto* b = w->ControlAs<DesktopBevelButton>(name);
        // Bevel buttons start disabled (buttons_data), so the colour shown with the face turned
        // off is the palette's disabled button colour.
        const QColor plain = QApplication::palette(b).color(QPalette::Disabled, QPalette::Button);
        QCOMPARE(b->BackgroundColor(), face);
        QVERIFY(!b->HasBackgroundColor());
        QCOMPARE(b->ShownFaceColor(), plain);
        QVERIFY(b->ShownFaceColor() != QColor(face));

        // Turning the face on shows the stored colour, and enabling the button then leaves it in
        // place.
        b->SetHasBackgroundColor(true);
        QCOMPARE(b->ShownFaceColor(), QColor(face));
        b->setEnabled(true);
        QCOMPARE(b->ShownFaceColor(), QColor(face));
        b->SetHasBackgroundColor(false);
        // With the face off again and the button now enabled, the active palette colour shows,
        // while the stored face stays as it was.
        QCOMPARE(b->ShownFaceColor(), QApplication::palette(b).color(QPalette::Active, QPalette::Button));
        QCOMPARE(b->BackgroundColor(), face);
    }

    // The timers as the layout creates them (read before the event loop had
    // a chance to tick one).
    void timersAtCreation()
    {
        // Read straight after build(), with no wait, so no timer has fired yet. A single-shot
        // timer that had already run would report a different mode.
        Window1* w = build();
        using RM = Timer::RunModes;
        QCOMPARE(w->Timer1()->RunMode(), RM::Multiple);
        QCOMPARE(w->Timer1()->Period(), 1000);
        QCOMPARE(w->DeviceListUpdater()->RunMode(), RM::Multiple);
        // The port list refresh runs every 250 ms, which portListFollowsDeviceSource waits on.
        QCOMPARE(w->DeviceListUpdater()->Period(), 250);
        QCOMPARE(w->Welcome()->RunMode(), RM::Off);
        QCOMPARE(w->Welcome()->Period(), 1000);
        QCOMPARE(w->Timer2()->RunMode(), RM::Off);
        // Timer2 is the focus timer: off until a handled key or START sets it to Single (see the
        // keys tests).
        QCOMPARE(w->Timer2()->Period(), 250);
    }

    void serialSettingsAtCreation()
    {
        Window1* w = build();
        SerialConnection* c = w->SerialConnection1();
        const SerialSettings& s = c->Settings();
        QCOMPARE(s.baud, BaudRate::Baud9600);
        QCOMPARE(s.bits, DataBits::Data8);
        QCOMPARE(s.parity, Parity::None);
        QCOMPARE(s.stopBit, StopBits::One);
        // The index numbers the layout stores.
        QCOMPARE(int(s.baud), 8);
        QCOMPARE(int(s.bits), 3);
        QCOMPARE(int(s.parity), 0);
        QCOMPARE(int(s.stopBit), 0);
        QVERIFY(!s.xon);
        QVERIFY(!s.cts);
        QVERIFY(!s.dataTerminalReady);
        QVERIFY(!s.requestToSend);
        // No device is chosen and no port is open until the operator connects.
        QVERIFY(!c->Device().has_value());
        QVERIFY(!c->IsConnected());
    }

    // The state the operator first sees. The run values left in Module1 by
    // earlier use are not shown, and building the window does not touch them.
    void startState()
    {
        // Set after init's Reset, so any non-zero value shown in a field could only have come from
        // Module1.
        Module1::RPM = 250;
        Module1::PAUSE = 1000;
        Window1* w = build();
        for (const char* f : {"RPMFLD", "ROTFLD", "PROTFLD", "PAUSEFLD", "RAMPFLD", "TextField2"})
            QCOMPARE(w->ControlAs<DesktopTextField>(QLatin1String(f))->Text(), QString());
        for (const char* s : {"RPMSlider", "ROTSlider", "PROTSlider", "PAUSESlider", "RAMPSlider"})
            QCOMPARE(w->ControlAs<DesktopSlider>(QLatin1String(s))->Value(), 0);
        QCOMPARE(w->TextArea1()->Text(), QString());
        // The port list is still empty because DeviceListUpdater has not ticked yet; -1 means no
        // row is selected.
        QCOMPARE(w->DevicesPopupMenu()->RowCount(), 0);
        QCOMPARE(w->DevicesPopupMenu()->SelectedRowIndex(), -1);
        QVERIFY(w->DevicesPopupMenu()->isEnabled());
        QVERIFY(w->ConnectButton()->isEnabled());
        QVERIFY(!w->STARTButton()->HasBackgroundColor());
        QVERIFY(!w->STOPButton()->HasBackgroundColor());
        // Building the window leaves the shared run values exactly as they were.
        QCOMPARE(Module1::RPM, 250);
        QCOMPARE(Module1::PAUSE, 1000);
        QVERIFY(seams_->events.isEmpty());
    }

    // The port list shows the devices' names as the device source lists
    // them, in its order, once the refresh timer has run.
    void portListFollowsDeviceSource()
    {
        // The two devices are listed out of alphabetical order, so a list that sorted them would
        // fail the row checks below. The paths do not exist, so no port can actually open.
        devices_->devices = {SerialDevice(QStringLiteral("ttyUSB1"), QStringLiteral("/nonexistent/ttyUSB1")),
                             SerialDevice(QStringLiteral("ttyACM0"), QStringLiteral("/nonexistent/ttyACM0"))};
        Window1* w = build();
        QCOMPARE(w->DevicesPopupMenu()->RowCount(), 0);
        // Filled only by DeviceListUpdater's first 250 ms tick, so the count is waited for rather
        // than read.
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 2; }));
        QCOMPARE(w->DevicesPopupMenu()->RowTextAt(0), QStringLiteral("ttyUSB1"));
        QCOMPARE(w->DevicesPopupMenu()->RowTextAt(1), QStringLiteral("ttyACM0"));
        QVERIFY(seams_->events.isEmpty());
    }

    // Applying the layout values raises no handler: nothing is traced from
    // the start of the construction until the event loop runs a timer.
    void buildingRaisesNoHandler()
    {
        // A device is present so that a handler run during construction would have a port to react
        // to.
        devices_->devices = {SerialDevice(QStringLiteral("ttyUSB1"), QStringLiteral("/nonexistent/ttyUSB1"))};
        Window1* w = build();
        QVERIFY(w->isVisible());
        QVERIFY2(trace_.isEmpty(), qPrintable(trace_.join(QLatin1Char(','))));
        // Still the 0 that init's Reset left.
        QCOMPARE(Module1::RPM, 0);
        QVERIFY(seams_->events.isEmpty());
    }

    void eventWiring_data()
    {
        QTest::addColumn<int>("row");
        // Each data row is named after the handler it expects and carries the row's index into
        // wiring().
        for (size_t i = 0; i < wiring().size(); ++i)
            QTest::newRow(wiring()[i].method) << int(i);
    }

    // Raising each of the 27 bound events runs exactly its window method,
    // once.
    void eventWiring()
    {
        QFETCH(int, row);
        QCOMPARE(wiring().size(), size_t(27));
        const WiringRow& r = wiring()[size_t(row)];
        Window1* w = build();
        // prepare runs before the trace is cleared, so only raise is measured.
        r.prepare(w);
        trace_.clear();
        r.raise(w);
        // Exactly one entry, equal to the expected method. A second handler, or the same handler
        // twice, fails the row.
        QCOMPARE(trace_, QStringList{QLatin1String(r.method)});
    }

    // The handler names are the window's methods: a control that has no
    // bound event (labels, the separator, the preview, the log) raises none.
    void unboundControlsRaiseNothing()
    {
        Window1* w = build();
        trace_.clear();
        // SetText on controls with no bound event must leave the trace empty.
        w->TextField2()->SetText(QStringLiteral("<1,2,3,4,5>"));
        w->TextArea1()->SetText(QStringLiteral("typed by the operator"));
        w->Label1()->SetText(QStringLiteral("x"));
        QVERIFY2(trace_.isEmpty(), qPrintable(trace_.join(QLatin1Char(','))));
    }
};

// Creates the application object and runs every private slot of TstWindow1Layout in order. The moc
// include supplies the meta-object, because the class is declared in this .cpp file.
QTEST_MAIN(TstWindow1Layout)
#include "tst_window1_layout.moc"

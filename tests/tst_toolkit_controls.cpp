// The controls of the toolkit layer, made on a bare test window: what the
// windows rely on from each of them, and the event boundary that keeps a
// failing handler from unwinding through Qt's event loop.

#include "Pixels.h"
#include "TestSupport.h"
#include "toolkit/Controls.h"
#include "toolkit/DesktopWindow.h"
#include "toolkit/Events.h"
#include "toolkit/Layout.h"
#include "toolkit/Platform.h"
#include "toolkit/Runtime.h"
#include "toolkit/Timer.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextDocument>
#include <QtTest>
#include <stdexcept>

namespace {

// A plain top-level window to put controls on. It records the keys and mouse
// presses that its children let through to it.
class HostWindow : public QWidget {
public:
    HostWindow() { resize(480, 320); }
    QStringList keys;
    int mousePresses = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        keys.append(e->text());
        e->ignore();
    }
    void mousePressEvent(QMouseEvent*) override { ++mousePresses; }
};

// Shows the host and makes it the active window, so focus and typed keys
// behave as in the program's windows.
bool activate(QWidget* w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// Gives w the keyboard focus and answers whether it has it.
bool focus(QWidget* w)
{
    w->setFocus(Qt::OtherFocusReason);
    return QApplication::focusWidget() == w;
}

QString allLatin1ExceptLineEnds()
{
    QString s;
    for (int c = 1; c < 256; ++c)
        if (c != '\r' && c != '\n')
            s.append(QChar(c));
    return s;
}

// A window of our own, built through the layout table like the program's,
// whose handlers throw on request.
class BoundaryWindow : public DesktopWindow {
    Q_OBJECT
public:
    BoundaryWindow() : DesktopWindow(QStringLiteral("Test.BoundaryWindow")) {}

    void Layout() override { SetProperties_(WindowLayout{.width = 300, .height = 200, .title = "boundary"}); }
    void CreateControls() override
    {
        static const std::vector<ControlLayout> controls = {
            {.name = "Button", .kind = ControlKind::Button, .rect = {10, 10, 80, 24}, .text = "Go"},
            {.name = "Caption", .kind = ControlKind::Label, .rect = {10, 50, 120, 24}, .text = "caption"},
            {.name = "Ticker", .kind = ControlKind::Timer, .runMode = Timer::RunModes::Off, .period = 1},
        };
        CreateControlsFrom(*this, controls, 0);
        KELMORA_ON(Button, Pressed);
        BindMouseDown(this, Caption(), &BoundaryWindow::Caption_MouseDown, "Caption_MouseDown");
        KELMORA_ON(Ticker, Action);
    }
    bool Event_KeyDown(const QString&) override
    {
        ++calls;
        fail();
        return true;
    }
    QSet<QString> HandledEvents() const override { return HandledEventsOf<BoundaryWindow>(); }

    void Button_Pressed(DesktopButton*)
    {
        ++calls;
        fail();
    }
    bool Caption_MouseDown(DesktopLabel*, qint64, qint64)
    {
        ++calls;
        fail();
        return true;
    }
    void Ticker_Action(Timer*)
    {
        ++calls;
        fail();
    }

    DesktopButton* Button() const { return ControlAs<DesktopButton>(QStringLiteral("Button")); }
    DesktopLabel* Caption() const { return ControlAs<DesktopLabel>(QStringLiteral("Caption")); }
    Timer* Ticker() const { return ControlAs<Timer>(QStringLiteral("Ticker")); }

    int calls = 0;
    std::function<void()> thrower;  // run (once) by the next handler

private:
    void fail()
    {
        if (auto t = std::exchange(thrower, nullptr))
            t();
    }
};

using Thrower = std::function<void()>;

// A window of our own whose tab order runs through every kind of control the
// stop keys meet: a log, buttons, a field that takes any text and a
// digits-only one. It counts the keys that reach its KeyDown.
class FocusWindow : public DesktopWindow {
    Q_OBJECT
public:
    FocusWindow() : DesktopWindow(QStringLiteral("Test.FocusWindow")) {}

    void Layout() override { SetProperties_(WindowLayout{.width = 400, .height = 300, .title = "focus"}); }
    void CreateControls() override
    {
        using K = ControlKind;
        static const std::vector<ControlLayout> controls = {
            {.name = "Log", .kind = K::TextArea, .rect = {10, 150, 380, 140}, .tabIndex = 0, .multiline = true},
            {.name = "First", .kind = K::Button, .rect = {10, 10, 80, 24}, .tabIndex = 1, .text = "First"},
            {.name = "Note", .kind = K::TextField, .rect = {10, 40, 120, 24}, .tabIndex = 2},
            {.name = "Digits", .kind = K::TextField, .rect = {10, 70, 120, 24}, .tabIndex = 3, .mask = "99"},
            {.name = "Last", .kind = K::BevelButton, .rect = {10, 100, 80, 24}, .tabIndex = 4, .text = "Last"},
        };
        CreateControlsFrom(*this, controls, 0);
    }
    bool Event_KeyDown(const QString& key) override
    {
        keys.append(key);
        return true;
    }
    QSet<QString> HandledEvents() const override { return HandledEventsOf<FocusWindow>(); }

    QWidget* control(const QString& name) const { return ControlAs<QWidget>(name); }
    QStringList keys;
};

}  // namespace

Q_DECLARE_METATYPE(Thrower)

class ToolkitControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Runtime::SetUnhandledExceptionHook(nullptr); }

    // ------------------------------------------------------------- slider

    void sliderSetValue_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("given");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<bool>("raised");
        QTest::newRow("within range") << qint64(500) << qint64(700) << qint64(700) << true;
        QTest::newRow("above max from below max") << qint64(500) << qint64(5000) << qint64(1000) << true;
        // Qt stays silent here; the mirror field must still learn that 9999
        // became 1000.
        QTest::newRow("above max while at max") << qint64(1000) << qint64(9999) << qint64(1000) << true;
        QTest::newRow("below min") << qint64(500) << qint64(-5) << qint64(0) << true;
        QTest::newRow("below min while at min") << qint64(0) << qint64(-1) << qint64(0) << true;
        QTest::newRow("same value") << qint64(500) << qint64(500) << qint64(500) << false;
        QTest::newRow("max while at max") << qint64(1000) << qint64(1000) << qint64(1000) << false;
        // A 64-bit value must be clamped before it is narrowed to Qt's int.
        QTest::newRow("beyond 32 bits") << qint64(500) << (qint64(1) << 32) + 10 << qint64(1000) << true;
        QTest::newRow("below -2^32") << qint64(500) << -(qint64(1) << 32) + 10 << qint64(0) << true;
    }

    void sliderSetValue()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, given);
        QFETCH(qint64, expected);
        QFETCH(bool, raised);

        DesktopSlider slider;
        slider.SetMinimumValue(0);
        slider.SetMaximumValue(1000);
        slider.SetValue(start);
        QCOMPARE(slider.Value(), start);

        // What a handler mirroring the slider sees while the event runs.
        QList<qint64> seen;
        connect(&slider, &DesktopSlider::ValueChanged, this, [&] { seen.append(slider.Value()); });
        slider.SetValue(given);

        QCOMPARE(slider.Value(), expected);
        QCOMPARE(seen, raised ? QList<qint64>{expected} : QList<qint64>{});
    }

    // Tick marks at a round interval that leaves them apart, whatever the
    // range and however wide the slider; a range or width set after the
    // layout (the order the windows use, or a resize) is followed.
    void sliderTickMarksReadable_data()
    {
        QTest::addColumn<qint64>("minimum");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rangeLast");  // range set after the width
        QTest::newRow("0..9") << qint64(0) << qint64(9) << 138 << false;
        QTest::newRow("0..1") << qint64(0) << qint64(1) << 138 << false;
        QTest::newRow("0..100") << qint64(0) << qint64(100) << 138 << true;
        QTest::newRow("0..1000") << qint64(0) << qint64(1000) << 138 << false;
        QTest::newRow("0..32765") << qint64(0) << qint64(32765) << 138 << false;
        QTest::newRow("0..32765, range last") << qint64(0) << qint64(32765) << 138 << true;
        QTest::newRow("0..32765, narrow") << qint64(0) << qint64(32765) << 50 << false;
        QTest::newRow("0..32765, wide") << qint64(0) << qint64(32765) << 900 << true;
        QTest::newRow("-50..50") << qint64(-50) << qint64(50) << 138 << false;
        QTest::newRow("0..10^9") << qint64(0) << qint64(1000000000) << 138 << false;
    }

    void sliderTickMarksReadable()
    {
        QFETCH(qint64, minimum);
        QFETCH(qint64, maximum);
        QFETCH(int, width);
        QFETCH(bool, rangeLast);
        HostWindow host;
        host.resize(1000, 100);
        auto* slider = new DesktopSlider(&host);
        slider->SetTickMarkStyle(1);
        if (rangeLast)
            slider->setGeometry(10, 10, width, 30);
        slider->SetMinimumValue(minimum);
        slider->SetMaximumValue(maximum);
        slider->SetPageStep(20);
        if (!rangeLast)
            slider->setGeometry(10, 10, width, 30);
        QVERIFY(activate(&host));

        const int interval = slider->tickInterval();
        qint64 round = 1;
        while (round * 10 <= interval)
            round *= 10;
        QVERIFY2(interval == round || interval == 2 * round || interval == 5 * round,
                 qPrintable(QString::number(interval)));
        QVERIFY((maximum - minimum) / interval <= DesktopSlider::kTickIntervals);

        const QList<int> marks = TickMarks(slider);
        QVERIFY2(marks.size() >= 2, qPrintable(QStringLiteral("%1 tick marks").arg(marks.size())));
        for (qsizetype i = 1; i < marks.size(); ++i)
            QVERIFY2(marks[i] - marks[i - 1] >= 4,
                     qPrintable(QStringLiteral("tick marks at %1 and %2 px").arg(marks[i - 1]).arg(marks[i])));
    }

    // --------------------------------------------------------- popup menu

    void popupSelectionChangesFromProgram()
    {
        DesktopPopupMenu popup;
        QSignalSpy spy(&popup, &DesktopPopupMenu::SelectionChanged);

        // Adding rows selects nothing and raises nothing, also the first row.
        popup.AddRow(QStringLiteral("ttyS0"));
        QCOMPARE(popup.SelectedRowIndex(), -1);
        popup.AddRow(QStringLiteral("ttyS1"));
        popup.AddRow(QStringLiteral("ttyUSB0"));
        QCOMPARE(popup.RowCount(), 3);
        QCOMPARE(popup.LastRowIndex(), 2);
        QCOMPARE(popup.SelectedRowIndex(), -1);
        QCOMPARE(spy.count(), 0);

        popup.SetSelectedRowIndex(2);
        QCOMPARE(popup.SelectedRowIndex(), 2);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("ttyUSB0"));

        // The same row again is no change.
        popup.SetSelectedRowIndex(2);
        QCOMPARE(spy.count(), 1);

        // A row added to a list with a selection leaves the selection.
        popup.AddRow(QStringLiteral("ttyUSB1"));
        QCOMPARE(popup.SelectedRowIndex(), 2);
        QCOMPARE(spy.count(), 1);

        popup.SetSelectedRowIndex(0);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("ttyS0"));

        popup.SetSelectedRowIndex(-1);
        QCOMPARE(popup.SelectedRowIndex(), -1);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(2).at(0).toString(), QString());
    }

    void popupEmptyListAndRemoveAll()
    {
        DesktopPopupMenu popup;
        QSignalSpy spy(&popup, &DesktopPopupMenu::SelectionChanged);

        // Row 0 of an empty list: nothing to select, and no failure.
        popup.SetSelectedRowIndex(0);
        QCOMPARE(popup.SelectedRowIndex(), -1);
        QCOMPARE(spy.count(), 0);

        popup.AddRow(QStringLiteral("ttyS0"));
        popup.AddRow(QStringLiteral("ttyS1"));
        popup.SetSelectedRowIndex(1);
        QCOMPARE(spy.count(), 1);

        popup.RemoveAllRows();
        QCOMPARE(popup.RowCount(), 0);
        QCOMPARE(popup.SelectedRowIndex(), -1);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QString());

        // Emptying a list that is already empty changes no selection.
        popup.RemoveAllRows();
        QCOMPARE(spy.count(), 2);

        // Refilled, it again starts without a selection.
        popup.AddRow(QStringLiteral("ttyS2"));
        QCOMPARE(popup.SelectedRowIndex(), -1);
        QCOMPARE(spy.count(), 2);
    }

    void popupLetsSpaceAndLettersThrough()
    {
        HostWindow host;
        auto* popup = new DesktopPopupMenu(&host);
        popup->setGeometry(10, 10, 150, 30);
        popup->AddRow(QStringLiteral("sdev"));
        popup->AddRow(QStringLiteral("ttyS0"));
        popup->SetSelectedRowIndex(0);
        QVERIFY(activate(&host));
        QVERIFY(focus(popup));
        QSignalSpy spy(popup, &DesktopPopupMenu::SelectionChanged);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), 't');  // would search for "ttyS0"
        QTest::keyClick(QApplication::focusWidget(), 'S');
        QCOMPARE(host.keys, (QStringList{QStringLiteral(" "), QStringLiteral("t"), QStringLiteral("S")}));
        QVERIFY(!popup->view()->isVisible());
        QCOMPARE(popup->SelectedRowIndex(), 0);
        QCOMPARE(spy.count(), 0);

        // The arrow keys still move the selection.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(popup->SelectedRowIndex(), 1);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(host.keys.size(), 3);
    }

    // ---------------------------------------------------------- text field

    // clang-format off
    void textFieldTyping_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("toWindow");  // keys that went on to the window
        const QStringList none;
        QTest::newRow("9999 takes digits") << "9999" << 0 << false << "12" << "12" << none;
        QTest::newRow("9999 refuses a 5th digit") << "9999" << 0 << false << "12345" << "1234" << none;
        QTest::newRow("9999 refuses letters") << "9999" << 0 << false << "1a2BsSA" << "12" << none;
        QTest::newRow("9999 refuses space and signs")
            << "9999" << 0 << false << " -+.3" << "3" << QStringList{QStringLiteral(" ")};
        // The stop keys go on to the window, each once; other letters do not.
        QTest::newRow("9999 passes the stop keys on")
            << "9999" << 0 << false << "1d2Ds 3" << "123"
            << QStringList{QStringLiteral("d"), QStringLiteral("D"), QStringLiteral(" ")};
        QTest::newRow("99999 five digits") << "99999" << 0 << false << "123456" << "12345" << none;
        QTest::newRow("9 one digit") << "9" << 0 << false << "78" << "7" << none;
        QTest::newRow("no mask, no limit") << "" << 0 << false << "ab 1-Z.xdD" << "ab 1-Z.xdD" << none;
        QTest::newRow("at most 1 character") << "" << 1 << false << "ab" << "a" << none;
        QTest::newRow("full: the stop keys go on")
            << "" << 1 << false << "ad Dx" << "a"
            << QStringList{QStringLiteral("d"), QStringLiteral(" "), QStringLiteral("D")};
        QTest::newRow("9 and at most 1") << "9" << 1 << false << "x56" << "5" << none;
        QTest::newRow("read-only: keys go on")
            << "9" << 1 << true << "1 dDs" << ""
            << QStringList{QStringLiteral("1"), QStringLiteral(" "), QStringLiteral("d"), QStringLiteral("D"),
                           QStringLiteral("s")};
    }
    // clang-format on

    void textFieldTyping()
    {
        QFETCH(QString, mask);
        QFETCH(int, maxChars);
        QFETCH(bool, readOnly);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(QStringList, toWindow);

        HostWindow host;
        auto* field = new DesktopTextField(&host);
        field->setGeometry(10, 10, 200, 30);
        field->SetValidationMask(mask);
        field->SetMaximumCharactersAllowed(maxChars);
        field->SetReadOnly(readOnly);
        QVERIFY(activate(&host));
        QVERIFY(focus(field));

        QTest::keyClicks(QApplication::focusWidget(), typed);
        QCOMPARE(field->Text(), expected);
        // A refused key stays in the field, unless it is a stop key.
        QCOMPARE(host.keys, toWindow);
    }

    void textFieldSelectionStartClamps()
    {
        DesktopTextField field;
        field.SetText(QStringLiteral("12"));
        field.SetSelectionStart(1);
        QCOMPARE(field.SelectionStart(), 1);
        field.SetSelectionStart(4);  // what the windows do after every key
        QCOMPARE(field.SelectionStart(), 2);
        field.SetSelectionStart((qint64(1) << 32) + 1);
        QCOMPARE(field.SelectionStart(), 2);
        field.SetSelectionStart(-3);
        QCOMPARE(field.SelectionStart(), 0);
    }

    void textFieldKeyUp()
    {
        HostWindow host;
        auto* field = new DesktopTextField(&host);
        field->setGeometry(10, 10, 200, 30);
        field->SetValidationMask(QStringLiteral("9999"));
        QVERIFY(activate(&host));
        QVERIFY(focus(field));
        QSignalSpy keyUp(field, &DesktopTextField::KeyUp);

        // "a", the stop keys and the 5th digit are refused by the mask: no
        // KeyUp for them, and the keys after a refused one are reported again.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1a2d 3x45"));
        QCOMPARE(field->Text(), QStringLiteral("1234"));
        QStringList texts;
        for (const QList<QVariant>& args : std::as_const(keyUp))
            texts.append(args.at(0).toString());
        QCOMPARE(texts, (QStringList{"1", "2", "3", "4"}));

        // An editing key is reported with its own text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(field->Text(), QStringLiteral("123"));
        QCOMPARE(keyUp.count(), 5);
        QCOMPARE(keyUp.at(4).at(0).toString(), QStringLiteral("\b"));
    }

    // A paste into a field asks for the clipboard's text and goes on: the
    // field takes it when the owner answers (a text its mask refuses leaves
    // it as it was), the keys work meanwhile, and a field gone before the
    // answer takes nothing.
    void textFieldPasteWaitsForNobody_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QVariant>("answer");  // none: the owner never answers
        QTest::addColumn<QString>("expected");
        for (const char* how : {"Ctrl+V", "paste slot"}) {
            QTest::addRow("%s, digits", how) << how << "9999" << QVariant(QStringLiteral("42")) << "142";
            QTest::addRow("%s, letters refused", how) << how << "9999" << QVariant(QStringLiteral("4x")) << "1";
            QTest::addRow("%s, too long refused", how) << how << "9999" << QVariant(QStringLiteral("4242")) << "1";
            QTest::addRow("%s, nothing to paste", how) << how << "9999" << QVariant(QString()) << "1";
            QTest::addRow("%s, hung owner", how) << how << "9999" << QVariant() << "1";
            QTest::addRow("%s, no mask", how) << how << "" << QVariant(QStringLiteral("a b")) << "1a b";
        }
    }

    void textFieldPasteWaitsForNobody()
    {
        QFETCH(QString, how);
        QFETCH(QString, mask);
        QFETCH(QVariant, answer);
        QFETCH(QString, expected);

        SeamRecorder seams;
        QList<QClipboard::Mode> asked;
        std::function<void(std::optional<QString>)> answerLater;
        Platform::seams().fetchClipboardText = [&](QClipboard::Mode mode,
                                                   std::function<void(std::optional<QString>)> give) {
            asked.append(mode);
            answerLater = std::move(give);
        };
        HostWindow host;
        QPointer<DesktopTextField> field = new DesktopTextField(&host);
        field->setGeometry(10, 10, 200, 30);
        field->SetValidationMask(mask);
        QVERIFY(activate(&host));
        QVERIFY(focus(field));
        QTest::keyClicks(field, QStringLiteral("1"));

        if (how == QLatin1String("Ctrl+V"))
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        else
            QMetaObject::invokeMethod(field, "paste");
        QCOMPARE(asked, QList<QClipboard::Mode>{QClipboard::Clipboard});
        host.keys.removeAll(QString());  // Ctrl itself, which the field lets go on
        QVERIFY(host.keys.isEmpty());    // Ctrl+V stayed in the field

        // Meanwhile the keys go on: a stop key reaches the window.
        QTest::keyClick(field, Qt::Key_Space);
        QCOMPARE(host.keys, mask.isEmpty() ? QStringList() : QStringList{" "});
        if (mask.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);  // the space was typed
        QCOMPARE(field->Text(), QStringLiteral("1"));

        if (answer.isValid())
            answerLater(answer.toString().isNull() ? std::nullopt : std::optional<QString>(answer.toString()));
        QTest::qWait(20);
        QCOMPARE(field->Text(), expected);

        // A second paste whose field is gone before the answer.
        QMetaObject::invokeMethod(field, "paste");
        delete field.data();
        answerLater(QStringLiteral("7"));
        QTest::qWait(20);
        QVERIFY(field.isNull());
    }

    void textFieldTextChanged()
    {
        HostWindow host;
        auto* field = new DesktopTextField(&host);
        field->setGeometry(10, 10, 200, 30);
        field->SetValidationMask(QStringLiteral("9999"));
        QVERIFY(activate(&host));
        QVERIFY(focus(field));
        QSignalSpy changed(field, &DesktopTextField::TextChanged);

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QCOMPARE(changed.count(), 2);
        QTest::keyClick(QApplication::focusWidget(), 'q');  // refused: no change
        QCOMPARE(changed.count(), 2);

        field->SetText(QStringLiteral("77"));
        QCOMPARE(changed.count(), 3);
        field->SetText(QStringLiteral("77"));
        QCOMPARE(changed.count(), 3);
        field->SetText(QString());
        QCOMPARE(changed.count(), 4);
    }

    // ----------------------------------------------------------- text area

    void textAreaKeepsTextExactly_data()
    {
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<int>("lines");  // line breaks shown: blocks of the document

        QTest::newRow("CR LF") << QStringList{"OK 1\r\nOK 2\r\n"} << 3;
        QTest::newRow("lone CR") << QStringList{"a\rb"} << 2;
        QTest::newRow("lone LF") << QStringList{"a\nb"} << 2;
        QTest::newRow("LF CR is two breaks") << QStringList{"a\n\rb"} << 3;
        QTest::newRow("CR CR") << QStringList{"a\r\rb"} << 3;
        QTest::newRow("CR | LF across appends") << QStringList{"OK 1\r", "\nOK 2"} << 2;
        QTest::newRow("CR | LF LF across appends") << QStringList{"a\r", "\n\nb"} << 3;
        QTest::newRow("CR | CR across appends") << QStringList{"a\r", "\rb"} << 3;
        QTest::newRow("CR | text across appends") << QStringList{"a\r", "b\n"} << 3;
        QTest::newRow("CR LF | LF across appends") << QStringList{"a\r\n", "\nb"} << 3;
        QTest::newRow("CR | LF | LF, one byte each") << QStringList{"a\r", "\n", "\n"} << 3;
        QTest::newRow("lone CR | LF at the very start") << QStringList{"\r", "\n"} << 2;
        QTest::newRow("LF first") << QStringList{"\n", "x"} << 2;
        QTest::newRow("empty appends") << QStringList{"a\r", "", "\nb", ""} << 2;
        QTest::newRow("NUL bytes") << QStringList{QString::fromLatin1("a\0b\0", 4), QString(QChar(0))} << 1;
        QTest::newRow("Latin-1 above 127") << QStringList{QString::fromLatin1("caf\xe9 \xff \xa0\xad|")} << 1;
        QTest::newRow("every Latin-1 byte") << QStringList{allLatin1ExceptLineEnds()} << 1;
        QTest::newRow("markup") << QStringList{"<b>x</b>", "<img src=x>", "&amp;<br>"} << 1;
        QTest::newRow("tabs") << QStringList{"a\tb\t", "\tc"} << 1;
    }

    void textAreaKeepsTextExactly()
    {
        QFETCH(QStringList, appends);
        QFETCH(int, lines);

        DesktopTextArea area;
        for (const QString& a : appends)
            area.AppendText(a);
        const QString all = appends.join(QString());
        QCOMPARE(area.Text(), all);
        QCOMPARE(area.document()->blockCount(), lines);

        // Shown as plain text: markup tags are visible characters.
        if (all.startsWith(QLatin1String("<b>x</b>")))
            QVERIFY(area.toPlainText().contains(QStringLiteral("<b>x</b>")));

        // The same text set as a whole.
        DesktopTextArea set;
        set.SetText(all);
        QCOMPARE(set.Text(), all);
        QCOMPARE(set.document()->blockCount(), lines);
    }

    void textAreaSetTextReplaces()
    {
        DesktopTextArea area;
        area.AppendText(QStringLiteral("old\r\nlines\r"));
        area.SetText(QStringLiteral("new\rtext"));
        QCOMPARE(area.Text(), QStringLiteral("new\rtext"));
        QCOMPARE(area.document()->blockCount(), 2);

        // A set text ending in CR pairs with an LF appended next.
        area.SetText(QStringLiteral("x\r"));
        area.AppendText(QStringLiteral("\ny"));
        QCOMPARE(area.Text(), QStringLiteral("x\r\ny"));
        QCOMPARE(area.document()->blockCount(), 2);

        area.SetText(QString());
        QCOMPARE(area.Text(), QString());
        QCOMPARE(area.document()->blockCount(), 1);
        QVERIFY(area.document()->isEmpty());
        // After emptying, a leading LF is a line break of its own.
        area.AppendText(QStringLiteral("\nz"));
        QCOMPARE(area.Text(), QStringLiteral("\nz"));
    }

    void textAreaOperatorTypingStays()
    {
        HostWindow host;
        auto* area = new DesktopTextArea(&host);
        area->setGeometry(10, 10, 400, 200);
        QVERIFY(activate(&host));
        QVERIFY(focus(area));

        area->AppendText(QStringLiteral("OK 1\r\n"));
        const QString before = area->Text();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("note s d"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("<i>"));
        const QString typed = QStringLiteral("note s d\n<i>");
        QCOMPARE(area->Text(), before + typed);

        const QString appended = QStringLiteral("OK 2\r\nPART\r");
        area->AppendText(appended);
        QCOMPARE(area->Text(), before + typed + appended);
        // The operator's cursor stays with the end of the log.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        QCOMPARE(area->Text(), before + typed + appended + QStringLiteral("x"));
        QVERIFY(host.keys.isEmpty());
    }

    void textAreaScrolling()
    {
        HostWindow host;
        auto* area = new DesktopTextArea(&host);
        area->setGeometry(10, 10, 300, 120);
        QVERIFY(activate(&host));
        QScrollBar* bar = area->verticalScrollBar();

        QString lines;
        for (int i = 0; i < 200; ++i)
            lines += QStringLiteral("line %1\r\n").arg(i);
        area->SetText(lines);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);  // a text set as a whole is read from its start

        // At the bottom: the view follows the new lines.
        bar->setValue(bar->maximum());
        const int oldMax = bar->maximum();
        area->AppendText(lines);
        QVERIFY(bar->maximum() > oldMax);
        QCOMPARE(bar->value(), bar->maximum());
        area->AppendText(QStringLiteral("partial"));
        area->AppendText(QStringLiteral(" rest\r\nnext\r\n"));
        QCOMPARE(bar->value(), bar->maximum());

        // Scrolled up: the operator keeps reading where he is.
        bar->setValue(37);
        area->AppendText(lines);
        QCOMPARE(bar->value(), 37);
        QVERIFY(bar->maximum() > 37);
    }

    void textAreaLongAppendGoesInSlices()
    {
        // A release of megabytes enters the widget a slice per turn of the
        // event loop; the text is whole from the start, and what the
        // operator types meanwhile goes after all of it.
        HostWindow host;
        auto* area = new DesktopTextArea(&host);
        area->setGeometry(10, 10, 300, 120);
        QVERIFY(activate(&host));

        // A CR LF pair straddles the first slice boundary.
        QString big(DesktopTextArea::kSliceChars - 1, QLatin1Char('a'));
        big += QStringLiteral("\r\nline\r");
        big += QString(3 * DesktopTextArea::kSliceChars, QLatin1Char('b'));
        area->AppendText(QStringLiteral("head\r"));
        area->AppendText(big);
        QVERIFY(area->HasPendingText());
        QCOMPARE(area->Text(), QStringLiteral("head\r") + big);
        area->AppendText(QStringLiteral("\ntail"));  // queued behind, in order
        QCOMPARE(area->Text(), QStringLiteral("head\r") + big + QStringLiteral("\ntail"));

        QVERIFY(focus(area));
        area->moveCursor(QTextCursor::End);
        QTest::keyClicks(area, QStringLiteral("ok"));
        // The keys wait for the release instead of pushing all of it in.
        QVERIFY(area->HasPendingText());
        QVERIFY(WaitFor([&] { return !area->HasPendingText(); }));
        QCOMPARE(area->Text(), QStringLiteral("head\r") + big + QStringLiteral("\ntailok"));
        // One line break per pair, also across the slice boundary; the long
        // runs go on in paragraphs of their own.
        constexpr qsizetype kBlock = DesktopTextArea::kBlockChars;
        QCOMPARE(area->document()->blockCount(),
                 5 + (DesktopTextArea::kSliceChars - 2) / kBlock + (3 * DesktopTextArea::kSliceChars - 1) / kBlock);

        // The Clear of a log whose release is still on its way clears all.
        area->AppendText(big);
        QVERIFY(area->HasPendingText());
        area->SetText(QString());
        QVERIFY(!area->HasPendingText());
        QCOMPARE(area->Text(), QString());
        QTest::qWait(20);
        QCOMPARE(area->Text(), QString());
        QCOMPARE(area->document()->characterCount(), 1);
    }

    void textAreaAppendCostDoesNotGrow()
    {
        // Not a benchmark: an append that copies the log or re-reads it as
        // a whole costs milliseconds at 5 MB instead of microseconds, and a
        // loose bound catches it. The best of three rounds is taken so that
        // a load spike on the machine does not count.
        HostWindow host;
        auto* area = new DesktopTextArea(&host);
        area->setGeometry(10, 10, 400, 200);
        QVERIFY(activate(&host));

        const QString chunk = QString(98, QLatin1Char('x')) + QStringLiteral("\r\n");
        const auto bestOfThree = [&](qint64 budgetMs) {
            qint64 best = std::numeric_limits<qint64>::max();
            for (int round = 0; round < 3; ++round) {
                QElapsedTimer t;
                t.start();
                for (int i = 0; i < 200 && t.elapsed() <= budgetMs; ++i)
                    area->AppendText(chunk);
                best = std::min(best, t.elapsed());
            }
            return best;
        };

        const qint64 small = bestOfThree(60000);
        area->AppendText(chunk.repeated(52000));  // about 5 MB, shown a slice per turn
        QVERIFY(area->HasPendingText());
        QVERIFY(WaitFor([&] { return !area->HasPendingText(); }, 60000));
        QVERIFY(area->document()->characterCount() > 5000000);
        QCoreApplication::processEvents();
        const qint64 budget = 10 * std::max<qint64>(small, 20);
        const qint64 large = bestOfThree(budget);
        QVERIFY2(large <= budget,
                 qPrintable(QStringLiteral("200 appends: %1 ms on an empty log, %2 ms at 5 MB").arg(small).arg(large)));
        QCOMPARE(area->Text().size(), (600 + 52000 + 600) * 100);
    }

    // -------------------------------------------------------- bevel button

    void bevelButtonFace()
    {
        HostWindow host;
        auto* button = new DesktopBevelButton(&host);
        button->setGeometry(10, 10, 120, 40);
        QVERIFY(activate(&host));
        const QColor red(0xFF1B0F);
        const QColor plain = QApplication::palette(button).color(QPalette::Active, QPalette::Button);
        QVERIFY(plain != red);

        // Stored, not shown.
        button->SetBackgroundColor(0xFF1B0F);
        QCOMPARE(button->BackgroundColor(), QRgb(0xFF1B0F));
        QVERIFY(!button->HasBackgroundColor());
        QCOMPARE(button->ShownFaceColor(), plain);
        QVERIFY(!reddish(facePixel(button)));

        button->SetHasBackgroundColor(true);
        QCOMPARE(button->ShownFaceColor(), red);
        QVERIFY(reddish(facePixel(button)));

        // A disabled button keeps its face (the STOP button while stopped).
        button->setEnabled(false);
        QCOMPARE(button->ShownFaceColor(), red);
        QVERIFY(reddish(facePixel(button)));

        button->SetHasBackgroundColor(false);
        QCOMPARE(button->ShownFaceColor(), QApplication::palette(button).color(QPalette::Disabled, QPalette::Button));
        button->setEnabled(true);
        QCOMPARE(button->ShownFaceColor(), plain);
        QCOMPARE(button->BackgroundColor(), QRgb(0xFF1B0F));

        // A colour changed while shown is shown at once.
        button->SetHasBackgroundColor(true);
        button->SetBackgroundColor(0x00FF00);
        QCOMPARE(button->ShownFaceColor(), QColor(0x00FF00));
    }

    // A shown face in each state of the button: the colour itself all over
    // the face, and focus and press visible around it.
    void bevelButtonFlatFace_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("pressed");
        QTest::newRow("enabled") << true << false << false;
        QTest::newRow("focused") << true << true << false;
        QTest::newRow("pressed") << true << false << true;
        QTest::newRow("focused and pressed") << true << true << true;
        QTest::newRow("disabled") << false << false << false;
    }

    void bevelButtonFlatFace()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, focused);
        QFETCH(bool, pressed);
        HostWindow host;
        auto* button = new DesktopBevelButton(&host);
        button->setGeometry(10, 10, 138, 45);
        button->setFont(MakeFont({"Courier", 25, true}));
        button->SetCaption(QStringLiteral("STOP"));
        button->SetBackgroundColor(0xFF1B0F);
        button->SetTextColor(0x0000FF);
        button->SetHasBackgroundColor(true);
        auto* elsewhere = new QLineEdit(&host);
        elsewhere->setGeometry(10, 100, 138, 24);
        QVERIFY(activate(&host));
        QVERIFY(focus(elsewhere));
        const QImage plain = Rendered(button);

        button->setEnabled(enabled);
        if (focused)
            QVERIFY(focus(button));
        button->setDown(pressed);
        const QString wrong = FaceMismatch(button, QColor(0xFF1B0F));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // The caption is drawn in its own colour.
        const QImage shot = Rendered(button);
        int caption = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                caption += shot.pixel(x, y) == qRgb(0, 0, 0xFF);
        QCOMPARE(caption > 20, enabled);

        // Focus and press each change a clearly visible band of pixels.
        int changed = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor a = shot.pixelColor(x, y), b = plain.pixelColor(x, y);
                changed +=
                    std::max({qAbs(a.red() - b.red()), qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())}) >= 60;
            }
        if (focused || pressed)
            QVERIFY2(changed >= shot.width() + shot.height(), qPrintable(QString::number(changed)));
        else if (enabled)
            QCOMPARE(changed, 0);
    }

    void bevelButtonFollowsDesktopPalette()
    {
        // A change of the desktop's palette (dark mode) changes the plain
        // face and leaves a shown face colour as it is.
        DesktopBevelButton plainButton;
        DesktopBevelButton coloured;
        coloured.SetBackgroundColor(0x00FF00);
        coloured.SetHasBackgroundColor(true);

        const QPalette old = QApplication::palette();
        QPalette dark = old;
        dark.setColor(QPalette::Button, QColor(0x202020));
        QApplication::setPalette(dark);
        QCoreApplication::processEvents();
        const QColor darkFace = plainButton.ShownFaceColor();
        const QColor colouredFace = coloured.ShownFaceColor();
        QApplication::setPalette(old);
        QCoreApplication::processEvents();

        QCOMPARE(darkFace, QColor(0x202020));
        QCOMPARE(colouredFace, QColor(0x00FF00));
        QCOMPARE(plainButton.ShownFaceColor(), old.color(QPalette::Active, QPalette::Button));
    }

    // --------------------------------------------------------------- label

    void labelMouseDown_data()
    {
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("handled");
        // A label that takes no text interaction passes a press on to its
        // window; a selectable one starts a selection.
        QTest::newRow("plain, not handled") << false << false;
        QTest::newRow("plain, handled") << false << true;
        QTest::newRow("selectable, not handled") << true << false;
        QTest::newRow("selectable, handled") << true << true;
    }

    void labelMouseDown()
    {
        QFETCH(bool, selectable);
        QFETCH(bool, handled);

        HostWindow host;
        auto* label = new DesktopLabel(&host);
        label->setGeometry(10, 10, 300, 30);
        label->SetText(QStringLiteral("corv.example support line"));
        label->SetSelectable(selectable);
        QList<QPoint> presses;
        label->SetMouseDownHandler([&](qint64 x, qint64 y) {
            presses.append(QPoint(int(x), int(y)));
            return handled;
        });
        QVERIFY(activate(&host));

        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(3, 12));
        QTest::mouseMove(label, QPoint(250, 12));
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(250, 12));

        QCOMPARE(presses, QList<QPoint>{QPoint(3, 12)});
        const bool labelWentOn = !handled;
        QCOMPARE(host.mousePresses, (labelWentOn && !selectable) ? 1 : 0);
        QCOMPARE(label->hasSelectedText(), labelWentOn && selectable);
    }

    // ------------------------------------------------------ event boundary

    // clang-format off
    void eventBoundary_data()
    {
        QTest::addColumn<Thrower>("thrower");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("message");
        QTest::newRow("RuntimeException")
            << Thrower([] { throw RuntimeException(QStringLiteral("device busy")); }) << "RuntimeException"
            << "device busy";
        QTest::newRow("IOException") << Thrower([] { throw IOException(QStringLiteral("port gone"), 5); })
                                     << "IOException" << "port gone";
        QTest::newRow("NilObjectException")
            << Thrower([] { NilCheck(static_cast<QObject*>(nullptr), "SerialConnection1"); })
            << "NilObjectException" << "SerialConnection1 is Nil";
        QTest::newRow("std::exception") << Thrower([] { throw std::runtime_error("boom"); })
                                        << "std::runtime_error" << "boom";
        QTest::newRow("not an exception class") << Thrower([] { throw 42; }) << "unknown" << "";
    }
    // clang-format on

    void eventBoundary()
    {
        QFETCH(Thrower, thrower);
        QFETCH(QString, className);
        QFETCH(QString, message);

        UnhandledExceptions unhandled;
        unhandled.Install();
        const int countBefore = Runtime::UnhandledExceptionCount();

        auto* w = new BoundaryWindow;
        w->Constructor();
        QPointer<BoundaryWindow> guard(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));

        // A real click, delivered by the event loop.
        w->thrower = thrower;
        QTest::mouseClick(w->Button(), Qt::LeftButton);
        QCOMPARE(w->calls, 1);
        QCOMPARE(unhandled.reports, (QList<QPair<QString, QString>>{{className, message}}));
        QCOMPARE(Runtime::UnhandledExceptionCount(), countBefore + 1);

        // The next event still reaches its handler.
        QTest::mouseClick(w->Button(), Qt::LeftButton);
        QCOMPARE(w->calls, 2);
        QCOMPARE(unhandled.reports.size(), 1);

        w->Close();
        QVERIFY(WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return guard.isNull();
        }));
    }

    void eventBoundaryOnEverySource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("button Pressed") << "button";
        QTest::newRow("window KeyDown") << "key";
        QTest::newRow("label MouseDown") << "mouse";
        QTest::newRow("timer Action") << "timer";
    }

    void eventBoundaryOnEverySource()
    {
        QFETCH(QString, source);

        UnhandledExceptions unhandled;
        unhandled.Install();

        auto* w = new BoundaryWindow;
        w->Constructor();
        QPointer<BoundaryWindow> guard(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));

        const auto raise = [&] {
            if (source == QLatin1String("button")) {
                QTest::mouseClick(w->Button(), Qt::LeftButton);
            } else if (source == QLatin1String("key")) {
                w->Button()->setFocus();
                QTest::keyClick(QApplication::focusWidget(), 'x');
            } else if (source == QLatin1String("mouse")) {
                QTest::mouseClick(w->Caption(), Qt::LeftButton);
            } else {
                const int before = w->calls;
                w->Ticker()->SetRunMode(Timer::RunModes::Single);
                WaitFor([&] { return w->calls > before; });
            }
        };

        w->thrower = [] { throw IOException(QStringLiteral("read failed")); };
        raise();
        QCOMPARE(w->calls, 1);
        QCOMPARE(unhandled.reports,
                 (QList<QPair<QString, QString>>{{QStringLiteral("IOException"), QStringLiteral("read failed")}}));
        raise();
        QCOMPARE(w->calls, 2);
        QCOMPARE(unhandled.reports.size(), 1);

        w->Close();
        QVERIFY(WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return guard.isNull();
        }));
    }

    // ------------------------------------------------------------ focus

    // The program disables the control that has the keyboard: the keyboard
    // goes back along the tab order to the nearest control that leaves the
    // stop keys to the window, passing over the log and a field that would
    // take them as text; with none left, to the window itself. Either way a
    // Space then reaches KeyDown.
    void disabledControlHandsTheKeyboardBack_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QStringList>("alsoDisabled");  // before the focused one
        QTest::addColumn<bool>("logReadOnly");
        QTest::addColumn<QString>("goesTo");  // empty: no control, the window itself
        QTest::newRow("Last, the digits field before it") << "Last" << QStringList() << false << "Digits";
        QTest::newRow("Note, the button before it") << "Note" << QStringList() << false << "First";
        QTest::newRow("Digits, over a field that takes text") << "Digits" << QStringList() << false << "First";
        QTest::newRow("First, over the log and round") << "First" << QStringList() << false << "Last";
        QTest::newRow("First, to a read-only log") << "First" << QStringList() << true << "Log";
        QTest::newRow("Last, over disabled ones") << "Last" << QStringList{"Digits", "First"} << false << "";
    }

    void disabledControlHandsTheKeyboardBack()
    {
        QFETCH(QString, focused);
        QFETCH(QStringList, alsoDisabled);
        QFETCH(bool, logReadOnly);
        QFETCH(QString, goesTo);

        auto* w = new FocusWindow;
        w->Constructor();
        QPointer<FocusWindow> guard(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->ControlAs<DesktopTextArea>(QStringLiteral("Log"))->SetReadOnly(logReadOnly);
        for (const QString& name : alsoDisabled)
            w->control(name)->setEnabled(false);
        QWidget* from = w->control(focused);
        QVERIFY(focus(from));

        from->setEnabled(false);

        QWidget* now = QApplication::focusWidget();
        QCOMPARE(now ? now->objectName() : QString(), goesTo);
        if (!now)
            QCOMPARE(QApplication::activeWindow(), w);
        QTest::keyClick(now ? now : static_cast<QWidget*>(w), Qt::Key_Space);
        QCOMPARE(w->keys, QStringList{QStringLiteral(" ")});
        QCOMPARE(w->ControlAs<DesktopTextArea>(QStringLiteral("Log"))->Text(), QString());

        w->Close();
        QVERIFY(WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return guard.isNull();
        }));
    }

    // The Tab key still moves on, into the log as well: only a control the
    // program disables hands the keyboard back.
    void tabStillMovesOn()
    {
        auto* w = new FocusWindow;
        w->Constructor();
        QPointer<FocusWindow> guard(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(focus(w->control(QStringLiteral("First"))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->control(QStringLiteral("Note")));
        QVERIFY(focus(w->control(QStringLiteral("Last"))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->control(QStringLiteral("Log")));
        w->Close();
        QVERIFY(WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return guard.isNull();
        }));
    }

private:
    // A pixel of the button's face, away from its border and caption.
    static QColor facePixel(QWidget* button)
    {
        const QImage img = button->grab().toImage();
        return img.pixelColor(img.width() / 4, img.height() / 2);
    }
    // The style shades the face; red must clearly dominate.
    static bool reddish(const QColor& c) { return c.red() - c.green() > 80 && c.red() - c.blue() > 80; }
};

QTEST_MAIN(ToolkitControls)
#include "tst_toolkit_controls.moc"

/*
 * Feeds key, mouse and application events to a line edit and checks which key codes a
 * KeyStateTracker then reads as down. Every test gets its own tracker, installed on the
 * application before the first event, and its own visible widget, so no held key carries over.
 * Events are delivered synchronously, which lets a test read the tracker straight after sending.
 * Most checks go through codesDown(), which scans the whole code range and so also catches a code
 * that is down but shouldn't be.
 */
#include "platform/key_state.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using kalvet::KeyStateTracker;

namespace {

// The defaults let a test name only the key, as in {Qt::Key_Shift}. A scan code is given where
// press and release have to be recognised as the same physical key; otherwise it stays 0.
struct KeyStroke {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = {};
    quint32 scanCode = 0;
};

// The native virtual key and native modifiers are passed as 0, so the tracker has to work from the
// Qt key, modifiers, scan code and text. sendEvent() returns after delivery, so the new state can
// be read on the next line.
void sendKey(QObject* target, QEvent::Type type, const KeyStroke& stroke, bool autoRepeat = false)
{
    QKeyEvent event(type, stroke.key, stroke.modifiers, stroke.scanCode, 0, 0, stroke.text, autoRepeat);
    QApplication::sendEvent(target, &event);
}

// `button` is the one that changed and `buttons` the set held after the event, so a release of the
// only held button passes Qt::NoButton as the second. Setting both by hand allows combinations
// that the QTest mouse helpers don't produce.
void sendMouse(QObject* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF at(5, 5);
    QMouseEvent event(type, at, at, at, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

/// Every code read as down, as the idle countdown reads them at a tick.
QList<int> codesDown(const KeyStateTracker& tracker)
{
    QList<int> down;
    // Ascending order makes the result directly comparable with an expected list. The range takes
    // in both ends, 0 and 255.
    for (int code = 0; code <= 255; ++code) {
        if (tracker.isDown(code))
            down.append(code);
    }
    return down;
}

} // namespace

class KeyStateTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<KeyStateTracker> m_tracker;
    std::unique_ptr<QLineEdit> m_widget;

private Q_SLOTS:
    void init()
    {
        m_tracker = std::make_unique<KeyStateTracker>();
        m_tracker->install(qApp);
        m_widget = std::make_unique<QLineEdit>();
        m_widget->show();
        // Goes on only once the window is on screen, so that its showing doesn't get mixed up with
        // the input a test sends.
        QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    }

    void cleanup()
    {
        m_widget.reset();
        m_tracker.reset();
    }

    // Each row is one key as Qt describes it and the single code that must read down for it.
    // Letters and digits use their upper-case ASCII value, such as 0x41 for A and 0x37 for 7. The
    // function keys run on from F1 at 0x70, so F24 is 0x70 + 23 = 0x87.
    void keyReadsDownUntilReleased_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("virtualKey");
        const int none = Qt::NoModifier;
        const int keypad = Qt::KeypadModifier;
        QTest::newRow("letter") << int(Qt::Key_A) << none << "a" << 0x41;
        QTest::newRow("last letter") << int(Qt::Key_Z) << none << "z" << 0x5A;
        QTest::newRow("digit") << int(Qt::Key_7) << none << "7" << 0x37;
        QTest::newRow("shift") << int(Qt::Key_Shift) << none << "" << 0x10;
        QTest::newRow("control") << int(Qt::Key_Control) << none << "" << 0x11;
        QTest::newRow("alt") << int(Qt::Key_Alt) << none << "" << 0x12;
        QTest::newRow("F1") << int(Qt::Key_F1) << none << "" << 0x70;
        QTest::newRow("F24") << int(Qt::Key_F24) << none << "" << 0x87;
        QTest::newRow("return") << int(Qt::Key_Return) << none << "\r" << 0x0D;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << keypad << "\r" << 0x0D;
        QTest::newRow("escape") << int(Qt::Key_Escape) << none << "" << 0x1B;
        QTest::newRow("space") << int(Qt::Key_Space) << none << " " << 0x20;
        QTest::newRow("tab") << int(Qt::Key_Tab) << none << "\t" << 0x09;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "" << 0x08;
        QTest::newRow("left arrow") << int(Qt::Key_Left) << none << "" << 0x25;
        QTest::newRow("down arrow") << int(Qt::Key_Down) << none << "" << 0x28;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << none << "" << 0x22;
        QTest::newRow("insert") << int(Qt::Key_Insert) << none << "" << 0x2D;
        QTest::newRow("delete") << int(Qt::Key_Delete) << none << "" << 0x2E;
        QTest::newRow("caps lock") << int(Qt::Key_CapsLock) << none << "" << 0x14;
        // The keypad modifier decides the code: 5 gives 0x65 here but would be 0x35 in the digit
        // row, and plus gives 0x6B against 0xBB for the main key.
        QTest::newRow("keypad 5") << int(Qt::Key_5) << keypad << "5" << 0x65;
        QTest::newRow("keypad plus") << int(Qt::Key_Plus) << keypad << "+" << 0x6B;
        QTest::newRow("keypad home") << int(Qt::Key_Home) << keypad << "" << 0x24;
        QTest::newRow("plus") << int(Qt::Key_Plus) << none << "+" << 0xBB;
        // Shift changes the Qt key to '!', yet the code must be that of the key underneath, 0x31
        // for the digit 1.
        QTest::newRow("shifted 1") << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << "!" << 0x31;
        QTest::newRow("comma") << int(Qt::Key_Comma) << none << "," << 0xBC;
        // Letters outside the Latin layout have no code of their own and share kUnmappedKey. That
        // constant must lie within 0 to 255, or codesDown() would miss it.
        QTest::newRow("cyrillic letter") << 0x0424 << none << QString::fromUtf8("ф") << KeyStateTracker::kUnmappedKey;
        QTest::newRow("unknown key") << int(Qt::Key_unknown) << none << QString::fromUtf8("ё")
                                     << KeyStateTracker::kUnmappedKey;
    }

    void keyReadsDownUntilReleased()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(int, virtualKey);
        const KeyStroke stroke{key, Qt::KeyboardModifiers(modifiers), text};

        sendKey(m_widget.get(), QEvent::KeyPress, stroke);
        // The comparison takes in the whole list, so a second code read as down for the same key
        // fails as well.
        QCOMPARE(codesDown(*m_tracker), QList<int>{virtualKey});

        sendKey(m_widget.get(), QEvent::KeyRelease, stroke);
        QCOMPARE(codesDown(*m_tracker), QList<int>{});
    }

    // The tracker reports the state at the moment of asking: a press and release that both fall
    // between two reads leave no trace.
    void tapBetweenTwoReadsLeavesNothingDown()
    {
        QVERIFY(codesDown(*m_tracker).isEmpty());
        QTest::keyClick(m_widget.get(), Qt::Key_B);
        QTest::keyClick(m_widget.get(), Qt::Key_Shift);
        QTest::mouseClick(m_widget.get(), Qt::LeftButton);
        QVERIFY(codesDown(*m_tracker).isEmpty());
    }

    // A held key repeats as pairs of release and press marked as auto-repeat. Those releases must
    // not lift the key; only the last one, without the mark, does. 0x58 is the code of X.
    void autoRepeatKeepsKeyDown()
    {
        const KeyStroke stroke{Qt::Key_X, Qt::NoModifier, "x"};
        sendKey(m_widget.get(), QEvent::KeyPress, stroke);
        for (int i = 0; i < 3; ++i) {
            sendKey(m_widget.get(), QEvent::KeyRelease, stroke, true);
            QVERIFY(m_tracker->isDown(0x58));
            sendKey(m_widget.get(), QEvent::KeyPress, stroke, true);
            QVERIFY(m_tracker->isDown(0x58));
        }
        sendKey(m_widget.get(), QEvent::KeyRelease, stroke);
        QVERIFY(!m_tracker->isDown(0x58));
    }

    void keyHeldWhileAnotherIsReleasedStaysDown()
    {
        sendKey(m_widget.get(), QEvent::KeyPress, {Qt::Key_Shift});
        sendKey(m_widget.get(), QEvent::KeyPress, {Qt::Key_A, Qt::ShiftModifier, "A"});
        sendKey(m_widget.get(), QEvent::KeyRelease, {Qt::Key_A, Qt::ShiftModifier, "A"});
        // Letting A go must remove A alone, leaving Shift's 0x10.
        QCOMPARE(codesDown(*m_tracker), QList<int>{0x10});
        sendKey(m_widget.get(), QEvent::KeyRelease, {Qt::Key_Shift});
        QVERIFY(codesDown(*m_tracker).isEmpty());
    }

    void releaseFindsPressOfSamePhysicalKey()
    {
        // Shift let go before the key: it goes down as '!' and comes up as '1'.
        sendKey(m_widget.get(), QEvent::KeyPress, {Qt::Key_Exclam, Qt::ShiftModifier, "!", 10});
        QVERIFY(!codesDown(*m_tracker).isEmpty());
        // Key, modifiers and text all differ from the press; scan code 10 is what the two events
        // have in common. A release that found no match would leave the key down for good.
        sendKey(m_widget.get(), QEvent::KeyRelease, {Qt::Key_1, Qt::NoModifier, "1", 10});
        QCOMPARE(codesDown(*m_tracker), QList<int>{});
    }

    void pressTakenByShortcutCounts()
    {
        // Real input announces every press with a shortcut override carrying its scan code;
        // when a shortcut takes the key, no key press follows.
        sendKey(m_widget.get(), QEvent::ShortcutOverride, {Qt::Key_F2, Qt::NoModifier, "", 68});
        // No key press is sent, so the shortcut override alone must put F2 down, at 0x70 + 1 =
        // 0x71.
        QCOMPARE(codesDown(*m_tracker), QList<int>{0x71});
        sendKey(m_widget.get(), QEvent::KeyRelease, {Qt::Key_F2, Qt::NoModifier, "", 68});
        QVERIFY(codesDown(*m_tracker).isEmpty());
    }

    // Focus can move while a key is held, so the release may arrive at a widget that never saw the
    // press. The state belongs to the application, not to the widget.
    void releaseReachingAnotherWidgetCounts()
    {
        QLineEdit other;
        other.show();
        sendKey(m_widget.get(), QEvent::KeyPress, {Qt::Key_Q, Qt::NoModifier, "q"});
        sendKey(&other, QEvent::KeyRelease, {Qt::Key_Q, Qt::NoModifier, "q"});
        QVERIFY(!m_tracker->isDown(0x51));
    }

    void mouseButtonReadsDownUntilReleased_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("virtualKey");
        QTest::newRow("left") << int(Qt::LeftButton) << 1;
        QTest::newRow("right") << int(Qt::RightButton) << 2;
        // The middle button is 4, not 3: in the Windows numbering 3 is the Cancel key.
        QTest::newRow("middle") << int(Qt::MiddleButton) << 4;
    }

    void mouseButtonReadsDownUntilReleased()
    {
        QFETCH(int, button);
        QFETCH(int, virtualKey);
        const auto mouseButton = Qt::MouseButton(button);

        QTest::mousePress(m_widget.get(), mouseButton);
        QCOMPARE(codesDown(*m_tracker), QList<int>{virtualKey});
        QTest::mouseRelease(m_widget.get(), mouseButton);
        QVERIFY(codesDown(*m_tracker).isEmpty());

        // The second press of a double click comes as a double-click event of its own.
        sendMouse(m_widget.get(), QEvent::MouseButtonDblClick, mouseButton, mouseButton);
        QCOMPARE(codesDown(*m_tracker), QList<int>{virtualKey});
        sendMouse(m_widget.get(), QEvent::MouseButtonRelease, mouseButton, Qt::NoButton);
        QVERIFY(codesDown(*m_tracker).isEmpty());
    }

    // Only press, double-click and release events may change a button's state. The held set that
    // moves and wheel turns carry is ignored both ways: it neither presses a button nor lets one
    // go.
    void moveAndWheelChangeNothing()
    {
        const QPointF at(10, 10);
        // Nothing held: a move that claims a button, and a turn of the wheel, press nothing.
        sendMouse(m_widget.get(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::RightButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_widget.get(), &wheel);
        QVERIFY(codesDown(*m_tracker).isEmpty());

        // A held button: neither a move without it nor the wheel lets it go.
        QTest::mousePress(m_widget.get(), Qt::MiddleButton);
        sendMouse(m_widget.get(), QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
        QWheelEvent idleWheel(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
        QApplication::sendEvent(m_widget.get(), &idleWheel);
        QCOMPARE(codesDown(*m_tracker), QList<int>{4});
    }

    void losingActivationLetsEverythingGo_data()
    {
        QTest::addColumn<int>("eventKind");
        QTest::newRow("state change") << 0;
        QTest::newRow("deactivate") << 1;
    }

    // Keys let go while another program is active send no release here, so they would stay down
    // forever unless losing activation cleared them. Each of the two event kinds has to do this by
    // itself.
    void losingActivationLetsEverythingGo()
    {
        QFETCH(int, eventKind);
        sendKey(m_widget.get(), QEvent::KeyPress, {Qt::Key_Control});
        sendKey(m_widget.get(), QEvent::KeyPress, {Qt::Key_F5});
        QTest::mousePress(m_widget.get(), Qt::LeftButton);
        // Control, F5 and the left button make three codes. Checking them first proves that the
        // later empty list comes from the event.
        QCOMPARE(codesDown(*m_tracker).size(), 3);

        if (eventKind == 0) {
            QApplicationStateChangeEvent event(Qt::ApplicationInactive);
            QApplication::sendEvent(qApp, &event);
        } else {
            QEvent event(QEvent::ApplicationDeactivate);
            QApplication::sendEvent(qApp, &event);
        }
        QVERIFY(codesDown(*m_tracker).isEmpty());
    }

    // The counterpart to losing activation: the same event type with the active state must not
    // clear anything.
    void becomingActiveKeepsHeldKeys()
    {
        sendKey(m_widget.get(), QEvent::KeyPress, {Qt::Key_Control});
        QApplicationStateChangeEvent event(Qt::ApplicationActive);
        QApplication::sendEvent(qApp, &event);
        QVERIFY(m_tracker->isDown(0x11));
    }

    void keyPressedInModalBoxCounts()
    {
        QMessageBox box(QMessageBox::Information, "kalvet", "modal");
        bool downInBox = false;
        bool upAfterRelease = false;
        QWidget* receiver = nullptr;
        // The zero timer fires once exec() runs its own event loop, when the box is already the
        // active modal widget.
        QTimer::singleShot(0, &box, [&] {
            receiver = QApplication::activeModalWidget();
            // Without a receiver the box is still closed, as exec() would otherwise never return;
            // the comparison after it then reports the failure.
            if (!receiver) {
                box.done(0);
                return;
            }
            sendKey(receiver, QEvent::KeyPress, {Qt::Key_N, Qt::NoModifier, "n"});
            // Results are stored and verified after exec(). A failing QVERIFY in here would return
            // only from the lambda, before done(), and leave the box open.
            downInBox = m_tracker->isDown(0x4E);
            sendKey(receiver, QEvent::KeyRelease, {Qt::Key_N, Qt::NoModifier, "n"});
            upAfterRelease = !m_tracker->isDown(0x4E);
            box.done(0);
        });
        box.exec();
        QCOMPARE(receiver, &box);
        QVERIFY(downInBox);
        QVERIFY(upAfterRelease);
    }

    void uninstalledTrackerSeesNothing()
    {
        m_tracker->install(nullptr);
        sendKey(m_widget.get(), QEvent::KeyPress, {Qt::Key_A, Qt::NoModifier, "a"});
        QVERIFY(codesDown(*m_tracker).isEmpty());
    }

    void anyDownAgreesWithEveryCode_data()
    {
        // What is held when the tracker is asked: a key, a key without a code of its own, each
        // mouse button, and what lets them go.
        QTest::addColumn<int>("scene");
        // The scene numbers select the cases of the switch in anyDownAgreesWithEveryCode(), so the
        // two have to be changed together. Scene 0 falls to its default and sends nothing.
        QTest::addColumn<bool>("held");
        QTest::newRow("nothing") << 0 << false;
        QTest::newRow("letter") << 1 << true;
        QTest::newRow("letter released") << 2 << false;
        QTest::newRow("cyrillic letter") << 3 << true;
        QTest::newRow("left button") << 4 << true;
        QTest::newRow("right button") << 5 << true;
        QTest::newRow("middle button") << 6 << true;
        // The extra button has no row in the mouse button table. Here it must count as held and
        // also show up under some code in the scan.
        QTest::newRow("extra button") << 7 << true;
        QTest::newRow("key, then deactivated") << 8 << false;
        QTest::newRow("key, tracker uninstalled") << 9 << false;
    }

    void anyDownAgreesWithEveryCode()
    {
        QFETCH(int, scene);
        QFETCH(bool, held);
        const KeyStroke letter{Qt::Key_G, Qt::NoModifier, "g"};
        switch (scene) {
        case 1: sendKey(m_widget.get(), QEvent::KeyPress, letter); break;
        case 2:
            sendKey(m_widget.get(), QEvent::KeyPress, letter);
            sendKey(m_widget.get(), QEvent::KeyRelease, letter);
            break;
        case 3: sendKey(m_widget.get(), QEvent::KeyPress, {0x0416, Qt::NoModifier, QString::fromUtf8("ж")}); break;
        case 4: QTest::mousePress(m_widget.get(), Qt::LeftButton); break;
        case 5: QTest::mousePress(m_widget.get(), Qt::RightButton); break;
        case 6: QTest::mousePress(m_widget.get(), Qt::MiddleButton); break;
        case 7: sendMouse(m_widget.get(), QEvent::MouseButtonPress, Qt::ExtraButton1, Qt::ExtraButton1); break;
        // The braces give `event` a scope of its own; without them the later case labels would
        // jump past its initialisation, which C++ doesn't allow.
        case 8: {
            sendKey(m_widget.get(), QEvent::KeyPress, letter);
            QEvent event(QEvent::ApplicationDeactivate);
            QApplication::sendEvent(qApp, &event);
            break;
        }
        case 9:
            m_tracker->install(nullptr);
            sendKey(m_widget.get(), QEvent::KeyPress, letter);
            break;
        default: break;
        }
        // anyDown() is checked twice: against the expected value, then against the full scan, so
        // the two ways of asking can't drift apart.
        QCOMPARE(m_tracker->anyDown(), held);
        QCOMPARE(m_tracker->anyDown(), !codesDown(*m_tracker).isEmpty());
    }

    void outOfRangeCodesReadUp()
    {
        QTest::mousePress(m_widget.get(), Qt::LeftButton);
        QVERIFY(!m_tracker->isDown(-1));
        QVERIFY(!m_tracker->isDown(256));
        // 257 would turn into 1, the held left button, if the code were cut to its low eight bits.
        QVERIFY(!m_tracker->isDown(1 + 256));
    }
};

QTEST_MAIN(KeyStateTest)
#include "test_key_state.moc"

/*
 * Checks that KeyStateTracker on Windows follows the thread's own keyboard state, with no Qt key
 * or mouse events involved. Most tests write that state directly through setKeyState() and read it
 * back with isDown(), anyDown() or the full scan in codesDown(). The last one injects real input
 * and pumps the message queue instead. The state belongs to the thread and outlives each tracker,
 * so it is blanked before and after every test.
 */
#include "platform/key_state.h"

#include <QApplication>
#include <QtTest>

#include <array>
#include <memory>

#include <windows.h>

using kalvet::KeyStateTracker;

namespace {

/// Sets this thread's synchronous key state, which GetKeyState reads: the high bit of a
/// code's byte holds it down, the low bit toggles a lock key.
void setKeyState(std::initializer_list<std::pair<int, BYTE>> states)
{
    // The table starts zeroed and replaces the whole state, so codes not listed become up and
    // setKeyState({}) lets everything go. Codes index it directly and must lie within 0 to 255.
    std::array<BYTE, 256> table{};
    for (const auto& [code, state] : states)
        table[static_cast<size_t>(code)] = state;
    QVERIFY(::SetKeyboardState(table.data()));
}

QList<int> codesDown(const KeyStateTracker& tracker)
{
    QList<int> down;
    for (int code = 0; code <= 255; ++code) {
        if (tracker.isDown(code))
            down.append(code);
    }
    return down;
}

/// Runs this thread's message loop for a moment, as the event loop of the program would.
void pumpMessages()
{
    // Twenty rounds with a 10 ms sleep make at least 200 ms, which gives input time to arrive
    // between the sweeps of the queue.
    for (int round = 0; round < 20; ++round) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(10);
    }
}

} // namespace

class KeyStateWindowsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<KeyStateTracker> m_tracker;

private Q_SLOTS:
    void init()
    {
        m_tracker = std::make_unique<KeyStateTracker>();
        m_tracker->install(qApp);
        setKeyState({});
    }

    void cleanup()
    {
        setKeyState({});
        m_tracker.reset();
    }

    void heldCodeReadsDown_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("left button") << 0x01;
        QTest::newRow("right button") << 0x02;
        QTest::newRow("middle button") << 0x04;
        QTest::newRow("shift") << 0x10;
        QTest::newRow("control") << 0x11;
        QTest::newRow("letter A") << 0x41;
        QTest::newRow("F5") << 0x74;
        QTest::newRow("OEM key") << 0xBA;
        QTest::newRow("highest code") << 0xFF;
    }

    void heldCodeReadsDown()
    {
        QFETCH(int, code);
        setKeyState({{code, 0x80}});
        QCOMPARE(codesDown(*m_tracker), QList<int>{code});
        setKeyState({});
        QVERIFY(codesDown(*m_tracker).isEmpty());
    }

    void lockKeySwitchedOnButNotHeldReadsUp()
    {
        // A lock that is switched on has only the low bit set and must not count as held. 0x81 is
        // 0x80 + 0x01, on and held together, and does count.
        setKeyState({{VK_CAPITAL, 0x01}, {VK_NUMLOCK, 0x01}});
        QVERIFY(codesDown(*m_tracker).isEmpty());
        setKeyState({{VK_CAPITAL, 0x81}});
        QCOMPARE(codesDown(*m_tracker), QList<int>{VK_CAPITAL});
    }

    void codeZeroAndCodesOutOfRangeReadUp()
    {
        // Code 0 has its high bit set here and must still read up. A is held so that 0x41 + 256
        // would read down if the code were cut to eight bits.
        setKeyState({{0, 0x80}, {0x41, 0x80}});
        QVERIFY(!m_tracker->isDown(0));
        QVERIFY(!m_tracker->isDown(-1));
        QVERIFY(!m_tracker->isDown(256));
        QVERIFY(!m_tracker->isDown(0x41 + 256));
        QVERIFY(m_tracker->isDown(0x41));
    }

    void uninstalledTrackerSeesNothing()
    {
        m_tracker->install(nullptr);
        // A is down in the thread's state, so an empty result shows that the tracker reads it only
        // while installed.
        setKeyState({{0x41, 0x80}});
        QVERIFY(codesDown(*m_tracker).isEmpty());
        QVERIFY(!m_tracker->anyDown());
    }

    void anyDownAgreesWithEveryCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("held");
        QTest::newRow("nothing") << 0x41 << 0x00 << false;
        QTest::newRow("left button") << 0x01 << 0x80 << true;
        QTest::newRow("letter A") << 0x41 << 0x80 << true;
        QTest::newRow("highest code") << 0xFF << 0x80 << true;
        QTest::newRow("caps lock on, not held") << VK_CAPITAL << 0x01 << false;
        // Holds anyDown() to the same rule as isDown(): a high bit on code 0 doesn't count as a
        // held key.
        QTest::newRow("code 0") << 0 << 0x80 << false;
    }

    void anyDownAgreesWithEveryCode()
    {
        QFETCH(int, code);
        QFETCH(int, state);
        QFETCH(bool, held);
        setKeyState({{code, static_cast<BYTE>(state)}});
        QCOMPARE(m_tracker->anyDown(), held);
        QCOMPARE(m_tracker->anyDown(), !codesDown(*m_tracker).isEmpty());
    }

    void inputTakenFromTheQueueSetsTheState()
    {
        // Input the system delivers to a window of this thread updates the state once the
        // thread takes the messages from its queue, as the program's event loop does.
        const HWND window = ::CreateWindowExW(0, L"STATIC", L"key state", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                                              100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        QVERIFY(window);
        ::SetForegroundWindow(window);
        ::SetFocus(window);
        pumpMessages();

        INPUT press{};
        press.type = INPUT_KEYBOARD;
        press.ki.wVk = VK_F8;
        INPUT release = press;
        release.ki.dwFlags = KEYEVENTF_KEYUP;

        // SendInput() returns how many events it inserted, so 1 means the press was accepted. It
        // reaches the thread's key state only as pumpMessages() takes it from the queue.
        QCOMPARE(::SendInput(1, &press, sizeof press), 1u);
        pumpMessages();
        // The reading is kept for later because a failing QVERIFY returns at once, which would
        // leave F8 pressed and the window open.
        const bool downWhileHeld = m_tracker->isDown(VK_F8);
        QCOMPARE(::SendInput(1, &release, sizeof release), 1u);
        pumpMessages();
        const bool upAfterRelease = !m_tracker->isDown(VK_F8);
        ::DestroyWindow(window);
        QVERIFY(downWhileHeld);
        QVERIFY(upAfterRelease);
    }
};

QTEST_MAIN(KeyStateWindowsTest)
#include "test_key_state_windows.moc"

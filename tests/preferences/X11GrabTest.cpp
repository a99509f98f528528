#include "preferences/general/ShortcutValidator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#ifdef VELTO_TEST_XVFB
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#endif

namespace {

#ifdef VELTO_TEST_XVFB
// An Xvfb server on a free display for the test's lifetime.
class XvfbServer
{
public:
    XvfbServer()
    {
        // Xvfb picks a free display itself and writes its number once it accepts clients.
        m_process.start(QStringLiteral(VELTO_TEST_XVFB), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process.waitForStarted(5000))
            return;
        QByteArray display;
        while (!display.contains('\n') && m_process.waitForReadyRead(10000))
            display += m_process.readAllStandardOutput();
        display = display.trimmed();
        if (display.isEmpty())
            return;
        m_name = QLatin1Char(':') + QString::fromLatin1(display);
        m_connection = connect();
    }
    ~XvfbServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        // A terminated server removes its socket and lock file; a killed one would leave them.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_connection_t *connect() const
    {
        xcb_connection_t *connection = xcb_connect(m_name.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return nullptr;
        }
        return connection;
    }

private:
    QString m_name;
    QProcess m_process;
    xcb_connection_t *m_connection = nullptr;
};

TEST(X11GrabTest, AKeyAnotherClientGrabbedIsTaken)
{
    XvfbServer server;
    if (!server.connection())
        GTEST_SKIP() << "Xvfb did not start";
    xcb_connection_t *other = server.connect();
    ASSERT_NE(other, nullptr);
    const QKeyCombination key(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
    EXPECT_FALSE(ShortcutValidator::x11KeyIsGrabbedOnConnection(server.connection(), key));

    // Another client holds Ctrl+Alt+K on the root window.
    const xcb_setup_t *setup = xcb_get_setup(other);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    xcb_keycode_t keycode = 0;
    {
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping =
            xcb_get_keyboard_mapping_reply(other, xcb_get_keyboard_mapping(other, setup->min_keycode, count), nullptr);
        ASSERT_NE(mapping, nullptr);
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int code = 0; code < count && !keycode; ++code)
            if (keysyms[code * mapping->keysyms_per_keycode] == 'k')
                keycode = xcb_keycode_t(setup->min_keycode + code);
        free(mapping);
    }
    ASSERT_NE(keycode, 0);
    xcb_generic_error_t *error = xcb_request_check(
        other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, keycode, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    EXPECT_TRUE(ShortcutValidator::x11KeyIsGrabbedOnConnection(server.connection(), key));
    // Other modifiers on the same key are free, and the trial leaves no grab behind.
    const QKeyCombination shifted(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K);
    EXPECT_FALSE(ShortcutValidator::x11KeyIsGrabbedOnConnection(server.connection(), shifted));
    EXPECT_FALSE(ShortcutValidator::x11KeyIsGrabbedOnConnection(server.connection(), shifted));
    // The server lets the grab go once it has seen the other client leave, which on a busy
    // machine may take a moment after the disconnect.
    xcb_disconnect(other);
    bool released = false;
    for (int attempt = 0; attempt < 250 && !released; ++attempt) {
        released = !ShortcutValidator::x11KeyIsGrabbedOnConnection(server.connection(), key);
        if (!released)
            QThread::msleep(20);
    }
    EXPECT_TRUE(released);
}
#endif

TEST(X11GrabTest, NoConnectionKnowsNothing)
{
    EXPECT_FALSE(ShortcutValidator::x11KeyIsGrabbedOnConnection(nullptr, QKeyCombination(Qt::ControlModifier, Qt::Key_K)));
}

} // namespace

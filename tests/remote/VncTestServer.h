#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QTcpServer>

#include <optional>

class QTcpSocket;

// A small VNC server for tests, on 127.0.0.1 and the test's own event loop.
// It speaks the frame-buffer protocol 3.8 itself (the DES step of the
// password login comes from libvncserver), so it can record exactly what a
// client sends: the greetings it got, the shared flag, the pixel format,
// the encodings in order, keys, pointer and cut text. It draws a solid
// colour in Raw and can resize, send a pointer shape and cut text.
class VncTestServer : public QObject
{
    Q_OBJECT
public:
    struct PixelFormat {
        int bitsPerPixel = 0;
        int depth = 0;
        bool bigEndian = false;
        bool trueColour = false;
        int redMax = 0, greenMax = 0, blueMax = 0;
        int redShift = 0, greenShift = 0, blueShift = 0;
    };
    struct Rgb {
        int r = 0, g = 0, b = 0;
    };
    struct Key {
        quint32 keysym = 0;
        bool down = false;
    };
    struct Pointer {
        int x = 0, y = 0, buttons = 0;
    };

    explicit VncTestServer(QSize size = {1024, 768}, QObject *parent = nullptr);
    ~VncTestServer() override;

    quint16 port() const { return m_server.serverPort(); }
    // With a password the server offers only the VNC password login.
    void setPassword(const std::optional<QByteArray> &password) { m_password = password; }
    // Offers exactly these security types (a type it cannot serve fails the login).
    void setSecurityTypes(const QList<quint8> &types) { m_types = types; }
    // Accepts connections but never sends its greeting.
    void setSilent(bool silent) { m_silent = silent; }
    // Sends these bytes as its greeting instead of the protocol version.
    void setGreeting(const QByteArray &greeting) { m_greeting = greeting; }
    // Refuses every connection before any login, with this reason.
    void setConnectionRefusal(const std::optional<QByteArray> &reason) { m_connectionRefusal = reason; }
    // The reason sent with a refused password.
    void setLoginRefusalReason(const QByteArray &reason) { m_loginRefusalReason = reason; }
    // What follows an accepted login.
    enum class AfterLogin { serve, silence, hugeScreen };
    void setAfterLogin(AfterLogin after) { m_afterLogin = after; }
    void setColour(const Rgb &colour) { m_colour = colour; }
    void setDesktopName(const QByteArray &name) { m_desktopName = name; }

    // Tells connected clients of the new size (when they took DesktopSize).
    void resize(QSize size);
    void sendCutText(const QByteArray &latin1);
    // A pointer shape of one colour, sent as RichCursor.
    void sendCursor(QSize size, QPoint hotSpot, const Rgb &colour);
    void dropClients();
    // Closes the server's side of every session in order.
    void endSessions();

    QSize size() const { return m_size; }
    int greetings() const { return m_greetings; }
    int passwordAttempts() const { return m_passwordAttempts; }
    std::optional<bool> sharedFlag() const { return m_shared; }
    std::optional<PixelFormat> pixelFormat() const { return m_format; }
    QList<qint32> encodings() const { return m_encodings; }
    QList<Key> keys() const { return m_keys; }
    QList<Pointer> pointers() const { return m_pointers; }
    QList<QByteArray> cutTexts() const { return m_cutTexts; }
    int connectedClients() const;

private:
    struct Client;

    void accept();
    void read(Client *client);
    bool step(Client *client);
    bool handleMessage(Client *client);
    void serve(Client *client);
    void sendFullFrame(Client *client);
    void sendCursorTo(Client *client);
    QByteArray pixel(const Client *client, const Rgb &colour) const;

    QTcpServer m_server;
    QList<Client *> m_clients;
    QSize m_size;
    Rgb m_colour{0x20, 0x60, 0xa0};
    std::optional<QByteArray> m_password;
    QList<quint8> m_types;
    bool m_silent = false;
    QByteArray m_greeting = QByteArrayLiteral("RFB 003.008\n");
    std::optional<QByteArray> m_connectionRefusal;
    QByteArray m_loginRefusalReason = QByteArrayLiteral("Authentication failed");
    AfterLogin m_afterLogin = AfterLogin::serve;
    QByteArray m_desktopName = QByteArrayLiteral("test");
    struct CursorShape {
        QSize size;
        QPoint hotSpot;
        Rgb colour;
    };
    std::optional<CursorShape> m_cursor;

    int m_greetings = 0;
    int m_passwordAttempts = 0;
    std::optional<bool> m_shared;
    std::optional<PixelFormat> m_format;
    QList<qint32> m_encodings;
    QList<Key> m_keys;
    QList<Pointer> m_pointers;
    QList<QByteArray> m_cutTexts;
};

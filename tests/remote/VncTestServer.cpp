/*
 * Runs a scripted VNC server side over QTcpServer: accept() greets each socket, read() buffers its
 * bytes, and step() walks the client through version, security choice, optional password check and
 * ClientInit before handleMessage() takes normal messages. Each Client keeps its own phase,
 * buffer, pixel format and pending-update flags, while the server's m_* lists record what every
 * client sent. Updates go out only through serve(), which answers at most one open request with
 * one rectangle, so resize(), sendCursor() and requests all meet there.
 */
#include "remote/VncTestServer.h"

#include <QTcpSocket>
#include <QtEndian>

// The header declares its DES helpers without C linkage.
extern "C" {
#include <rfb/rfbproto.h>
}

#include <cstring>
#include <sys/socket.h>

namespace {

// Pseudo-encodings a client lists in SetEncodings to say it takes DesktopSize and RichCursor
// rectangles.
constexpr qint32 desktopSizeEncoding = -223;
constexpr qint32 richCursorEncoding = -239;

// All put/get helpers use big-endian network order; get16/get32 read at a given offset and rely on
// the caller having checked that the buffer is long enough.
void put8(QByteArray &out, quint8 v) { out.append(char(v)); }
void put16(QByteArray &out, quint16 v)
{
    const quint16 be = qToBigEndian(v);
    out.append(reinterpret_cast<const char *>(&be), 2);
}
void put32(QByteArray &out, quint32 v)
{
    const quint32 be = qToBigEndian(v);
    out.append(reinterpret_cast<const char *>(&be), 4);
}
quint16 get16(const QByteArray &in, qsizetype at) { return qFromBigEndian<quint16>(in.constData() + at); }
quint32 get32(const QByteArray &in, qsizetype at) { return qFromBigEndian<quint32>(in.constData() + at); }

// Rectangle header: x, y, width and height as 16 bits each, then the 32-bit encoding, so a
// negative pseudo-encoding goes out as its two's complement.
void putRectHeader(QByteArray &out, int x, int y, int w, int h, qint32 encoding)
{
    put16(out, quint16(x));
    put16(out, quint16(y));
    put16(out, quint16(w));
    put16(out, quint16(h));
    put32(out, quint32(encoding));
}

} // namespace

// Per-connection state; the default format is the one ServerInit announces, until the client sends
// SetPixelFormat.
struct VncTestServer::Client {
    enum class Phase { version, securityChoice, passwordResponse, clientInit, normal };
    QTcpSocket *socket = nullptr;
    Phase phase = Phase::version;
    QByteArray buffer;
    QByteArray challenge;
    PixelFormat format{32, 24, false, true, 255, 255, 255, 16, 8, 0};
    QList<qint32> encodings;
    // Set by a non-incremental request or a resize; cleared once a full frame is written.
    bool wantsFullFrame = false;
    bool resized = false;
    bool cursorPending = false;
    // A request the server has not answered yet: the next change goes out at once.
    bool requestPending = false;
};

// Port 0 lets the system pick a free loopback port, which port() then reports.
VncTestServer::VncTestServer(QSize size, QObject *parent)
    : QObject(parent)
    , m_size(size)
{
    connect(&m_server, &QTcpServer::newConnection, this, &VncTestServer::accept);
    m_server.listen(QHostAddress::LocalHost, 0);
}

VncTestServer::~VncTestServer()
{
    dropClients();
}

void VncTestServer::endSessions()
{
    // Only the sending side: the client reads the end in order, with nothing
    // of its own unread that would turn the close into a reset.
    for (Client *client : std::as_const(m_clients))
        ::shutdown(int(client->socket->socketDescriptor()), SHUT_WR);
}

int VncTestServer::connectedClients() const
{
    return int(m_clients.size());
}

void VncTestServer::dropClients()
{
    // The list is emptied first and each socket's connections to this server are cut before
    // abort(), so the queued disconnected handler finds nothing to delete.
    const QList<Client *> clients = std::exchange(m_clients, {});
    for (Client *client : clients) {
        client->socket->disconnect(this);
        client->socket->abort();
        client->socket->deleteLater();
        delete client;
    }
}

void VncTestServer::accept()
{
    // A silent server still accepts and tracks the socket, but neither writes the greeting nor
    // counts it.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *client = new Client;
        client->socket = socket;
        m_clients.append(client);
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { read(client); });
        // Later: the socket may report it in the middle of a step.
        connect(socket, &QTcpSocket::disconnected, this, [this, client] {
            // Removal is queued; removeOne returning false means dropClients already deleted this
            // client, so it is not deleted twice.
            QMetaObject::invokeMethod(this, [this, client] {
                if (m_clients.removeOne(client)) {
                    client->socket->deleteLater();
                    delete client;
                }
            }, Qt::QueuedConnection);
        });
        if (m_silent)
            continue;
        socket->write(m_greeting);
        ++m_greetings;
    }
}

void VncTestServer::read(Client *client)
{
    client->buffer += client->socket->readAll();
    // Keeps handling while whole pieces are buffered, so several messages that arrive together are
    // all handled in one read.
    while (step(client)) {
    }
}

// Handles one complete piece of the client's input; false when more bytes are needed.
bool VncTestServer::step(Client *client)
{
    QByteArray &in = client->buffer;
    switch (client->phase) {
    case Client::Phase::version: {
        // The client's 12-byte version string is taken without being checked.
        if (in.size() < 12)
            return false;
        in.remove(0, 12);
        QByteArray out;
        // An RFB 3.8 refusal: zero security types, then the reason's length and text, then the
        // connection is closed.
        if (m_connectionRefusal) {
            put8(out, 0);
            put32(out, quint32(m_connectionRefusal->size()));
            out.append(*m_connectionRefusal);
            client->socket->write(out);
            client->socket->disconnectFromHost();
            return false;
        }
        // Without an explicit list the server offers one type: 2 (VNC password) when a password is
        // set, else 1 (none).
        const QList<quint8> types = !m_types.isEmpty() ? m_types : QList<quint8>{quint8(m_password ? 2 : 1)};
        put8(out, quint8(types.size()));
        for (quint8 type : types)
            put8(out, type);
        client->socket->write(out);
        client->phase = Client::Phase::securityChoice;
        return true;
    }
    case Client::Phase::securityChoice: {
        if (in.isEmpty())
            return false;
        const quint8 type = quint8(in.at(0));
        in.remove(0, 1);
        // Only type 2 with a password or type 1 without one succeed; any other choice, including
        // an offered type from setSecurityTypes, gets a failed result with a 22-byte reason.
        if (type == 2 && m_password) {
            client->challenge = QByteArray(16, '\0');
            // A fresh 16-byte challenge per connection; the reply is checked against it
            // DES-encrypted with the password's first 8 bytes.
            rfbRandomBytes(reinterpret_cast<unsigned char *>(client->challenge.data()));
            client->socket->write(client->challenge);
            client->phase = Client::Phase::passwordResponse;
            return true;
        }
        QByteArray out;
        if (type == 1 && !m_password) {
            put32(out, 0);
            client->phase = Client::Phase::clientInit;
        } else {
            put32(out, 1);
            put32(out, 22);
            out.append("security type refused.");
            client->socket->write(out);
            client->socket->disconnectFromHost();
            return false;
        }
        client->socket->write(out);
        return true;
    }
    case Client::Phase::passwordResponse: {
        if (in.size() < 16)
            return false;
        // Counted for every complete 16-byte reply, right or wrong.
        ++m_passwordAttempts;
        QByteArray expected = client->challenge;
        QByteArray key = m_password->left(8);
        rfbEncryptBytes(reinterpret_cast<unsigned char *>(expected.data()), key.data());
        const bool ok = in.left(16) == expected;
        in.remove(0, 16);
        QByteArray out;
        if (ok) {
            put32(out, 0);
            client->phase = Client::Phase::clientInit;
        } else {
            // A failed security result carries m_loginRefusalReason, then the server closes.
            put32(out, 1);
            put32(out, quint32(m_loginRefusalReason.size()));
            out.append(m_loginRefusalReason);
            client->socket->write(out);
            client->socket->disconnectFromHost();
            return false;
        }
        client->socket->write(out);
        return true;
    }
    case Client::Phase::clientInit: {
        if (in.isEmpty())
            return false;
        // The shared flag is recorded before the AfterLogin choice, so a silent server still
        // reports it.
        m_shared = in.at(0) != 0;
        in.remove(0, 1);
        // With silence the phase stays clientInit and no ServerInit is written.
        if (m_afterLogin == AfterLogin::silence)
            return false;
        // 65535 is the largest value the 16-bit width and height fields hold.
        const QSize size = m_afterLogin == AfterLogin::hugeScreen ? QSize(65535, 65535) : m_size;
        QByteArray out;
        put16(out, quint16(size.width()));
        put16(out, quint16(size.height()));
        const PixelFormat &f = client->format;
        put8(out, quint8(f.bitsPerPixel));
        put8(out, quint8(f.depth));
        put8(out, f.bigEndian);
        put8(out, f.trueColour);
        put16(out, quint16(f.redMax));
        put16(out, quint16(f.greenMax));
        put16(out, quint16(f.blueMax));
        put8(out, quint8(f.redShift));
        put8(out, quint8(f.greenShift));
        put8(out, quint8(f.blueShift));
        // ServerInit's 3 padding bytes after the pixel format, before the name length.
        out.append(3, '\0');
        put32(out, quint32(m_desktopName.size()));
        out.append(m_desktopName);
        client->socket->write(out);
        client->phase = Client::Phase::normal;
        return true;
    }
    case Client::Phase::normal:
        return handleMessage(client);
    }
    return false;
}

bool VncTestServer::handleMessage(Client *client)
{
    QByteArray &in = client->buffer;
    if (in.isEmpty())
        return false;
    switch (quint8(in.at(0))) {
    case rfbSetPixelFormat: {
        // 20 bytes: the type, 3 padding bytes and the 16-byte pixel format starting at offset 4.
        if (in.size() < 20)
            return false;
        PixelFormat f;
        f.bitsPerPixel = quint8(in.at(4));
        f.depth = quint8(in.at(5));
        f.bigEndian = in.at(6) != 0;
        f.trueColour = in.at(7) != 0;
        f.redMax = get16(in, 8);
        f.greenMax = get16(in, 10);
        f.blueMax = get16(in, 12);
        f.redShift = quint8(in.at(14));
        f.greenShift = quint8(in.at(15));
        f.blueShift = quint8(in.at(16));
        client->format = f;
        // m_format keeps the last format any client set, for the test to read.
        m_format = f;
        in.remove(0, 20);
        return true;
    }
    case rfbSetEncodings: {
        if (in.size() < 4)
            return false;
        // Needs the 4-byte header and then 4 bytes per encoding: a count of 3 waits for 16 bytes.
        const int count = get16(in, 2);
        if (in.size() < 4 + 4 * count)
            return false;
        client->encodings.clear();
        for (int i = 0; i < count; ++i)
            client->encodings.append(qint32(get32(in, 4 + 4 * i)));
        m_encodings = client->encodings;
        // A new encoding list makes a known cursor shape due again; serve() still sends it only if
        // RichCursor is in the list.
        client->cursorPending = m_cursor.has_value();
        in.remove(0, 4 + 4 * count);
        return true;
    }
    case rfbFramebufferUpdateRequest: {
        if (in.size() < 10)
            return false;
        const bool incremental = in.at(1) != 0;
        // The requested region is ignored: updates always cover the whole screen.
        in.remove(0, 10);
        if (!incremental)
            client->wantsFullFrame = true;
        client->requestPending = true;
        serve(client);
        return true;
    }
    case rfbKeyEvent:
        if (in.size() < 8)
            return false;
        // Key event: down flag at offset 1, keysym at offset 4 after 2 padding bytes.
        m_keys.append({get32(in, 4), in.at(1) != 0});
        in.remove(0, 8);
        return true;
    case rfbPointerEvent:
        if (in.size() < 6)
            return false;
        // Pointer event: button mask at offset 1, then x and y.
        m_pointers.append({get16(in, 2), get16(in, 4), quint8(in.at(1))});
        in.remove(0, 6);
        return true;
    case rfbClientCutText: {
        if (in.size() < 8)
            return false;
        const quint32 length = get32(in, 4);
        // Waits for the 8-byte header plus all `length` bytes of text before taking any of it.
        if (quint32(in.size()) < 8 + length)
            return false;
        m_cutTexts.append(in.mid(8, length));
        in.remove(0, 8 + length);
        return true;
    }
    default:
        // Something this server does not know: the test sees the client go.
        client->socket->disconnectFromHost();
        // Clearing the buffer and returning false ends read()'s loop.
        in.clear();
        return false;
    }
}

// Answers an open request with one update: a new size first, then the
// pointer shape, then the picture.
void VncTestServer::serve(Client *client)
{
    // An incremental request with no change stays pending, so the next resize or cursor is sent at
    // once.
    if (!client->requestPending)
        return;
    if (client->resized) {
        client->resized = false;
        // After a size change the next request gets the whole picture at the new size.
        client->wantsFullFrame = true;
        QByteArray out;
        put8(out, rfbFramebufferUpdate);
        put8(out, 0);
        put16(out, 1);
        putRectHeader(out, 0, 0, m_size.width(), m_size.height(), desktopSizeEncoding);
        client->socket->write(out);
    } else if (client->cursorPending && m_cursor && client->encodings.contains(richCursorEncoding)) {
        sendCursorTo(client);
    } else if (client->wantsFullFrame) {
        sendFullFrame(client);
    } else {
        return;
    }
    client->requestPending = false;
}

QByteArray VncTestServer::pixel(const Client *client, const Rgb &colour) const
{
    const PixelFormat &f = client->format;
    // Each channel is scaled from 0..255 to its max and shifted; the default colour 0x20,0x60,0xa0
    // in the default format gives 0x2060a0, written little-endian as a0 60 20 00.
    const quint32 value = quint32(colour.r * f.redMax / 255) << f.redShift
        | quint32(colour.g * f.greenMax / 255) << f.greenShift | quint32(colour.b * f.blueMax / 255) << f.blueShift;
    QByteArray bytes(f.bitsPerPixel / 8, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        const int shift = f.bigEndian ? 8 * (int(bytes.size()) - 1 - i) : 8 * i;
        bytes[i] = char((value >> shift) & 0xff);
    }
    return bytes;
}

void VncTestServer::sendFullFrame(Client *client)
{
    client->wantsFullFrame = false;
    QByteArray out;
    put8(out, rfbFramebufferUpdate);
    put8(out, 0);
    put16(out, 1);
    putRectHeader(out, 0, 0, m_size.width(), m_size.height(), rfbEncodingRaw);
    // Raw encoding: one pixel value repeated width times height times.
    out.append(pixel(client, m_colour).repeated(qsizetype(m_size.width()) * m_size.height()));
    client->socket->write(out);
}

void VncTestServer::sendCursorTo(Client *client)
{
    client->cursorPending = false;
    const CursorShape &c = *m_cursor;
    QByteArray out;
    put8(out, rfbFramebufferUpdate);
    put8(out, 0);
    put16(out, 1);
    putRectHeader(out, c.hotSpot.x(), c.hotSpot.y(), c.size.width(), c.size.height(), richCursorEncoding);
    out.append(pixel(client, c.colour).repeated(qsizetype(c.size.width()) * c.size.height()));
    // The RichCursor mask has (width+7)/8 bytes per row, all bits set so every pixel is shown;
    // width 10 takes 2 bytes per row.
    out.append(QByteArray(qsizetype((c.size.width() + 7) / 8) * c.size.height(), char(0xff)));
    client->socket->write(out);
}

void VncTestServer::resize(QSize size)
{
    m_size = size;
    for (Client *client : std::as_const(m_clients)) {
        // Clients still logging in, or that did not list DesktopSize, only get the new size in
        // their next full frame.
        if (client->phase == Client::Phase::normal && client->encodings.contains(desktopSizeEncoding)) {
            client->resized = true;
            serve(client);
        }
    }
}

void VncTestServer::sendCutText(const QByteArray &latin1)
{
    for (Client *client : std::as_const(m_clients)) {
        if (client->phase != Client::Phase::normal)
            continue;
        QByteArray out;
        // ServerCutText: the type, 3 padding bytes, the 32-bit length and the Latin-1 text.
        put8(out, rfbServerCutText);
        out.append(3, '\0');
        put32(out, quint32(latin1.size()));
        out.append(latin1);
        client->socket->write(out);
    }
}

void VncTestServer::sendCursor(QSize size, QPoint hotSpot, const Rgb &colour)
{
    m_cursor = CursorShape{size, hotSpot, colour};
    for (Client *client : std::as_const(m_clients)) {
        // Clients not yet in the normal phase get the shape when their SetEncodings arrives.
        client->cursorPending = client->phase == Client::Phase::normal;
        serve(client);
    }
}

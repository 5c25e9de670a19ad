/*
 * Gathers one HTTP request from a connection's bytes, checking the header block before waiting for
 * its body. `feed` appends bytes and passes control to `readHead` until the blank line arrives,
 * then to `readBody` until Content-Length bytes are buffered. Any refusal goes through `fail`,
 * which stores the error reply and fixes the state, so later feeds return at once. Once complete,
 * the buffer is emptied and extra bytes only set the surplus flag.
 */
#include "api/RequestIntake.h"

#include <QStringDecoder>

namespace {

const QString malformed = QStringLiteral("malformed request");

} // namespace

RequestIntake::State RequestIntake::feed(QByteArrayView bytes)
{
    // Complete and Failed are final; an empty chunk changes nothing, not even `m_received`.
    if (m_state != State::Reading || bytes.isEmpty())
        return m_state;
    m_received = true;
    m_buffer.append(bytes);
    if (m_headLength < 0)
        return readHead();
    return readBody();
}

bool RequestIntake::takeContinueRequest()
{
    const bool wanted = m_continueWanted;
    m_continueWanted = false;
    return wanted;
}

RequestIntake::State RequestIntake::fail(int status, const QString &message)
{
    m_failure = ApiReply::error(status, message);
    m_buffer.clear();
    m_state = State::Failed;
    return m_state;
}

RequestIntake::State RequestIntake::readHead()
{
    // Lines must end with CR LF; a blank line made of bare LFs is refused
    // at once rather than waited on until the timeout.
    const qsizetype crlf = m_buffer.indexOf("\r\n\r\n");
    const qsizetype lf = m_buffer.indexOf("\n\n");
    // Only a bare-LF blank line before the first CRLF one counts, so body bytes holding "\n\n"
    // pass; "GET / HTTP/1.1\n\n" fails 400.
    if (lf >= 0 && (crlf < 0 || lf < crlf + 2))
        return fail(400, malformed);
    if (crlf < 0) {
        // With no terminator yet, the buffer size alone bounds the header: 16385 bytes without a
        // blank line fail 431.
        if (m_buffer.size() > maxHeaderBytes)
            return fail(431, QStringLiteral("request header too large"));
        return m_state;
    }
    // The 4 counts the blank line itself, so the body starts at `m_headLength`.
    m_headLength = crlf + 4;
    if (m_headLength > maxHeaderBytes)
        return fail(431, QStringLiteral("request header too large"));

    const std::optional<HTTPRequest> head = HTTPRequest::parse(m_buffer.left(m_headLength));
    if (!head)
        return fail(400, malformed);
    m_request = *head;
    // A request line without a version is served as 1.0 would be; any
    // other version may mean what this server cannot do.
    const QString &version = m_request.version;
    if (!version.isEmpty() && version != QLatin1String("HTTP/1.1") && version != QLatin1String("HTTP/1.0"))
        return fail(505, QStringLiteral("HTTP version not supported"));
    if (m_request.headers.contains(QStringLiteral("transfer-encoding")))
        return fail(411, QStringLiteral("Content-Length required"));

    const auto length = m_request.headers.constFind(QStringLiteral("content-length"));
    if (length != m_request.headers.constEnd()) {
        // At most 18 digits keeps `toLongLong` within qint64, so a huge value cannot overflow
        // before the size check; signs, spaces and an empty value are refused.
        bool digitsOnly = !length->isEmpty() && length->size() <= 18;
        for (QChar c : *length)
            digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digitsOnly)
            return fail(400, malformed);
        m_bodyLength = length->toLongLong();
        if (m_bodyLength > maxBodyBytes)
            return fail(413, QStringLiteral("request body too large"));
    }
    // Set only while body bytes are still missing; `takeContinueRequest` hands it out once.
    if (m_bodyLength > 0 && m_buffer.size() < m_headLength + m_bodyLength
        && m_request.headers.value(QStringLiteral("expect")).compare(QLatin1String("100-continue"), Qt::CaseInsensitive) == 0)
        m_continueWanted = true;
    return readBody();
}

RequestIntake::State RequestIntake::readBody()
{
    // Without Content-Length `m_bodyLength` is 0, so a bodiless request completes here at once.
    if (m_buffer.size() < m_headLength + m_bodyLength)
        return m_state;
    const QByteArray body = m_buffer.mid(m_headLength, m_bodyLength);
    // Decoding only proves the body is valid UTF-8; the raw bytes are what is stored.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError())
        return fail(400, malformed);
    m_request.body = body;
    // A following pipelined request is not parsed; only its presence is noted.
    m_surplus = m_buffer.size() > m_headLength + m_bodyLength;
    m_buffer.clear();
    m_continueWanted = false;
    m_state = State::Complete;
    return m_state;
}

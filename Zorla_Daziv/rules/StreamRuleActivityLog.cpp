#include "rules/StreamRuleActivityLog.h"

#include "platform/Diagnostics.h"
#include "platform/FreshId.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Kind = StreamRuleActivity::Kind;

constexpr QByteArrayView tag = "[StreamRules] ";

// "[StreamRules] <mark> [<kind>] rule=" for every kind, in declaration order.
const std::array<QByteArray, 6> &linePrefixes()
{
    static const std::array<QByteArray, 6> prefixes = [] {
        std::array<QByteArray, 6> made;
        for (const auto &[kind, name] : EnumNames<Kind>::table)
            made[size_t(kind)] = tag.toByteArray() + StreamRuleActivity::consoleMark(kind).toUtf8() + " ["
                + QByteArray(name) + "] rule=";
        return made;
    }();
    return prefixes;
}

const QByteArray &dash()
{
    static const QByteArray bytes = QStringLiteral(u"\u2014").toUtf8();
    return bytes;
}

} // namespace

StreamRuleActivityLog::StreamRuleActivityLog(RuleClock clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

StreamRuleActivityLog::~StreamRuleActivityLog()
{
    writeHeld();
}

void StreamRuleActivityLog::append(Kind kind, const std::optional<QString> &ruleName,
                                   const std::optional<QString> &serviceName, const QString &detail)
{
    const std::optional<ConsoleText> rule = ruleName ? std::optional<ConsoleText>(ConsoleText(*ruleName)) : std::nullopt;
    const std::optional<ConsoleText> service =
        serviceName ? std::optional<ConsoleText>(ConsoleText(*serviceName)) : std::nullopt;
    append(kind, rule ? &*rule : nullptr, service ? &*service : nullptr, ConsoleText(detail));
}

void StreamRuleActivityLog::append(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                   const ConsoleText &detail)
{
    append(kind, ruleName, serviceName, detail, m_clock());
}

void StreamRuleActivityLog::append(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                   const ConsoleText &detail, const QDateTime &at)
{
    // "<mark> [<kind>] rule=<name|—> service=<name|—> :: <detail>", as
    // StreamRuleActivity::consoleText() words it, joined from its pieces.
    // Made first: an observer of the entry may change what the pieces are.
    holdPieces({linePrefixes()[size_t(kind)], ruleName ? ruleName->bytes : dash(), " service=",
                serviceName ? serviceName->bytes : dash(), " :: ", detail.bytes, "\n"});
    Slot &slot = nextSlot();
    slot.detailText.reset();
    slot.detailValue = QString();
    keep(fill(slot, kind, ruleName, serviceName, at).detail, detail.text);
    appended();
}

void StreamRuleActivityLog::append(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                   const std::shared_ptr<const SplitTemplate> &detail, const QString &value,
                                   qsizetype length, const QDateTime &at)
{
    holdLineStart(kind, ruleName, serviceName);
    detail->appendConsoleBytes(m_held, QStringView(value).first(length));
    m_held.append('\n');
    Slot &slot = nextSlot();
    slot.detailText = detail;
    slot.detailValue = value;
    slot.detailLength = length;
    fill(slot, kind, ruleName, serviceName, at).detail = QString();
    appended();
}

void StreamRuleActivityLog::holdLineStart(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName)
{
    holdPieces({linePrefixes()[size_t(kind)], ruleName ? ruleName->bytes : dash(), " service=",
                serviceName ? serviceName->bytes : dash(), " :: "});
}

StreamRuleActivity &StreamRuleActivityLog::fill(Slot &slot, Kind kind, const ConsoleText *ruleName,
                                                const ConsoleText *serviceName, const QDateTime &at)
{
    StreamRuleActivity &entry = slot.entry;
    entry.id = QUuid();
    entry.timestamp = at;
    entry.kind = kind;
    keep(entry.ruleName, ruleName);
    keep(entry.serviceName, serviceName);
    return entry;
}

void StreamRuleActivityLog::appended()
{
    m_listedStale = true;
    Q_EMIT activityChanged();
    lineHeld();
}

void StreamRuleActivityLog::holdPieces(std::initializer_list<QByteArrayView> pieces)
{
    qsizetype size = 0;
    for (QByteArrayView piece : pieces)
        size += piece.size();
    qsizetype at = m_held.size();
    m_held.resize(at + size);
    char *out = m_held.data();
    for (QByteArrayView piece : pieces) {
        // An empty piece may have no data at all, and memcpy takes no null.
        if (piece.isEmpty())
            continue;
        std::memcpy(out + at, piece.data(), size_t(piece.size()));
        at += piece.size();
    }
}

StreamRuleActivityLog::Slot &StreamRuleActivityLog::nextSlot()
{
    if (qsizetype(m_ring.size()) < ringSlots) {
        m_ring.reserve(size_t(ringSlots));
        return m_ring.emplace_back();
    }
    Slot &slot = m_ring[size_t(m_oldest)];
    m_oldest = (m_oldest + 1) % ringSlots;
    return slot;
}

void StreamRuleActivityLog::keep(QString &slot, const QString &text)
{
    // The slot most often holds the same text from some lines before: the
    // engine repeats its steps line after line.
    if (!slot.isSharedWith(text) || slot.isNull() != text.isNull())
        slot = text;
}

void StreamRuleActivityLog::keep(std::optional<QString> &slot, const ConsoleText *name)
{
    if (!name)
        slot.reset();
    else if (!slot)
        slot = name->text;
    else
        keep(*slot, name->text);
}

const QList<StreamRuleActivity> &StreamRuleActivityLog::entries() const
{
    if (!m_listedStale)
        return m_listed;
    m_listedStale = false;
    m_listed.clear();
    const size_t kept = m_ring.size();
    const size_t count = std::min(kept, size_t(capacity));
    m_listed.reserve(qsizetype(count));
    // The newest `count` of them, oldest first.
    const size_t first = size_t(m_oldest) + kept - count;
    for (size_t i = 0; i < count; ++i) {
        Slot &slot = m_ring[(first + i) % kept];
        StreamRuleActivity &entry = slot.entry;
        if (entry.id.isNull())
            entry.id = FreshId::make();
        if (slot.detailText) {
            // In the language of its template, the one current when the
            // entry was made.
            entry.detail = slot.detailText->filled(QStringView(slot.detailValue).first(slot.detailLength));
            slot.detailText.reset();
            slot.detailValue = QString();
        }
        m_listed.append(entry);
    }
    return m_listed;
}

void StreamRuleActivityLog::clear()
{
    m_ring.clear();
    m_oldest = 0;
    m_listedStale = true;
    Q_EMIT activityChanged();
    console(QStringLiteral("Activity buffer cleared"));
}

void StreamRuleActivityLog::console(const QString &text)
{
    console(ConsoleText(text));
}

void StreamRuleActivityLog::console(const ConsoleText &text)
{
    holdPieces({tag, text.bytes, "\n"});
    lineHeld();
}

void StreamRuleActivityLog::lineHeld()
{
    if (m_batchDepth == 0 || m_held.size() >= maxHeldConsoleBytes)
        writeHeld();
}

void StreamRuleActivityLog::writeHeld()
{
    Diagnostics::writeConsole(m_held);
    m_held.truncate(0); // keeps its room for the next lines
}

void StreamRuleActivityLog::endBatch()
{
    if (--m_batchDepth == 0 && !m_heldForTurn)
        writeHeld();
}

void StreamRuleActivityLog::holdConsoleForThisTurn()
{
    if (m_heldForTurn)
        return;
    m_heldForTurn = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_heldForTurn = false;
            if (m_batchDepth == 0)
                writeHeld();
        },
        Qt::QueuedConnection);
}

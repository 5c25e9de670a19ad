/*
 * Keeps the rule engine's recent steps in a ring of reusable slots and turns each step into a
 * console line through a byte buffer. An append goes through put and nextSlot, which reuses the
 * oldest slot once the ring is full. sameStep then checks whether the slot already holds these
 * very texts, and only on a mismatch does remake rebuild the line bytes and entry texts. Lines
 * gather in m_pending, and writePending writes them at once, when a Batch ends or when the
 * event-loop turn ends. entries() builds the published list lazily and gives ids and template
 * details on first listing.
 */
#include "rules/StreamRuleActivityLog.h"

#include "platform/Diagnostics.h"
#include "platform/FreshId.h"

#include <QMetaMethod>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Kind = StreamRuleActivity::Kind;

// Starts every console line, both entry lines and console() notes.
constexpr QByteArrayView tag = "[StreamRules] ";

// "[StreamRules] <mark> [<kind>] rule=" for every kind, in declaration order.
const std::array<QByteArray, 6> &linePrefixes()
{
    // Built on first use. There is one prefix per kind, so writeLine takes it ready-made instead
    // of joining the mark and the name again.
    static const std::array<QByteArray, 6> prefixes = [] {
        std::array<QByteArray, 6> made;
        // Each prefix is stored at its kind's value, so the array follows declaration order
        // whatever the table's order. The size of 6 matches the six kinds.
        for (const auto &[kind, name] : EnumNames<Kind>::table)
            made[size_t(kind)] = tag.toByteArray() + StreamRuleActivity::consoleMark(kind).toUtf8() + " ["
                + QByteArray(name) + "] rule=";
        return made;
    }();
    return prefixes;
}

const QByteArray &dash()
{
    // Stands for a missing rule or service name; encoded once.
    static const QByteArray bytes = QStringLiteral(u"\u2014").toUtf8();
    return bytes;
}

// The very same text: the same characters in the same place, which the
// kept copy holds there (a literal's never move). A null and an empty text
// print the same, but the entry keeps which of them it was given.
bool sameText(const QString &kept, const QString &text)
{
    // Null and empty strings may share one data pointer, so nullness is compared too.
    return kept.constData() == text.constData() && kept.size() == text.size() && kept.isNull() == text.isNull();
}

} // namespace

StreamRuleActivityLog::StreamRuleActivityLog(RuleClock clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

StreamRuleActivityLog::~StreamRuleActivityLog()
{
    // Lines still held by a Batch or by a buffered turn go out before the log is destroyed.
    writePending();
}

void StreamRuleActivityLog::append(Kind kind, const std::optional<QString> &ruleName,
                                   const std::optional<QString> &serviceName, const QString &detail)
{
    // Optional names become pointers, null for nullopt, as the other overloads take them.
    const std::optional<ConsoleText> rule = ruleName ? std::optional<ConsoleText>(ConsoleText(*ruleName)) : std::nullopt;
    const std::optional<ConsoleText> service =
        serviceName ? std::optional<ConsoleText>(ConsoleText(*serviceName)) : std::nullopt;
    append(kind, rule ? &*rule : nullptr, service ? &*service : nullptr, ConsoleText(detail));
}

void StreamRuleActivityLog::append(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                   const ConsoleText &detail)
{
    // The clock is read once for this entry.
    append(kind, ruleName, serviceName, detail, m_clock());
}

void StreamRuleActivityLog::append(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                   const ConsoleText &detail, const QDateTime &at)
{
    // "<mark> [<kind>] rule=<name|—> service=<name|—> :: <detail>", as
    // StreamRuleActivity::consoleText() words it. Buffered before observers hear
    // of the entry: one may change what the texts are.
    buffer(put(kind, ruleName, serviceName, detail, at).line.bytes);
    // Observers hear of the entry first, then the line is written unless it is being buffered.
    appended();
}

void StreamRuleActivityLog::append(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                   const std::shared_ptr<const SplitTemplate> &detail, const QString &value,
                                   qsizetype length, const QDateTime &at)
{
    // For a template detail, the slot's line ends at " :: ", and the filled template bytes and
    // newline follow as a second buffered piece.
    buffer(put(kind, ruleName, serviceName, detail, value, length, at).line.bytes);
    // Reused for every such entry; truncate keeps its room.
    m_filled.truncate(0);
    // length must not exceed value's size; only those first code units are filled in.
    detail->appendConsoleBytes(m_filled, QStringView(value).first(length));
    m_filled.append('\n');
    buffer(m_filled);
    appended();
}

void StreamRuleActivityLog::record(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                   const ConsoleText &detail, const QDateTime &at)
{
    // The entry goes into the ring and observers are told, but no line is buffered; the caller
    // writes it itself.
    put(kind, ruleName, serviceName, detail, at);
    listed();
}

void StreamRuleActivityLog::record(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                   const std::shared_ptr<const SplitTemplate> &detail, const QString &value,
                                   qsizetype length, const QDateTime &at)
{
    put(kind, ruleName, serviceName, detail, value, length, at);
    listed();
}

StreamRuleActivityLog::Slot &StreamRuleActivityLog::put(Kind kind, const ConsoleText *ruleName,
                                                         const ConsoleText *serviceName, const ConsoleText &detail,
                                                         const QDateTime &at)
{
    Slot &slot = nextSlot();
    // A slot that last held a template drops it. Otherwise entries() would fill entry.detail from
    // it and overwrite the plain detail set below.
    if (slot.detailText) {
        slot.detailText.reset();
        slot.detailValue = QString();
    }
    // When the slot last held this same step with these very texts, its line bytes and entry texts
    // stay; otherwise they are remade.
    if (!sameStep(slot, kind, ruleName, serviceName, &detail))
        remake(slot, kind, ruleName, serviceName, &detail);
    // A null id gets a fresh one only when the entry is first listed.
    slot.entry.id = QUuid();
    slot.entry.timestamp = at;
    return slot;
}

StreamRuleActivityLog::Slot &StreamRuleActivityLog::put(Kind kind, const ConsoleText *ruleName,
                                                         const ConsoleText *serviceName,
                                                         const std::shared_ptr<const SplitTemplate> &detail,
                                                         const QString &value, qsizetype length, const QDateTime &at)
{
    Slot &slot = nextSlot();
    if (!sameStep(slot, kind, ruleName, serviceName, nullptr))
        remake(slot, kind, ruleName, serviceName, nullptr);
    // Assigned only when it differs, which skips the shared count's update when the same template
    // comes again.
    if (slot.detailText != detail)
        slot.detailText = detail;
    slot.detailValue = value;
    slot.detailLength = length;
    StreamRuleActivity &entry = slot.entry;
    if (!entry.detail.isNull())
        entry.detail = QString(); // filled when it was last listed
    entry.id = QUuid();
    entry.timestamp = at;
    return slot;
}

void StreamRuleActivityLog::passOver(qsizetype count)
{
    // First, while the ring is short of ringSlots, each unit of count becomes a new slot. Whatever
    // remains moves m_oldest past slots whose old contents stay. For example, with 2518 slots and
    // count 5, two slots are added and m_oldest goes from 0 to 3.
    if (count <= 0)
        return;
    for (; count > 0 && qsizetype(m_ring.size()) < ringSlots; --count)
        newSlot();
    m_oldest = (m_oldest + count) % ringSlots;
    m_listedStale = true;
}

bool StreamRuleActivityLog::sameStep(const Slot &slot, Kind kind, const ConsoleText *ruleName,
                                     const ConsoleText *serviceName, const ConsoleText *detail)
{
    const MadeLine &line = slot.line;
    const StreamRuleActivity &entry = slot.entry;
    // The cheap checks come first: whether a line was made, its kind, whether it is start-only,
    // and which names are present.
    if (!line.made || line.kind != kind || line.startOnly != !detail || line.hasRule != bool(ruleName)
        || line.hasService != bool(serviceName))
        return false;
    // Each present text must be the very bytes the line was made from and the very text the entry
    // holds. The entry has a name whenever the line does, so the dereferences are valid.
    return (!ruleName || (line.rule.isSharedWith(ruleName->bytes) && sameText(*entry.ruleName, ruleName->text)))
        && (!serviceName
            || (line.service.isSharedWith(serviceName->bytes) && sameText(*entry.serviceName, serviceName->text)))
        && (!detail || (line.detail.isSharedWith(detail->bytes) && sameText(entry.detail, detail->text)));
}

void StreamRuleActivityLog::remake(Slot &slot, Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                   const ConsoleText *detail)
{
    MadeLine &line = slot.line;
    line.made = true;
    line.kind = kind;
    line.startOnly = !detail;
    line.hasRule = ruleName;
    line.hasService = serviceName;
    line.rule = ruleName ? ruleName->bytes : QByteArray();
    line.service = serviceName ? serviceName->bytes : QByteArray();
    line.detail = detail ? detail->bytes : QByteArray();
    // Written into the slot's own line, reusing its room.
    writeLine(line.bytes, kind, ruleName, serviceName, detail);

    StreamRuleActivity &entry = slot.entry;
    entry.kind = kind;
    entry.ruleName = ruleName ? std::optional<QString>(ruleName->text) : std::nullopt;
    entry.serviceName = serviceName ? std::optional<QString>(serviceName->text) : std::nullopt;
    // A start-only line leaves entry.detail null, which the template put relies on.
    entry.detail = detail ? detail->text : QString();
}

QByteArray StreamRuleActivityLog::lineBytes(Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                                            const ConsoleText *detail)
{
    QByteArray bytes;
    writeLine(bytes, kind, ruleName, serviceName, detail);
    return bytes;
}

void StreamRuleActivityLog::writeLine(QByteArray &bytes, Kind kind, const ConsoleText *ruleName,
                                      const ConsoleText *serviceName, const ConsoleText *detail)
{
    // For example, rule "R", no service and detail "x" give "[StreamRules] <mark> [ruleMatched]
    // rule=R service=— :: x" and a newline. Without a detail, the line ends after " :: ".
    const QByteArrayView pieces[] = {linePrefixes()[size_t(kind)], ruleName ? ruleName->bytes : dash(), " service=",
                                     serviceName ? serviceName->bytes : dash(), " :: ",
                                     detail ? QByteArrayView(detail->bytes) : QByteArrayView(),
                                     detail ? QByteArrayView("\n") : QByteArrayView()};
    // The sizes are summed first, so one resize makes room for all the copies.
    qsizetype size = 0;
    for (QByteArrayView piece : pieces)
        size += piece.size();
    // In the room the slot's line had: remade, it is mostly as long.
    bytes.resize(size);
    char *out = bytes.data();
    for (QByteArrayView piece : pieces) {
        // An empty piece may have no data at all, and memcpy takes no null.
        if (!piece.isEmpty())
            std::memcpy(out, piece.data(), size_t(piece.size()));
        out += piece.size();
    }
}

QByteArray StreamRuleActivityLog::consoleLine(const ConsoleText &text)
{
    return tag.toByteArray() + text.bytes + '\n';
}

void StreamRuleActivityLog::listed()
{
    m_listedStale = true;
    // Skips the signal's call when nobody has ever connected.
    if (m_observed.load(std::memory_order_relaxed))
        Q_EMIT activityChanged();
}

void StreamRuleActivityLog::appended()
{
    listed();
    lineBuffered();
}

void StreamRuleActivityLog::PendingBytes::grow(qsizetype more)
{
    // The buffer at least doubles, starting from 4096, or takes exactly what one large piece
    // needs. For example, size 4000 in 4096 of room plus 200 more gives max(4200, 8192) = 8192.
    const qsizetype capacity = std::max(m_size + more, std::max<qsizetype>(4096, m_capacity * 2));
    // The new bytes are left uninitialised; only the first m_size are copied, and append writes
    // the rest before view() can read them.
    auto bytes = std::make_unique_for_overwrite<char[]>(size_t(capacity));
    if (m_size > 0)
        std::memcpy(bytes.get(), m_bytes.get(), size_t(m_size));
    m_bytes = std::move(bytes);
    m_capacity = capacity;
}

StreamRuleActivityLog::Slot &StreamRuleActivityLog::newSlot()
{
    // Room for the whole ring is reserved, so emplace_back never reallocates and the Slot& that
    // put returns stays valid.
    m_ring.reserve(size_t(ringSlots));
    return m_ring.emplace_back();
}

const QList<StreamRuleActivity> &StreamRuleActivityLog::entries() const
{
    // Rebuilt only after a change; otherwise the same list is returned.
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
        // The id is kept in the slot, so later listings show the same id.
        if (entry.id.isNull())
            entry.id = FreshId::make();
        if (slot.detailText) {
            // In the language of its template, the one current when the
            // entry was made.
            entry.detail = slot.detailText->filled(QStringView(slot.detailValue).first(slot.detailLength));
            // The entry now holds the filled text, so the template and value are released.
            slot.detailText.reset();
            slot.detailValue = QString();
        }
        m_listed.append(entry);
    }
    return m_listed;
}

void StreamRuleActivityLog::clear()
{
    // All slots go, with their kept lines; the signal is sent even when nobody is observing.
    m_ring.clear();
    m_oldest = 0;
    m_listedStale = true;
    Q_EMIT activityChanged();
    // The note is buffered and written like any other console line.
    console(QStringLiteral("Activity buffer cleared"));
}

void StreamRuleActivityLog::console(const QString &text)
{
    console(ConsoleText(text));
}

void StreamRuleActivityLog::console(const ConsoleText &text)
{
    // The engine writes the same note for line after line.
    if (!m_consoleText.isSharedWith(text.bytes) || m_consoleLine.isEmpty()) {
        m_consoleText = text.bytes;
        m_consoleLine = consoleLine(text);
    }
    buffer(m_consoleLine);
    lineBuffered();
}

bool StreamRuleActivityLog::isObserved() const
{
    // Asked here, outside Qt's own lock: a receiver that came may have gone.
    return m_observed.load(std::memory_order_relaxed)
        && isSignalConnected(QMetaMethod::fromSignal(&StreamRuleActivityLog::activityChanged));
}

void StreamRuleActivityLog::connectNotify(const QMetaMethod &signal)
{
    // Qt may call this with a lock of its own held: nothing here may call
    // back into QObject (isSignalConnected included).
    if (signal == QMetaMethod::fromSignal(&StreamRuleActivityLog::activityChanged))
        m_observed.store(true, std::memory_order_relaxed);
}

void StreamRuleActivityLog::lineBuffered()
{
    // Outside every Batch, this line and everything pending go out now, even during a buffered
    // turn. Inside a Batch, they go out only once maxPendingConsoleBytes is reached.
    if (m_batchDepth == 0 || m_pending.size() >= maxPendingConsoleBytes)
        writePending();
}

void StreamRuleActivityLog::writePending()
{
    Diagnostics::writeConsole(m_pending.view());
    m_pending.clear(); // keeps its room for the next lines
}

void StreamRuleActivityLog::endBatch()
{
    // The outermost Batch writes, unless the turn is being buffered; the queued call then writes
    // instead.
    if (--m_batchDepth == 0 && !m_bufferingForTurn)
        writePending();
}

void StreamRuleActivityLog::bufferConsoleForThisTurn()
{
    // One queued call per turn is enough.
    if (m_bufferingForTurn)
        return;
    m_bufferingForTurn = true;
    // The queued call runs when control returns to the event loop. If a Batch is still open then,
    // that Batch's end does the write.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bufferingForTurn = false;
            if (m_batchDepth == 0)
                writePending();
        },
        Qt::QueuedConnection);
}

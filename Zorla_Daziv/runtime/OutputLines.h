#pragma once

#include <QStringList>

#include <any>
#include <functional>
#include <type_traits>
#include <utility>

// Who takes the lines of each read of a started service's output, and what
// may be worked out of them before, on the thread that read them (see
// HeldProcess): the taker gets the lines with what prepare() made of them,
// so the thread that answers does only what needs its state. A plain
// handler of lines alone converts to one without a preparation.
class OutputLines
{
public:
    // Runs on the reading thread: it may use nothing that thread does not own.
    using Prepare = std::function<std::any(const QStringList &lines)>;
    // `prepared`: what prepare() returned; empty without one.
    using Take = std::function<void(const QStringList &lines, std::any &prepared)>;

    OutputLines() = default;
    OutputLines(Prepare prepare, Take take) : m_prepare(std::move(prepare)), m_take(std::move(take)) {}
    template <typename Handler,
              typename = std::enable_if_t<std::is_invocable_v<Handler &, const QStringList &>
                                          && !std::is_invocable_v<Handler &, const QStringList &, std::any &>>>
    OutputLines(Handler handler)
    {
        if constexpr (std::is_same_v<Handler, std::function<void(const QStringList &)>>) {
            if (!handler)
                return;
        }
        m_take = [handler = std::move(handler)](const QStringList &lines, std::any &) mutable { handler(lines); };
    }

    const Prepare &prepare() const { return m_prepare; }
    const Take &take() const { return m_take; }

private:
    Prepare m_prepare;
    Take m_take;
};

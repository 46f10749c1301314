#pragma once

#include <QDateTime>
#include <concepts>
#include <functional>
#include <type_traits>

// The console's local time: the system's clock, or one a test puts in its place to cross
// midnight without waiting for it. A local date and time asks the system for the time zone at
// every reading, so what runs per message reads only the milliseconds since the epoch.
class LocalClock final {
public:
    LocalClock() = default;
    template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, LocalClock> &&
             std::is_invocable_r_v<QDateTime, F&>)
        LocalClock(F replacement) // NOLINT(google-explicit-constructor): tests assign lambdas
        : m_replacement(std::move(replacement)) {}

    QDateTime operator()() const {
        return m_replacement ? m_replacement() : QDateTime::currentDateTime();
    }
    qint64 msecsSinceEpoch() const {
        return m_replacement ? m_replacement().toMSecsSinceEpoch()
                             : QDateTime::currentMSecsSinceEpoch();
    }

private:
    std::function<QDateTime()> m_replacement;
};

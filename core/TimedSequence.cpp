/*
 * Runs a list of steps and pauses on the owner's event loop. start() calls runFrom, which runs
 * steps in order from m_next until it meets a nonzero pause. It then arms the single-shot timer
 * with that pause and returns, and the timeout calls runFrom again. When the list is used up the
 * sequence emits finished() and deletes itself. cancel() clears the list, which runFrom reads as
 * the sign to stop.
 */
#include "core/TimedSequence.h"

#include "core/LogCategories.h"

#include <cstdio>
#include <exception>

TimedSequence::TimedSequence(QObject* owner)
    : QObject(owner)
    , m_timer(this) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TimedSequence::runFrom);
}

TimedSequence& TimedSequence::then(Step step) {
    m_items.push_back(Item{std::move(step), Millis(0)});
    return *this;
}

TimedSequence& TimedSequence::pause(Millis duration) {
    m_items.push_back(Item{Step(), duration});
    return *this;
}

void TimedSequence::start() {
    if (m_started)
        return;
    m_started = true;
    runFrom();
}

void TimedSequence::cancel() {
    m_timer.stop();
    m_items.clear();
    deleteLater();
}

void TimedSequence::runFrom() {
    while (m_next < m_items.size()) {
        Item& item = m_items[m_next++];
        // An empty step marks a pause; a zero pause, as from After with no delay, runs straight
        // on.
        if (!item.step) {
            if (item.pause.count() > 0) {
                m_timer.start(item.pause);
                return;
            }
            continue;
        }
        // Taken out of the list, so a step that cancels its own sequence does not destroy itself.
        const Step step = std::move(item.step);
        try {
            step();
        } catch (const std::exception& e) {
            qCWarning(lcSession) << "a timed step failed:" << e.what();
        }
        if (m_items.empty())
            return; // the step cancelled its own sequence
    }
    Q_EMIT finished();
    deleteLater();
}

TimedSequence* TimedSequence::After(QObject* owner, Millis delay, Step step) {
    auto* sequence = new TimedSequence(owner);
    sequence->pause(delay).then(std::move(step));
    sequence->start();
    return sequence;
}

TimedSequence* TimedSequence::Spaced(QObject* owner, Millis spacing, std::vector<Step> steps) {
    auto* sequence = new TimedSequence(owner);
    // Pauses go only between steps: three steps 100 ms apart run as step, 100 ms, step, 100 ms,
    // step.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0)
            sequence->pause(spacing);
        sequence->then(std::move(steps[i]));
    }
    sequence->start();
    return sequence;
}

#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

// A short run of steps with pauses between them, on the event loop of the thread that owns it
// (the UI thread): "send, wait, send". Steps run in order; a pause lets the event loop go on, and
// keeps counting inside modal dialogs. The sequence is a child of the object it serves, so it dies
// with it and nothing runs against an object that is gone. UI thread only.
class TimedSequence final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimedSequence)

public:
    using Step = std::function<void()>;
    using Millis = std::chrono::milliseconds;

    explicit TimedSequence(QObject* owner);

    TimedSequence& then(Step step);
    TimedSequence& pause(Millis duration);

    // Runs the steps up to the first pause at once. Once the last step has run the sequence
    // emits finished() and deletes itself. A step that throws is reported on standard error and
    // the sequence goes on with the next step: there is no caller left to hand the failure to.
    void start();
    // Drops the steps not run yet and deletes the sequence; finished() is not emitted.
    void cancel();
    bool isRunning() const { return m_started; }
    bool isEmpty() const { return m_items.empty(); } // no step or pause added yet

    // The common shapes: one action after a delay, and a sequence of actions a pause apart.
    static TimedSequence* After(QObject* owner, Millis delay, Step step);
    static TimedSequence* Spaced(QObject* owner, Millis spacing, std::vector<Step> steps);

Q_SIGNALS:
    void finished();

private:
    struct Item {
        Step step; // empty for a pause
        Millis pause{0};
    };

    void runFrom();

    std::vector<Item> m_items;
    std::size_t m_next = 0;
    QTimer m_timer;
    bool m_started = false;
};

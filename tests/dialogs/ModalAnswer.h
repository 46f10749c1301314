#pragma once

// Answers the next modal dialog from inside its own event loop, so the code under test goes
// through the real exec(): a timer polls for the active modal widget every few milliseconds and
// hands it to the answer once. Shared by the dialog and settings test programs.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

class ModalAnswer final {
public:
    using Answer = std::function<void(QDialog*)>;

    // A dialog still open `deadline` after the answer started waiting is a failure: it is
    // closed with result 0 so the test ends instead of hanging.
    explicit ModalAnswer(Answer answer,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10))
        : m_answer(std::move(answer)) {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { poll(); });
        m_poll.start(5);
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, &m_deadline, [this] { expire(); });
        m_deadline.start(deadline);
    }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool answered() const { return m_answered; }

private:
    void poll() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        m_poll.stop();
        m_answered = true;
        m_dialog = dialog;
        m_answer(dialog);
    }

    void expire() {
        m_poll.stop();
        if (!m_answered) {
            ADD_FAILURE() << "no modal dialog appeared";
            if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                open->done(0);
            return;
        }
        if (m_dialog && m_dialog->isVisible()) {
            ADD_FAILURE() << "the dialog was still open after the answer";
            m_dialog->done(0);
        }
    }

    Answer m_answer;
    QTimer m_poll;
    QTimer m_deadline;
    QPointer<QDialog> m_dialog;
    bool m_answered = false;
};

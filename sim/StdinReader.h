#pragma once

#include <QObject>
#include <QString>
#include <memory>

// Reads typed lines in a thread of its own and only posts them to this object's thread.
class StdinReader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StdinReader)

public:
    static constexpr int kMaxLine = 1024; // longer lines are cut here

    explicit StdinReader(QObject* parent = nullptr);
    ~StdinReader() override;

    // Starts the reader thread; call once.
    void start();

Q_SIGNALS:
    void lineRead(const QString& line);

private:
    struct Mailbox;
    std::shared_ptr<Mailbox> m_mailbox;
    bool m_started = false;
};

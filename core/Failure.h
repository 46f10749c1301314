#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A failure inside the console: carries the operator-facing message text that handlers write to the
// operator log after their fixed prefix ("SetUDP_ERR:", "Parse_ERR:", ...).
class Failure : public std::exception {
public:
    explicit Failure(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The operator-facing text of any failure: a Failure's message, otherwise what() in the local
// encoding.
inline QString FailureText(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e))
        return failure->message();
    return QString::fromLocal8Bit(e.what());
}

// A text that does not convert to the number or time asked for.
class ConversionError final : public Failure {
public:
    using Failure::Failure;
};

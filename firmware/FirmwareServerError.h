#pragma once

#include <QString>
#include <stdexcept>

// The firmware server could not start; the message is the operator-facing Italian text.
class FirmwareServerError final : public std::runtime_error {
public:
    explicit FirmwareServerError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}

    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

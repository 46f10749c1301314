#pragma once

#include <QString>

// The one way a command reaches the device. Any thread; a failed send throws Failure.
class ICommandSender {
public:
    virtual ~ICommandSender() = default;
    virtual void SetMSGUscita(const QString& text) = 0;
};

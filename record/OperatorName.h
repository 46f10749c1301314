#pragma once

#include <QString>

// Who gives a command or writes a note: the operator calidra.ini names ([Record] Operator=) where
// a lab shares one account, else the operating system's user name of the process.
namespace OperatorName {

QString System(); // empty when the system does not say
QString Resolve(const QString& configured);

} // namespace OperatorName

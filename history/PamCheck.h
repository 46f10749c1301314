#pragma once

#include <QByteArray>
#include <QString>

// Whether an account's own password is right, asked of the system through PAM's "calidra"
// service (installed by the package; it uses the system's common-auth and common-account), so a
// signature needs the two components every time: the identity and its password. A failure is
// slowed down by PAM itself (at least kFailDelayUs) and said in the maintainer log with how many
// came in a row in this process. Blocking: never on the UI thread.
namespace PamCheck {

constexpr unsigned kFailDelayUs = 2'000'000;
inline const char* const kService = "calidra";

struct Result {
    bool accepted = false;
    QString reason; // refused: said for a person, never saying which of the two was wrong
};

Result Authenticate(const QString& account, const QByteArray& password);

// The account's full name: the first field of its GECOS entry, else the account itself.
QString FullName(const QString& account);

} // namespace PamCheck

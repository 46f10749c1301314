/*
 * Checks an account's password through PAM and looks up an account's full name in the password
 * database. Authenticate passes the account and password to a conversation callback through PAM's
 * appdata pointer. It runs authentication and then account management. It keeps a process-wide
 * count of consecutive failures, which any success resets. FullName reads the GECOS field with the
 * reentrant lookup and falls back to the account name.
 */
#include "history/PamCheck.h"

#include "core/LogCategories.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>

namespace {

// Shared by every thread that calls Authenticate, so it is atomic. It is reset to 0 on success and
// incremented on each refusal.
std::atomic<int> g_failuresInARow{0};

// PAM's questions answered: the password to what it asks without echo, the account to what it
// asks with echo, nothing to its messages.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    // Zero messages, or more than PAM_MAX_NUM_MSG, are refused before anything is allocated.
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    // data is the appdata pointer given in pam_conv: first the UTF-8 account, then the password.
    const auto* answers = static_cast<const std::pair<QByteArray, QByteArray>*>(data);
    // calloc zeroes every resp, so error and info messages get a null answer. PAM takes ownership
    // of the array and its strings.
    auto* replies =
        static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (replies == nullptr)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        const QByteArray* answer = style == PAM_PROMPT_ECHO_OFF  ? &answers->second
                                   : style == PAM_PROMPT_ECHO_ON ? &answers->first
                                                                 : nullptr;
        if (answer != nullptr) {
            // strndup copies exactly size bytes. Authenticate has already rejected embedded NULs,
            // so the copy is the whole value.
            replies[i].resp = strndup(answer->constData(), std::size_t(answer->size()));
            if (replies[i].resp == nullptr) {
                // On a failed copy, the strings made so far and the array are freed, and nothing
                // is handed to PAM.
                for (int j = 0; j < i; ++j)
                    std::free(replies[j].resp);
                std::free(replies);
                return PAM_BUF_ERR;
            }
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

} // namespace

PamCheck::Result PamCheck::Authenticate(const QString& account, const QByteArray& password) {
    const QByteArray user = account.toUtf8();
    // An empty account or password, or one holding a NUL, is refused without calling PAM; a NUL
    // would cut the C string PAM reads.
    if (user.isEmpty() || user.contains('\0') || password.isEmpty() || password.contains('\0'))
        return Result{false, QStringLiteral("account o password mancanti")};
    const std::pair<QByteArray, QByteArray> answers{user, password};
    // answers lives in this frame until pam_end, so the pointer PAM keeps stays valid for every
    // conversation call.
    pam_conv conversation{&Converse, const_cast<std::pair<QByteArray, QByteArray>*>(&answers)};
    pam_handle_t* handle = nullptr;
    int status = pam_start(kService, user.constData(), &conversation, &handle);
    if (status != PAM_SUCCESS) {
        qCWarning(lcHistory) << "PAM service" << kService << "could not start:" << status;
        return Result{false, QStringLiteral("verifica della password non disponibile")};
    }
    // Asks PAM to delay a failure by at least kFailDelayUs, which is 2,000,000 µs (2 s).
    pam_fail_delay(handle, kFailDelayUs);
    // PAM_DISALLOW_NULL_AUTHTOK makes an empty stored password fail. Account management runs only
    // after the password has passed.
    status = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS)
        status = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
    // Read before pam_end, while the handle is still alive. This text goes only to the log.
    const QString said = QString::fromUtf8(pam_strerror(handle, status));
    pam_end(handle, status);
    if (status == PAM_SUCCESS) {
        g_failuresInARow = 0;
        qCInfo(lcHistory).noquote() << "signature: account" << account << "authenticated";
        return Result{true, QString()};
    }
    // Example: after two refusals, this one logs 3. The reason returned to the person is the same
    // whichever input was wrong.
    const int failures = ++g_failuresInARow;
    qCWarning(lcHistory).noquote() << "signature refused for account" << account << "(" << said
                                   << ";" << failures << "failures in a row)";
    return Result{false, QStringLiteral("account o password non validi: firma non scritta")};
}

QString PamCheck::FullName(const QString& account) {
    const QByteArray user = account.toUtf8();
    // getpwnam_r: the window asks from a worker thread.
    passwd entry{};
    passwd* found = nullptr;
    // A fixed 4096-byte buffer. An entry that does not fit makes getpwnam_r fail, and the account
    // itself is returned.
    char buffer[4096];
    if (::getpwnam_r(user.constData(), &entry, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr || found->pw_gecos == nullptr)
        return account;
    // GECOS is comma-separated. Only the first field is kept, so "Full Name,Room,," gives "Full
    // Name".
    const QString name =
        QString::fromUtf8(found->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
    return name.isEmpty() ? account : name;
}

#include "app/MaintenancePasswordSetter.h"

#include "core/MaintenancePassword.h"
#include "core/TerminalOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <iterator>
#include <string>

#ifdef Q_OS_UNIX
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

#ifdef Q_OS_UNIX
// Echo off on the terminal while the password is typed. The settings before are put back when
// this goes out of scope and, should a signal end the program meanwhile, by the signal's handler
// before the signal goes on to do what it would have done.
int g_terminal = -1;
termios g_saved{};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreTerminalAndResignal(int signal) {
    tcsetattr(g_terminal, TCSANOW, &g_saved);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

class EchoOff final {
public:
    explicit EchoOff(int fd) {
        if (!isatty(fd) || tcgetattr(fd, &g_saved) != 0)
            return;
        g_terminal = fd;
        struct sigaction restore {};
        restore.sa_handler = RestoreTerminalAndResignal;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &restore, &m_previous[i]);
        termios quiet = g_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
        m_active = true;
    }
    ~EchoOff() {
        if (!m_active)
            return;
        tcsetattr(g_terminal, TCSANOW, &g_saved);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &m_previous[i], nullptr);
        g_terminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    struct sigaction m_previous[std::size(kEndingSignals)]{};
    bool m_active = false;
};

bool IsTerminal(std::FILE* input) {
    return isatty(fileno(input)) != 0;
}
#else
class EchoOff final {
public:
    explicit EchoOff(int) {}
};

bool IsTerminal(std::FILE*) {
    return false;
}
#endif

enum class LineRead { Complete, EndOfFile, TooLong };

// One line without its end; the rest of a line too long is read and dropped, so nothing of it
// is left for the shell reading the same terminal next.
LineRead ReadLine(std::FILE* input, std::string& line) {
    bool tooLong = false;
    int c = std::fgetc(input);
    for (; c != EOF && c != '\n'; c = std::fgetc(input)) {
        if (line.size() <= kMaxPasswordBytes)
            line.push_back(char(c)); // one more than allowed: room for a carriage return
        else
            tooLong = true;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (tooLong || line.size() > kMaxPasswordBytes)
        return LineRead::TooLong;
    return c == EOF && line.empty() ? LineRead::EndOfFile : LineRead::Complete;
}

// The file that will hold the hash is made, or narrowed, to its owner's eyes before the hash is
// written, so at no moment can anyone else read it; the settings writer keeps the permissions of
// the file it replaces. An empty text when something is wrong.
QString MakeOwnerOnly(const QString& settingsFile) {
    QDir().mkpath(QFileInfo(settingsFile).absolutePath()); // the user's folder, made when needed
    QFile file(settingsFile);
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) &&
        !file.exists())
        return QStringLiteral("impossibile scrivere %1").arg(settingsFile);
    file.close();
    if (!file.setPermissions(kOwnerOnly))
        return QStringLiteral("impossibile rendere %1 leggibile solo dal proprietario")
            .arg(settingsFile);
    return QString();
}

} // namespace

int SetMaintenancePassword(const QString& settingsFile, std::FILE* input, int iterations) {
    const bool terminal = IsTerminal(input);
    std::string line;
    LineRead read;
    {
        if (terminal)
            TerminalOutput::Prompt(
                QStringLiteral("Nuova password di manutenzione (vuota per rimuoverla): "));
        const EchoOff echoOff(fileno(input));
        read = ReadLine(input, line);
    }
    if (terminal)
        TerminalOutput::Prompt(QStringLiteral("\n")); // the Enter the terminal did not echo
    if (read == LineRead::TooLong) {
        TerminalOutput::Error(QStringLiteral("Calidra: password troppo lunga"));
        return 2;
    }
    if (read == LineRead::EndOfFile && terminal) {
        TerminalOutput::Error(QStringLiteral("Calidra: nessuna password letta, nessuna modifica"));
        return 1;
    }
    const QString password = QString::fromUtf8(line);

    if (!password.isEmpty()) {
        if (const QString problem = MakeOwnerOnly(settingsFile); !problem.isEmpty()) {
            TerminalOutput::Error(QStringLiteral("Calidra: ") + problem);
            return 1;
        }
    }
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.remove(QStringLiteral("Maintenance/PasswordSalt")); // of the older two-key form
    if (password.isEmpty())
        settings.remove(QStringLiteral("Maintenance/PasswordHash"));
    else
        settings.setValue(QStringLiteral("Maintenance/PasswordHash"),
                          MaintenancePassword::Make(password, iterations));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        TerminalOutput::Error(QStringLiteral("Calidra: impossibile scrivere ") + settingsFile);
        return 1;
    }
    if (!password.isEmpty()) {
        if (const QString problem = MakeOwnerOnly(settingsFile); !problem.isEmpty()) {
            TerminalOutput::Error(QStringLiteral("Calidra: ") + problem);
            return 1;
        }
    }
    TerminalOutput::Error((password.isEmpty()
                               ? QStringLiteral("Calidra: password di manutenzione rimossa da ")
                               : QStringLiteral("Calidra: password di manutenzione salvata in ")) +
                          settingsFile);
    return 0;
}

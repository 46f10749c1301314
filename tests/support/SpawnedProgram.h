#pragma once

// A server program a test starts and stops (a broker, a receiver), through posix_spawn.
// QProcess starts its children in a way ThreadSanitizer cannot follow: afterwards it misses the
// starting thread's locks and reports races that are not there. The tests that also run under
// ThreadSanitizer start their servers with this instead.
//
// The program ends with the test even when the test is killed or aborts before its destructor
// runs: it is started through util-linux's setpriv, which asks the kernel to send it SIGKILL when
// the thread that started it ends (PR_SET_PDEATHSIG) and then becomes the program. So start it
// from a thread that lives as long as it should, as the test's main thread does.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

class SpawnedProgram final {
public:
    SpawnedProgram() = default;
    ~SpawnedProgram() { kill(); }
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    // Starts `program` (looked up on the PATH when it has no slash); its standard output goes to
    // /dev/null when `quiet`, its errors to the test's. False when it cannot be started.
    bool start(const QString& program, const QStringList& arguments, bool quiet = false) {
        kill();
        std::vector<QByteArray> storage{"setpriv", "--pdeathsig", "KILL", "--",
                                        program.toLocal8Bit()};
        for (const QString& argument : arguments)
            storage.push_back(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& each : storage)
            argv.push_back(each.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (quiet)
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int failed =
            posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            return false;
        m_pid = pid;
        return true;
    }

    bool running() {
        if (m_pid <= 0)
            return false;
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == 0)
            return true;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return false;
    }

    // The exit code once the program has ended within `deadline`; nothing while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (running()) {
            if (std::chrono::steady_clock::now() >= until)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_exitCode;
    }

    // Asks the program to end (SIGTERM), and kills it when it has not within `grace`.
    void terminate(std::chrono::milliseconds grace) {
        if (!running())
            return;
        ::kill(m_pid, SIGTERM);
        if (!waitForExit(grace))
            kill();
    }

    void kill() {
        if (!running())
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_exitCode = -1;
    }

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
};

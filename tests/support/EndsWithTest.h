#pragma once

// A program a test starts with QProcess ends with the test, even when the test is killed or
// aborts before the QProcess is destroyed: the kernel sends it SIGKILL when the thread that
// started it ends (PR_SET_PDEATHSIG). Called before QProcess::start, from a thread that lives as
// long as the program should (the test's main thread does); `alsoInChild` runs in the new
// process too, just before the program is started (QProcess keeps one such step).

#include <QProcess>
#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

inline void endsWithTest(QProcess& process, std::function<void()> alsoInChild = {}) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, alsoInChild = std::move(alsoInChild)] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // the test ended before the request was made
            ::_exit(127);
        if (alsoInChild)
            alsoInChild();
    });
}

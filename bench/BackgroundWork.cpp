/*
 * Forks the requested number of children that spin at nice 19, each killed by the system when the
 * parent dies; the destructor kills and reaps every recorded child.
 */
#include "bench/BackgroundWork.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

BackgroundWork::BackgroundWork(int processes) {
    for (int i = 0; i < processes; ++i) {
        const pid_t child = ::fork();
        // A failed fork returns -1 and is skipped, so fewer children than asked may run.
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setpriority(PRIO_PROCESS, 0, 19);
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (child > 0)
            m_children.push_back(child);
    }
}

BackgroundWork::~BackgroundWork() {
    for (const pid_t child : m_children)
        ::kill(child, SIGKILL);
    for (const pid_t child : m_children)
        ::waitpid(child, nullptr, 0);
}

int BackgroundWork::processors() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 1;
}

#pragma once

#include <sys/types.h>
#include <vector>

// What else runs on a lab computer (updates, indexers, a browser), as the lowest-priority work
// there is: one process per processor at nice 19, spinning for as long as this object lives. A
// console that waits for the processor instead of reading its port shows under it. The processes
// end with this object, or with this program if it dies first.
class BackgroundWork final {
public:
    explicit BackgroundWork(int processes);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    static int processors();
    bool running() const { return !m_children.empty(); }

private:
    std::vector<pid_t> m_children;
};

#pragma once

// A home and XDG folders of the test program's own, made before the Qt application object and
// removed when the program ends: whatever the code under test, a console or a browser it starts
// writes (settings, caches, crash reports, the runtime folder) stays out of the user's home and
// out of /tmp. Made under $TMPDIR, which the test command points at a folder it removes at its
// end, so even a program that is killed leaves nothing behind. Programs the tests start inherit
// these variables unless a test gives them folders of its own.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>

class OwnUserFolders final {
public:
    OwnUserFolders() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/calidra-home-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("a home folder for the tests");
            return;
        }
        m_root = pattern;
        const std::string home = m_root + "/home";
        const struct {
            const char* variable;
            std::string path;
        } folders[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"XDG_RUNTIME_DIR", m_root + "/runtime"},
        };
        for (const auto& folder : folders) {
            std::error_code ignored;
            std::filesystem::create_directories(folder.path, ignored);
            ::setenv(folder.variable, folder.path.c_str(), 1);
        }
        // Qt and the XDG rules want the runtime folder readable by its owner only.
        ::chmod((m_root + "/runtime").c_str(), 0700);
        // The documents folder follows the home, not the user's own.
        ::unsetenv("XDG_DOCUMENTS_DIR");
    }
    ~OwnUserFolders() {
        if (m_root.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    OwnUserFolders(const OwnUserFolders&) = delete;
    OwnUserFolders& operator=(const OwnUserFolders&) = delete;

private:
    std::string m_root;
};

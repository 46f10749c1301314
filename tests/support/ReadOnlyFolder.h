#pragma once

// A folder made read-only for the time of a test: by its mode for a user, by a read-only bind
// mount for root (whom modes do not stop). Not made where neither can be.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class ReadOnlyFolder final {
public:
    explicit ReadOnlyFolder(const QString& folder)
        : m_folder(QFile::encodeName(folder)) {
        if (::geteuid() != 0) {
            m_chmod = ::chmod(m_folder.constData(), 0555) == 0;
        } else if (::mount(m_folder.constData(), m_folder.constData(), nullptr, MS_BIND, nullptr) ==
                   0) {
            m_mounted = true;
            m_readOnly = ::mount(nullptr, m_folder.constData(), nullptr,
                                 MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        }
        if (!made())
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~ReadOnlyFolder() {
        if (m_chmod)
            ::chmod(m_folder.constData(), 0755);
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool made() const { return m_chmod || m_readOnly; }
    QString error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_chmod = false;
    bool m_mounted = false;
    bool m_readOnly = false;
    QString m_error;
};

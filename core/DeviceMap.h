#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <atomic>

// Known devices: name (exact, case-sensitive) -> IPv4 text, at most kMaxEntries of them. Their
// order is the one start-up and the bound read: the device the console works with first, then
// the others from the most to the least recently named. The registry file is written in this
// order, so a restart starts from the device it last worked with, and a name any host announced
// never takes that place just by sorting first. count() and isEmpty() may be read from any
// thread; everything else is UI thread only.
class DeviceMap {
public:
    static constexpr int kMaxEntries = 64;
    static constexpr int kMaxNameLength = 64; // characters

    // At most kMaxNameLength characters, each one printable: no control, format, private-use,
    // unassigned or line-separating character, no lone surrogate.
    static bool IsAcceptableName(const QString& name);

    struct Entry {
        QString name;
        QString ip;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    DeviceMap() = default;
    DeviceMap(const DeviceMap&) = delete;
    DeviceMap& operator=(const DeviceMap&) = delete;

    void clear();
    // The device named itself: its address is set and it becomes the most recently named one
    // (after the current device). A new name in a full map pushes out the least recently named
    // entry that is not the current device; its name is given in `pushedOut`. Returns whether the
    // map changed at all (address or order).
    bool insert(const QString& name, const QString& ip, QString* pushedOut = nullptr);
    // Loading: after the entries already there, as long as there is room; false when full or
    // already there.
    bool append(const QString& name, const QString& ip);
    // The device the console works with goes first and is never pushed out; false when the name
    // is not known. Returns whether the order changed through `moved`.
    bool setCurrent(const QString& name, bool* moved = nullptr);
    QString current() const { return m_current; }

    QString firstName() const;                  // empty when the map is empty
    QString address(const QString& name) const; // empty when the name is not known
    bool contains(const QString& name) const { return indexOf(name) >= 0; }
    const QList<Entry>& list() const { return m_list; }
    QMap<QString, QString> entries() const; // name -> address

    int count() const { return m_count.load(std::memory_order_acquire); }
    bool isEmpty() const { return count() == 0; }

private:
    qsizetype indexOf(const QString& name) const;
    void counted() { m_count.store(int(m_list.size()), std::memory_order_release); }

    QList<Entry> m_list;
    QString m_current; // empty: none; otherwise m_list's first entry
    std::atomic<int> m_count{0};
};

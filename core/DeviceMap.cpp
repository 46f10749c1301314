/*
 * Keeps the known devices in one list whose order is the state. insert puts a named device at the
 * front, or just behind the current one, and pushes out the tail when the list is full. setCurrent
 * moves an entry to the front, and append adds entries only at the end while loading. Each change
 * of size republishes the count through counted().
 */
#include "core/DeviceMap.h"

bool DeviceMap::IsAcceptableName(const QString& name) {
    qsizetype characters = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Code points are counted, not UTF-16 units: a surrogate pair is joined into one
        // character, so 64 characters outside the basic plane (128 units) pass and a 65th fails.
        char32_t codePoint = name.at(i).unicode();
        if (QChar::isHighSurrogate(codePoint) && i + 1 < name.size() &&
            name.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        if (++characters > kMaxNameLength)
            return false;
        const QChar::Category category = QChar::category(codePoint);
        if (!QChar::isPrint(codePoint) || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return false; // a lone surrogate is not printable either
    }
    return true;
}

void DeviceMap::clear() {
    m_list.clear();
    m_current.clear();
    counted();
}

qsizetype DeviceMap::indexOf(const QString& name) const {
    // At most kMaxEntries: a scan is as quick as a lookup structure and keeps the order in one
    // place.
    for (qsizetype i = 0; i < m_list.size(); ++i)
        if (m_list.at(i).name == name)
            return i;
    return -1;
}

bool DeviceMap::insert(const QString& name, const QString& ip, QString* pushedOut) {
    const bool isCurrent = !m_current.isEmpty() && name == m_current;
    // Place 1 keeps the current device first. With A current and the list A, B, C, inserting C
    // moves it to index 1 and returns true. Inserting B with its old address finds it already at 1
    // and returns false.
    const qsizetype place = isCurrent || m_current.isEmpty() ? 0 : 1;
    const qsizetype known = indexOf(name);
    if (known >= 0) {
        const bool same = m_list.at(known).ip == ip && known == place;
        m_list.move(known, place);
        m_list[place].ip = ip;
        return !same;
    }
    if (m_list.size() >= kMaxEntries) {
        // The last entry is the least recently named; the current device is always first.
        const Entry oldest = m_list.takeLast();
        if (pushedOut)
            *pushedOut = oldest.name;
    }
    m_list.insert(place, Entry{name, ip});
    counted();
    return true;
}

bool DeviceMap::append(const QString& name, const QString& ip) {
    if (m_list.size() >= kMaxEntries || indexOf(name) >= 0)
        return false;
    m_list.append(Entry{name, ip});
    counted();
    return true;
}

bool DeviceMap::setCurrent(const QString& name, bool* moved) {
    const qsizetype known = indexOf(name);
    // Only an entry not already first is moved, so `moved` is false both for index 0 and for an
    // unknown name.
    if (moved)
        *moved = known > 0;
    if (known < 0)
        return false;
    m_list.move(known, 0);
    m_current = name;
    return true;
}

QString DeviceMap::firstName() const {
    return m_list.isEmpty() ? QString() : m_list.first().name;
}

QString DeviceMap::address(const QString& name) const {
    const qsizetype known = indexOf(name);
    return known < 0 ? QString() : m_list.at(known).ip;
}

QMap<QString, QString> DeviceMap::entries() const {
    // A QMap orders by name, so this view loses the list's recency order, which list() keeps.
    QMap<QString, QString> byName;
    for (const Entry& entry : m_list)
        byName.insert(entry.name, entry.ip);
    return byName;
}

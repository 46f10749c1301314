/*
 * Counts datagrams in a ring of kWindowSeconds slots, one for each second. Each slot is tagged
 * with the second it counts, so it is reused rather than cleared on a timer. Readers sum only the
 * slots whose tag lies in the last ten seconds.
 */
#include "core/LinkHealth.h"

#include <QLocale>

LinkHealth::LinkHealth() {
    m_clock.start();
    // A tag of -1 matches no real second, so the first datagram into any slot resets its count.
    m_secondOf.fill(-1);
}

void LinkHealth::noteDatagramAt(qint64 nowMs) {
    const qint64 second = nowMs / 1000;
    // At 12300 ms the second is 12 and the slot is 2. At 22000 ms slot 2 still holds second 12, so
    // it is reset for second 22.
    const std::size_t slot = std::size_t(second % kWindowSeconds);
    if (m_secondOf[slot] != second) {
        m_secondOf[slot] = second;
        m_counts[slot] = 0;
    }
    ++m_counts[slot];
    ++m_received;
    m_lastMs = nowMs;
}

QString LinkHealth::describe() const {
    const QString text = describeAt(m_clock.elapsed());
    const QString note = m_note ? m_note() : QString();
    return note.isEmpty() ? text : text + QLatin1Char('\n') + note;
}

double LinkHealth::perSecondAt(qint64 nowMs) const {
    const qint64 second = nowMs / 1000;
    int count = 0;
    for (std::size_t slot = 0; slot < m_counts.size(); ++slot) {
        if (m_secondOf[slot] > second - kWindowSeconds && m_secondOf[slot] <= second)
            count += m_counts[slot];
    }
    // The sum is always divided by the whole window, so 25 datagrams in the first second read as
    // 2.5 per second.
    return count / double(kWindowSeconds);
}

QString LinkHealth::describeAt(qint64 nowMs) const {
    if (m_lastMs < 0)
        return QStringLiteral("Nessun messaggio ricevuto");
    const qint64 second = nowMs / 1000;
    int count = 0;
    for (std::size_t slot = 0; slot < m_counts.size(); ++slot) {
        if (m_secondOf[slot] > second - kWindowSeconds && m_secondOf[slot] <= second)
            count += m_counts[slot];
    }
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    QLocale format = italian;
    format.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = QStringLiteral("Ultimo messaggio %1 s fa · %2 messaggi/s")
                       .arg(format.toString((nowMs - m_lastMs) / 1000.0, 'f', 1),
                            format.toString(count / double(kWindowSeconds), 'f', 1));
    if (m_dropped > 0)
        text += QStringLiteral(" · %1 scartati").arg(m_dropped);
    return text;
}

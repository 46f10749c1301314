/*
 * Builds each Notification the sender delivers: an Italian title and text naming the reactor, a
 * priority, and a details map repeating the same facts as values. Every instance method goes
 * through make(), which appends the page address to the text and stores reactor and page_url in
 * the details. preparationEnded and consoleClosing then hand the result to addSummary, which slots
 * duration, top temperature and alarm count in before that address. Folded is static and reads the
 * reactor and page address back from the details of the newest folded message, so it needs no
 * instance.
 */
#include "notify/NotificationTexts.h"

#include "core/AlarmBits.h"
#include "core/Outcome.h"
#include "core/TimeSpan.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// Empty for a count of 1 or less, so a first occurrence reads plainly; 3 gives " (3 volte)",
// placed straight after the label or title.
QString times(int count) {
    return count > 1 ? QStringLiteral(" (%1 volte)").arg(count) : QString();
}

// Wraps the name as it is; an empty name gives two bare quotes.
QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Rounded once here so the text (through Temperature) and temperature_celsius in the details carry
// the same value: 21.26 gives 212.6, rounded to 213, then 21.3.
double rounded(float celsius) {
    return std::round(double(celsius) * 10.0) / 10.0;
}

} // namespace

QString NotificationTexts::OutcomeText(const QString& outcome) {
    return Outcome::Italian(outcome);
}

// Negative spans count as 0 s and milliseconds are truncated, not rounded: 3725999 ms is 3725 s,
// so h = 1, m = 62 % 60 = 2, s = 5, giving "1 h 02 min 05 s".
QString NotificationTexts::Duration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1 h %2 min %3 s")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    // Below an hour the hour is left out and only the seconds are padded: 65 s gives "1 min 05 s";
    // below a minute the seconds stand alone, unpadded.
    if (m > 0)
        return QStringLiteral("%1 min %2 s").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 s").arg(s);
}

QString NotificationTexts::Temperature(float celsius) {
    // The Italian locale gives a decimal comma; the group separator is turned off, so 1234.5 reads
    // "1234,5 °C" with no dot between the thousands.
    QLocale italian(QLocale::Italian, QLocale::Italy);
    italian.setNumberOptions(QLocale::OmitGroupSeparator);
    return italian.toString(rounded(celsius), 'f', 1) + QStringLiteral(" °C");
}

// Common tail of every instance method. The page line is added only when a status page is set, and
// the same address goes into details as page_url, the key Folded and addSummary rely on; reactor
// is stored here, so every built message carries it.
Notification NotificationTexts::make(const QString& kind, const QString& reactor, QString title,
                                     QString text, int priority, qint64 timeMs) const {
    Notification n;
    n.kind = kind;
    n.title = std::move(title);
    n.text = std::move(text);
    if (!m_pageUrl.isEmpty())
        n.text += QStringLiteral("\nPagina: ") + m_pageUrl;
    n.priority = priority;
    n.timeMs = timeMs;
    n.details.insert(QStringLiteral("reactor"), reactor);
    if (!m_pageUrl.isEmpty())
        n.details.insert(QStringLiteral("page_url"), m_pageUrl);
    return n;
}

// Static, so it cannot see m_pageUrl: reactor and page address come back from the details make
// stored in `last`. A missing key gives an empty string, so the page line is then left out. The
// priority is clamped into 1..5: 7 is sent as 5, 0 as 1.
Notification NotificationTexts::Folded(const Notification& last, int count, int priority) {
    const QString reactor = last.details.value(QStringLiteral("reactor")).toString();
    const QString pageUrl = last.details.value(QStringLiteral("page_url")).toString();
    Notification n;
    n.kind = QStringLiteral("events_folded");
    n.title = QStringLiteral("%1: avvisi riuniti (%2 eventi)").arg(reactor).arg(count);
    n.text = QStringLiteral("%1 avvisi arrivati in poco tempo, riuniti in uno. L'ultimo: %2")
                 .arg(count)
                 .arg(last.title);
    if (!pageUrl.isEmpty())
        n.text += QStringLiteral("\nPagina: ") + pageUrl;
    n.priority = std::clamp(priority, 1, 5);
    n.timeMs = last.timeMs;
    n.details.insert(QStringLiteral("reactor"), reactor);
    if (!pageUrl.isEmpty())
        n.details.insert(QStringLiteral("page_url"), pageUrl);
    // The folded messages themselves are not carried, so the count and the newest one's kind and
    // title are kept as details.
    n.details.insert(QStringLiteral("events"), count);
    n.details.insert(QStringLiteral("last_kind"), last.kind);
    n.details.insert(QStringLiteral("last_title"), last.title);
    return n;
}

// Priority 4. The label and times(count) appear in both title and text, e.g. "Allarme su R1:
// <label> (3 volte)."; the temperature line follows only when a reading was passed.
Notification NotificationTexts::alarmRaised(const QString& reactor, int bit,
                                            std::optional<float> temperature, int count,
                                            qint64 timeMs) const {
    const QString label = AlarmLabel(bit);
    QString text = QStringLiteral("Allarme su %1: %2%3.").arg(reactor, label, times(count));
    if (temperature)
        text += QStringLiteral("\nTemperatura: ") + Temperature(*temperature);
    Notification n =
        make(QStringLiteral("alarm_raised"), reactor,
             QStringLiteral("%1: %2%3").arg(reactor, label, times(count)), text, 4, timeMs);
    // The alarm name is added only for a bit FindAlarmBit knows; bit is always added as four
    // uppercase hex digits after 0x, so 10 becomes "0x000A".
    if (const AlarmBit* known = FindAlarmBit(bit))
        n.details.insert(QStringLiteral("alarm"), QLatin1String(known->name));
    n.details.insert(QStringLiteral("bit"),
                     QStringLiteral("0x") +
                         QStringLiteral("%1").arg(bit, 4, 16, QLatin1Char('0')).toUpper());
    n.details.insert(QStringLiteral("label"), label);
    if (temperature)
        n.details.insert(QStringLiteral("temperature_celsius"), rounded(*temperature));
    n.details.insert(QStringLiteral("times"), count);
    return n;
}

// Priority 5, the highest any instance method gives. An empty preparation name leaves out both the
// Preparazione line and the preparation detail.
Notification NotificationTexts::emergencyStop(const QString& reactor, const QString& preparation,
                                              std::optional<float> temperature, int count,
                                              qint64 timeMs) const {
    QString text = QStringLiteral("Arresto di emergenza su %1%2.").arg(reactor, times(count));
    if (!preparation.isEmpty())
        text += QStringLiteral("\nPreparazione: ") + quoted(preparation);
    if (temperature)
        text += QStringLiteral("\nTemperatura: ") + Temperature(*temperature);
    Notification n = make(QStringLiteral("emergency_stop"), reactor,
                          QStringLiteral("%1: ARRESTO DI EMERGENZA%2").arg(reactor, times(count)),
                          text, 5, timeMs);
    if (!preparation.isEmpty())
        n.details.insert(QStringLiteral("preparation"), preparation);
    if (temperature)
        n.details.insert(QStringLiteral("temperature_celsius"), rounded(*temperature));
    n.details.insert(QStringLiteral("times"), count);
    return n;
}

// Unlike emergencyStop, the preparation is always quoted and stored, even when empty; the
// temperature, when given, is labelled as the last one read.
Notification NotificationTexts::linkLost(const QString& reactor, const QString& preparation,
                                         std::optional<float> temperature, int count,
                                         qint64 timeMs) const {
    QString text = QStringLiteral("Collegamento con %1 perso durante la preparazione %2%3.")
                       .arg(reactor, quoted(preparation), times(count));
    if (temperature)
        text += QStringLiteral("\nUltima temperatura: ") + Temperature(*temperature);
    Notification n = make(QStringLiteral("link_lost"), reactor,
                          QStringLiteral("%1: collegamento perso%2").arg(reactor, times(count)),
                          text, 4, timeMs);
    n.details.insert(QStringLiteral("preparation"), preparation);
    if (temperature)
        n.details.insert(QStringLiteral("temperature_celsius"), rounded(*temperature));
    n.details.insert(QStringLiteral("times"), count);
    return n;
}

// Priority 3, with no temperature or repeat count.
Notification NotificationTexts::linkBack(const QString& reactor, const QString& preparation,
                                         qint64 timeMs) const {
    Notification n =
        make(QStringLiteral("link_back"), reactor,
             QStringLiteral("%1: collegamento ripristinato").arg(reactor),
             QStringLiteral("Collegamento con %1 ripristinato durante la preparazione %2.")
                 .arg(reactor, quoted(preparation)),
             3, timeMs);
    n.details.insert(QStringLiteral("preparation"), preparation);
    return n;
}

// Works on a message make already built. A span TimeSpan::Between cannot give becomes 0, so the
// text says "0 s" and duration_seconds is 0.
void NotificationTexts::addSummary(Notification& n, const Events::PreparationEnded& ended,
                                   qint64 timeMs) const {
    // Times may come from a damaged record: a span that does not fit is no span.
    const qint64 durationMs = TimeSpan::Between(ended.startedMs, timeMs).value_or(0);
    QString summary = QStringLiteral("\nDurata: ") + Duration(durationMs) +
                      QStringLiteral("\nTemperatura massima: ") +
                      (ended.highestTemperature ? Temperature(*ended.highestTemperature)
                                                : QStringLiteral("non letta")) +
                      QStringLiteral("\nAllarmi: %1").arg(ended.alarmsRaised);
    // Before the page's address, which ends every text.
    const qsizetype page = n.text.indexOf(QStringLiteral("\nPagina: "));
    // With no status page indexOf gives -1, and the summary is appended at the end instead.
    n.text.insert(page < 0 ? n.text.size() : page, summary);
    n.details.insert(QStringLiteral("preparation"), ended.name);
    // preparation_id only when the record has one; outcome keeps the raw code beside its Italian
    // text.
    if (ended.id)
        n.details.insert(QStringLiteral("preparation_id"), *ended.id);
    n.details.insert(QStringLiteral("outcome"), ended.outcome);
    n.details.insert(QStringLiteral("outcome_text"), OutcomeText(ended.outcome));
    // Whole seconds, truncated like Duration's text: 90500 ms gives 90.
    n.details.insert(QStringLiteral("duration_seconds"), std::max<qint64>(durationMs, 0) / 1000);
    if (ended.highestTemperature)
        n.details.insert(QStringLiteral("highest_temperature_celsius"),
                         rounded(*ended.highestTemperature));
    n.details.insert(QStringLiteral("alarms"), ended.alarmsRaised);
}

// Priority 3 only for the outcome "completed"; every other outcome, an emergency stop included,
// gets 4.
Notification NotificationTexts::preparationEnded(const QString& reactor,
                                                 const Events::PreparationEnded& ended,
                                                 qint64 timeMs) const {
    const QString outcome = OutcomeText(ended.outcome);
    Notification n =
        make(QStringLiteral("preparation_ended"), reactor,
             QStringLiteral("%1: preparazione %2 %3").arg(reactor, quoted(ended.name), outcome),
             QStringLiteral("Preparazione %1 terminata su %2: %3.")
                 .arg(quoted(ended.name), reactor, outcome),
             ended.outcome == QLatin1String("completed") ? 3 : 4, timeMs);
    addSummary(n, ended, timeMs);
    return n;
}

// Priority 4, with the same summary lines as preparationEnded, inserted before the page address.
Notification NotificationTexts::consoleClosing(const QString& reactor,
                                               const Events::PreparationEnded& ended,
                                               qint64 timeMs) const {
    Notification n = make(
        QStringLiteral("console_closing"), reactor,
        QStringLiteral("%1: console chiusa durante la preparazione %2")
            .arg(reactor, quoted(ended.name)),
        QStringLiteral("La console di %1 si chiude durante la preparazione %2: da ora nessuno la "
                       "segue da questa console.")
            .arg(reactor, quoted(ended.name)),
        4, timeMs);
    addSummary(n, ended, timeMs);
    return n;
}

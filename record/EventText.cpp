/*
 * Renders stored events as Italian text. What gives the kind's wording, plus the outcome for an
 * end. Detail turns the stored detail into a readable form for each kind, and Line joins the two
 * with ": ". Audit and Signature build the provenance text of hand-written notes and signatures,
 * and Detail reuses Signature for signature events.
 */
#include "record/EventText.h"

#include "core/AlarmBits.h"
#include "record/RecordFormat.h"

#include <QStringList>

QString EventText::Origin(const QString& origin) {
    if (origin == QLatin1String("operator"))
        return QStringLiteral("operatore");
    if (origin == QLatin1String("timed-step"))
        return QStringLiteral("passo temporizzato");
    if (origin == QLatin1String("companion"))
        return QStringLiteral("programma compagno");
    if (origin == QLatin1String("console"))
        return QStringLiteral("console");
    // Unknown origins are shown as stored.
    return origin;
}

std::optional<int> EventText::AlarmBit(const QString& detail) {
    // Only "0x" hex is accepted: "0x0004" gives 4, while "4" or "0xZZ" give nothing.
    if (!detail.startsWith(QLatin1String("0x")))
        return std::nullopt;
    bool ok = false;
    const int bit = detail.mid(2).toInt(&ok, 16);
    return ok ? std::optional<int>(bit) : std::nullopt;
}

QString EventText::What(const EventRow& e) {
    if (e.kind == EventKind::End)
        return e.detail.isEmpty()
                   ? EventKind::Italian(e.kind)
                   : EventKind::Italian(e.kind) + QLatin1Char(' ') + Outcome::Italian(e.detail);
    return EventKind::Italian(e.kind);
}

QString EventText::Detail(const EventRow& e) {
    if (e.kind == EventKind::AlarmRaised || e.kind == EventKind::AlarmCleared) {
        const auto bit = AlarmBit(e.detail);
        // A detail that names no bit is shown as stored rather than dropped.
        return bit ? AlarmLabel(*bit) : e.detail;
    }
    if (e.kind == EventKind::End)
        return QString();
    if (e.kind == EventKind::Phase) {
        const qsizetype arrow = e.detail.indexOf(QLatin1Char('>'));
        // The arrow must have text before it: "1>2" gives "da fase 1 a fase 2", while ">2" falls
        // through to the raw detail.
        if (arrow > 0)
            return QStringLiteral("da fase %1 a fase %2")
                .arg(e.detail.left(arrow), e.detail.mid(arrow + 1));
    }
    if (e.kind == EventKind::Command && !e.origin.isEmpty())
        return e.detail + QStringLiteral(" (") + Origin(e.origin) + QLatin1Char(')');
    if (e.kind == EventKind::Signature)
        return Signature(e, 0).section(QStringLiteral(" — "), 0, 1);
    return e.detail;
}

QString EventText::Line(const EventRow& e) {
    const QString detail = Detail(e);
    return detail.isEmpty() ? What(e) : What(e) + QStringLiteral(": ") + detail;
}

QString EventText::Audit(const EventRow& e, qint32 utcOffset, const std::vector<EventRow>& events) {
    // Events without a written time get no audit text.
    if (!e.audit.writtenMs)
        return QString();
    QStringList parts;
    QString written = QStringLiteral("nota %1, scritta il %2 %3")
                          .arg(e.audit.id)
                          .arg(RecordFormat::DateTime(*e.audit.writtenMs, utcOffset),
                               RecordFormat::Offset(utcOffset));
    if (!e.audit.account.isEmpty())
        written += QStringLiteral(" (account %1)").arg(e.audit.account);
    parts << written;
    if (e.audit.corrects)
        parts
            << QStringLiteral("corregge la nota %1: %2").arg(*e.audit.corrects).arg(e.audit.reason);
    // Any signature in events written strictly before this note adds the mark, once.
    for (const EventRow& other : events)
        if (other.kind == EventKind::Signature && other.audit.writtenMs &&
            *other.audit.writtenMs < *e.audit.writtenMs) {
            parts << QStringLiteral("scritta dopo una firma");
            break;
        }
    return parts.join(QStringLiteral("; "));
}

QString EventText::Signature(const EventRow& e, qint32 utcOffset) {
    // Falls back to the event's own time when no written time is stored.
    const qint64 at = e.audit.writtenMs.value_or(e.timeMs);
    return QStringLiteral("Firmato da %1 (%2) — %3 — %4 %5")
        .arg(e.author, e.audit.account, e.detail, RecordFormat::DateTime(at, utcOffset),
             RecordFormat::Offset(utcOffset));
}

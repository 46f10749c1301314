/*
 * Keeps a bounded map of reactors built from broker messages and renders it as JSON and Prometheus
 * text. take splits the topic into a reactor level and a leaf and cleans the level into a key. It
 * then clears a part, sets the online flag, or parses a state into a copy that reactorFor stores,
 * evicting when the board is full. Each rejection passes through counted, which tallies it by
 * kind. sorted ranks reactors by AttentionOf, name and id, and toJson writes them in that order.
 */
#include "lan/LabBoard.h"

#include "core/AlarmBits.h"
#include "core/Outcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// A number from the network: finite and within what a reactor can mean, or nothing.
std::optional<double> finite(const QJsonValue& value, double limit = 1e6) {
    // Strings, booleans and null are refused, not converted; a number beyond limit, e.g. 2e6 with
    // the default 1e6, is dropped too.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::abs(number) > limit)
        return std::nullopt;
    return number;
}

QString colorOf(const QJsonValue& value) {
    // Anchored at the very end: "$" alone would also match before a final line feed.
    static const QRegularExpression hex(
        QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{6}")));
    const QString text = value.toString();
    // Anything but exactly a # and six hex digits falls back to a fixed colour, so the page only
    // ever gets a well-formed value.
    return hex.match(text).hasMatch() ? text : QStringLiteral("#a77464");
}

QString runStateOf(const QJsonValue& value) {
    const QString text = value.toString();
    for (const char* known : {"stopped", "running", "paused", "finished"})
        if (text == QLatin1String(known))
            return text;
    // An unknown or missing run state reads as stopped, which keeps the reactor out of the Running
    // rank.
    return QStringLiteral("stopped");
}

} // namespace

QString LabBoard::CleanText(const QString& text, qsizetype max) {
    QString clean;
    clean.reserve(std::min(text.size(), max));
    // max counts UTF-16 units, so a surrogate pair takes two of them.
    for (qsizetype i = 0; i < text.size() && clean.size() < max; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A pair that would not fit whole is left out rather than split.
            if (clean.size() + 2 > max)
                break;
            clean += c;
            clean += text.at(++i);
            continue;
        }
        // Control and format characters (bidirectional overrides among them) and lone halves of
        // a pair would make a name look like another or break the line.
        const QChar::Category category = c.category();
        if (c.isSurrogate() || category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        clean += c;
    }
    // Trimming comes last, so the result can be shorter than max but never longer.
    return clean.trimmed();
}

QString LabBoard::CleanUrl(const QString& url) {
    if (url.size() > kMaxUrlChars)
        return {};
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    // Any '@' is refused, even outside the user part, and so is a link CleanText would change
    // (control or format characters, surrounding spaces): it is refused, not repaired.
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        !parsed.userInfo().isEmpty() || url.contains(QLatin1Char('@')) ||
        CleanText(url, kMaxUrlChars) != url)
        return {};
    return parsed.toString(QUrl::FullyEncoded);
}

QStringList LabBoard::AlarmLabels(int alarmCode) {
    QStringList labels;
    // Walks the 16 bits from 1 up to 0x8000, so labels come in bit order.
    for (int bit = 1; bit <= 0x8000; bit <<= 1)
        if ((alarmCode & bit) && bit != Alarm::EmergencyStop)
            labels << AlarmLabel(bit);
    return labels;
}

bool LabBoard::Reachable(const Reactor& reactor, qint64 nowMs) {
    // Compared with false so that an online flag not yet heard does not count as out of reach.
    if (reactor.online == false)
        return false;
    // A state exactly kStaleAfterMs old still counts: with stateAtMs 1000, nowMs 61000 is
    // reachable and 61001 is not.
    return reactor.hasState && nowMs - reactor.stateAtMs <= kStaleAfterMs;
}

LabBoard::Attention LabBoard::AttentionOf(const Reactor& reactor, qint64 nowMs) {
    // Checks run in Attention order, so an offline reactor in emergency stop shows as an emergency
    // stop.
    if (reactor.emergency)
        return Attention::EmergencyStop;
    // The emergency stop bit yields no label, so that bit alone never makes an Alarm tile.
    if (!AlarmLabels(reactor.alarmCode).isEmpty())
        return Attention::Alarm;
    if (!Reachable(reactor, nowMs))
        return Attention::Unreachable;
    if (reactor.runState == QLatin1String("running") || reactor.runState == QLatin1String("paused"))
        return Attention::Running;
    return Attention::Idle;
}

const LabBoard::Reactor* LabBoard::find(const QString& id) const {
    const auto found = m_reactors.find(id);
    return found == m_reactors.end() ? nullptr : &found->second;
}

QString LabBoard::KeyOf(const QString& topicLevel) {
    // Cleaning first drops control characters; cleaning after NFKC removes any the normalisation
    // produced and cuts again to kMaxTextChars, since NFKC can lengthen text.
    return CleanText(CleanText(topicLevel).normalized(QString::NormalizationForm_KC));
}

LabBoard::Reactor* LabBoard::reactorFor(const QString& id, qint64 nowMs) {
    // An existing reactor comes back untouched; only a new one gets id, name and heard time here.
    if (const auto found = m_reactors.find(id); found != m_reactors.end())
        return &found->second;
    if (int(m_reactors.size()) >= kMaxReactors) {
        // The place of the one unheard longest, those out of reach before those in reach: a
        // flood of strangers cannot keep a real reactor off the board for longer than it is
        // silent.
        const auto oldest = std::min_element(m_reactors.begin(), m_reactors.end(),
                                             [&](const auto& a, const auto& b) {
                                                 const bool aReach = Reachable(a.second, nowMs);
                                                 const bool bReach = Reachable(b.second, nowMs);
                                                 if (aReach != bReach)
                                                     return !aReach;
                                                 return a.second.heardAtMs < b.second.heardAtMs;
                                             });
        m_reactors.erase(oldest);
        ++m_replaced;
    }
    // operator[] creates a default Reactor: no state, online unknown.
    Reactor& reactor = m_reactors[id];
    reactor.id = id;
    reactor.name = id;
    reactor.heardAtMs = nowMs;
    return &reactor;
}

LabBoard::Outcome LabBoard::counted(Outcome outcome) {
    // Taken and Removed are not counted; Ignored shares the malformed tally.
    if (outcome == Outcome::TooLarge)
        ++m_tooLarge;
    else if (outcome == Outcome::Malformed || outcome == Outcome::Ignored)
        ++m_malformed;
    else if (outcome == Outcome::OutOfBounds)
        ++m_outOfBounds;
    return outcome;
}

LabBoard::Outcome LabBoard::take(const QString& topic, const QByteArray& payload, qint64 nowMs) {
    const qsizetype slash = topic.indexOf(QLatin1Char('/'));
    // Without a slash both level and leaf are empty, so the message is ignored; for "a/b/state"
    // the leaf is "b/state", also ignored.
    const QString level = topic.first(std::max<qsizetype>(slash, 0));
    const QString leaf = slash < 0 ? QString() : topic.sliced(slash + 1);
    if (leaf != QLatin1String("state") && leaf != QLatin1String("online"))
        return counted(Outcome::Ignored);
    // The raw level is bounded before cleaning, so a long level is refused rather than cut.
    if (level.size() > kMaxTextChars)
        return counted(Outcome::OutOfBounds);
    const QString id = KeyOf(level);
    // A level made only of control, format or blank characters cleans to nothing.
    if (id.isEmpty())
        return counted(Outcome::Ignored);
    if (payload.size() > kMaxPayloadBytes)
        return counted(Outcome::TooLarge);
    if (payload.isEmpty()) {
        // A retained message cleared: the reactor goes when nothing of it is left.
        const auto found = m_reactors.find(id);
        // Clearing a reactor never held is still reported as Removed, uncounted.
        if (found == m_reactors.end())
            return Outcome::Removed;
        if (leaf == QLatin1String("state"))
            found->second.hasState = false;
        else
            found->second.online.reset();
        // The reactor stays while either its state or its online flag is still known.
        if (!found->second.hasState && !found->second.online)
            m_reactors.erase(found);
        return Outcome::Removed;
    }
    const bool onlineLeaf = leaf == QLatin1String("online");
    const QByteArray word = onlineLeaf ? payload.trimmed() : QByteArray();
    // Surrounding whitespace is allowed, so " true\n" counts as true; anything else is malformed
    // and creates no tile.
    if (onlineLeaf && word != "true" && word != "false")
        return counted(Outcome::Malformed);
    if (onlineLeaf) {
        // An online message alone can create a tile, and so evict another when the board is full.
        Reactor* reactor = reactorFor(id, nowMs);
        reactor->online = word == "true";
        reactor->heardAtMs = nowMs;
        return Outcome::Taken;
    }
    // Read aside first: a message not understood neither changes a tile nor takes a place.
    const auto found = m_reactors.find(id);
    Reactor read = found != m_reactors.end() ? found->second : Reactor{};
    // A new reactor's copy is first named by its key, as reactorFor would name it.
    if (found == m_reactors.end())
        read.id = read.name = id;
    if (const Outcome outcome = readState(read, payload, nowMs); outcome != Outcome::Taken)
        return counted(outcome);
    read.heardAtMs = nowMs;
    *reactorFor(id, nowMs) = std::move(read);
    return Outcome::Taken;
}

QByteArray LabBoard::toMetrics() const {
    QByteArray text =
        "# HELP calidra_lab_board_messages_dropped_total Broker messages the lab board did not "
        "take, by why.\n# TYPE calidra_lab_board_messages_dropped_total counter\n";
    const std::pair<const char*, std::uint64_t> reasons[] = {
        {"size", m_tooLarge}, {"shape", m_malformed}, {"bound", m_outOfBounds}};
    // One metric name, three series labelled size, shape and bound, each with its running total.
    for (const auto& [reason, count] : reasons)
        text += QByteArray("calidra_lab_board_messages_dropped_total{reason=\"") + reason + "\"} " +
                QByteArray::number(qulonglong(count)) + '\n';
    text += "# HELP calidra_lab_board_reactors_replaced_total Reactors whose place on the full "
            "board a new one took.\n# TYPE calidra_lab_board_reactors_replaced_total counter\n"
            "calidra_lab_board_reactors_replaced_total " +
            QByteArray::number(qulonglong(m_replaced)) + '\n';
    text += "# HELP calidra_lab_board_reactors Reactors on the lab board.\n"
            "# TYPE calidra_lab_board_reactors gauge\ncalidra_lab_board_reactors " +
            QByteArray::number(qulonglong(m_reactors.size())) + '\n';
    return text;
}

LabBoard::Outcome LabBoard::readState(Reactor& reactor, const QByteArray& payload, qint64 nowMs) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Outcome::Malformed;
    const QJsonObject state = document.object();
    // The alarm code is a 16-bit word: anything else is no reactor's state.
    const QJsonValue code = state.value(QStringLiteral("alarm_code"));
    const std::optional<double> alarmCode = finite(code, 1e9);
    // A missing alarm_code reads as 0; a present one must be a whole number from 0 to 0xFFFF, so
    // 3.5, -1, 65536 or a string refuse the whole message.
    if (!code.isUndefined() && (!alarmCode || *alarmCode < 0 || *alarmCode > 0xFFFF ||
                                std::floor(*alarmCode) != *alarmCode))
        return Outcome::OutOfBounds;
    // From here the message is taken; every other field falls back to a default rather than
    // refusing it.
    reactor.hasState = true;
    reactor.stateAtMs = nowMs;
    QString name = CleanText(state.value(QStringLiteral("device_name")).toString());
    if (name.isEmpty())
        name = CleanText(state.value(QStringLiteral("device_reported_name")).toString());
    // Without either name the tile shows the id; an earlier name is not kept.
    reactor.name = name.isEmpty() ? reactor.id : name;
    reactor.runState = runStateOf(state.value(QStringLiteral("run_state")));
    // phase is bounded by 99 and truncated toward zero: 3.7 becomes 3, 120 becomes 0.
    reactor.phase = int(finite(state.value(QStringLiteral("phase")), 99).value_or(0));
    reactor.phaseColor = colorOf(state.value(QStringLiteral("phase_color")));
    // Left empty when absent or invalid, so the page gets null rather than a made-up 0.
    reactor.temperature = finite(state.value(QStringLiteral("temperature_celsius")));
    reactor.setPoint = finite(state.value(QStringLiteral("set_point_celsius"))).value_or(0);
    reactor.timeLeft =
        qint64(finite(state.value(QStringLiteral("time_left_seconds")), 1e9).value_or(0));
    reactor.alarmCode = int(alarmCode.value_or(0));
    // Set by either the explicit field or the alarm code's emergency bit.
    reactor.emergency = state.value(QStringLiteral("emergency_stop_pending")).toBool() ||
                        (reactor.alarmCode & Alarm::EmergencyStop) != 0;
    reactor.statusSeen = state.value(QStringLiteral("status_seen")).toBool();
    reactor.linkUp = state.value(QStringLiteral("link_up")).toBool();
    reactor.preparation = CleanText(state.value(QStringLiteral("preparation")).toString());
    reactor.pageUrl = CleanUrl(state.value(QStringLiteral("page_url")).toString());
    reactor.lastPreparation = CleanText(state.value(QStringLiteral("last_preparation")).toString());
    reactor.lastOutcome = CleanText(state.value(QStringLiteral("last_outcome")).toString());
    return Outcome::Taken;
}

std::vector<const LabBoard::Reactor*> LabBoard::sorted(qint64 nowMs) const {
    std::vector<std::pair<Attention, const Reactor*>> ranked;
    ranked.reserve(m_reactors.size());
    for (const auto& [id, reactor] : m_reactors)
        ranked.emplace_back(AttentionOf(reactor, nowMs), &reactor);
    // Ties on attention go to locale-aware name order, then to the id, which is unique, so the
    // order is fully determined.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        const int byName = QString::localeAwareCompare(a.second->name, b.second->name);
        return byName != 0 ? byName < 0 : a.second->id < b.second->id;
    });
    std::vector<const Reactor*> reactors;
    reactors.reserve(ranked.size());
    for (const auto& [attention, reactor] : ranked)
        reactors.push_back(reactor);
    return reactors;
}

QJsonObject LabBoard::toJson(qint64 nowMs) const {
    // Indexed by the Attention value, so these strings must stay in the enum's order.
    static constexpr const char* kAttention[] = {"emergency_stop", "alarm", "unreachable",
                                                 "running", "idle"};
    QJsonArray reactors;
    for (const Reactor* reactor : sorted(nowMs)) {
        QJsonObject tile{
            {QStringLiteral("id"), reactor->id},
            {QStringLiteral("name"), reactor->name},
            {QStringLiteral("attention"),
             QLatin1String(kAttention[int(AttentionOf(*reactor, nowMs))])},
            {QStringLiteral("reachable"), Reachable(*reactor, nowMs)},
            {QStringLiteral("state_seen"), reactor->hasState},
        };
        // A reactor known only from its online message gets just the identity fields, with
        // state_seen false.
        if (reactor->hasState) {
            tile.insert(QStringLiteral("run_state"), reactor->runState);
            tile.insert(QStringLiteral("phase"), reactor->phase);
            tile.insert(QStringLiteral("phase_color"), reactor->phaseColor);
            tile.insert(QStringLiteral("status_seen"), reactor->statusSeen);
            tile.insert(QStringLiteral("link_up"), reactor->linkUp);
            tile.insert(QStringLiteral("temperature_celsius"),
                        reactor->temperature ? QJsonValue(*reactor->temperature)
                                             : QJsonValue(QJsonValue::Null));
            tile.insert(QStringLiteral("set_point_celsius"), reactor->setPoint);
            tile.insert(QStringLiteral("time_left_seconds"), reactor->timeLeft);
            tile.insert(QStringLiteral("alarms"),
                        QJsonArray::fromStringList(AlarmLabels(reactor->alarmCode)));
            tile.insert(QStringLiteral("emergency_stop"), reactor->emergency);
            tile.insert(QStringLiteral("preparation"), reactor->preparation);
            // An empty link, refused or absent, leaves the key out rather than sending an empty
            // string.
            if (!reactor->pageUrl.isEmpty())
                tile.insert(QStringLiteral("page_url"), reactor->pageUrl);
            if (!reactor->lastOutcome.isEmpty()) {
                // Told in this console's words, whatever another console sent beside the name.
                tile.insert(QStringLiteral("last_preparation"), reactor->lastPreparation);
                tile.insert(QStringLiteral("last_outcome_text"),
                            ::Outcome::Italian(reactor->lastOutcome));
            }
        }
        reactors.append(tile);
    }
    return {{QStringLiteral("reactors"), reactors},
            {QStringLiteral("ignored_messages"), double(ignoredMessages())}};
}

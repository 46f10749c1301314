#include "core/TdmMain.h"

#include "core/Failure.h"
#include "core/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>

namespace {

// The text of a file read as a byte-order mark selects: UTF-8, UTF-16 LE or BE; UTF-8 without one.
QString DecodeText(const QByteArray& bytes) {
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    qsizetype markLength = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        markLength = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        markLength = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        markLength = 2;
    }
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes).sliced(markLength));
    if (decoder.hasError() || !text.isValidUtf16()) // the UTF-16 decoder lets lone surrogates pass
        throw Failure(QStringLiteral("testo non valido per la sua codifica"));
    return text;
}

// The top-level member names of an already valid JSON object, in the file's order, which is the
// registry's own order. QJsonDocument keeps neither that order nor one of two equal names, so the
// names are scanned here: a string at depth 1 followed by ':' is a member name. Throws Failure on
// a name given twice.
QStringList TopLevelNames(const QByteArray& json) {
    QStringList names;
    QSet<QString> seen;
    int depth = 0;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const qsizetype start = i;
            for (++i; i < json.size() && json.at(i) != '"'; ++i) {
                if (json.at(i) == '\\')
                    ++i;
            }
            qsizetype next = i + 1;
            while (next < json.size() && QChar::isSpace(uchar(json.at(next))))
                ++next;
            if (depth != 1 || next >= json.size() || json.at(next) != ':')
                continue;
            // Let the JSON reader resolve the escapes, so "\u0041" and "A" are the same name.
            const QByteArray quoted = json.mid(start, i + 1 - start);
            const QString key =
                QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
            const QString name = TdmMain::RegistryName(key);
            if (seen.contains(name))
                throw Failure(QStringLiteral("nome ripetuto: ") + name);
            seen.insert(name);
            names << key;
        }
    }
    return names;
}

// One JSON string, escaped as the JSON writer does it (quotation mark, reverse solidus, control
// characters), everything else as it is.
QByteArray JsonString(const QString& text) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// A string member gives its content; any other value is kept as its compact JSON text.
QString MemberText(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

Failure WriteFailure(const QString& fileName, const QString& reason) {
    return Failure(QStringLiteral("Impossibile scrivere ") + QDir::toNativeSeparators(fileName) +
                   QStringLiteral(": ") + reason);
}

} // namespace

TdmMain::TdmMain(const ConsoleConfig& config, LogFn log, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_log(std::move(log))
    , m_deferredWrite(this) {
    m_deferredWrite.setSingleShot(true);
    connect(&m_deferredWrite, &QTimer::timeout, this, &TdmMain::WriteDeferred);
}

TdmMain::~TdmMain() {
    FlushPendingWrite();
}

void TdmMain::FlushPendingWrite() {
    if (!m_read && !m_heardBeforeRead.isEmpty())
        LoadDevices(); // what the file holds is kept beside the names heard before it was read
    if (!m_deferredWrite.isActive())
        return;
    m_deferredWrite.stop();
    try {
        SaveDevicesFile(GetDevicesFileName());
    } catch (const Failure& failure) {
        qCWarning(lcRegistry).noquote() << failure.message();
    }
}

QString TdmMain::RegistryName(const QString& name) {
    if (!name.contains(QChar(0xFEFF)))
        return name;
    QString cleaned = name;
    cleaned.remove(QChar(0xFEFF));
    return cleaned;
}

QString TdmMain::GetDevicesFileName() const {
    return m_config.settingsDirOrDefault() + QStringLiteral("Devices.json");
}

bool TdmMain::LoadDevices() {
    const QString fileName = GetDevicesFileName();
    const bool firstRead = !m_read;
    m_read = true;
    if (QFileInfo::exists(fileName)) {
        m_deviceMap.clear();
        QByteArray bytes;
        bool haveBytes = false;
        try {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly))
                throw Failure(QStringLiteral("file non leggibile: ") + file.errorString());
            bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                throw Failure(QStringLiteral("file non leggibile: ") + file.errorString());
            haveBytes = true;
            LoadDevicesFile(bytes);
        } catch (const Failure& failure) {
            m_deviceMap.clear();
            if (m_log)
                m_log(QStringLiteral(
                          "Impossibile leggere l'elenco dei dispositivi (Devices.json): ") +
                      failure.message());
            // Keep what was read aside, so the next rewrite of the registry does not lose it
            // unseen; an older copy is replaced only once the new one is complete.
            if (haveBytes) {
                QSaveFile badCopy(fileName + QStringLiteral(".bad"));
                if (badCopy.open(QIODevice::WriteOnly)) {
                    badCopy.write(bytes);
                    badCopy.commit();
                }
            }
        }
    }
    if (firstRead && !m_heardBeforeRead.isEmpty()) {
        // Devices that named themselves before the file was read join what it holds, as the most
        // recent ones, and the file is written with all of them.
        for (const DeviceMap::Entry& heard : std::as_const(m_heardBeforeRead))
            Insert(heard.name, heard.ip, false);
        if (!m_currentBeforeRead.isEmpty())
            m_deviceMap.setCurrent(m_currentBeforeRead);
        m_heardBeforeRead.clear();
        m_currentBeforeRead.clear();
        try {
            ScheduleWrite();
        } catch (const Failure& failure) {
            if (m_log)
                m_log(QStringLiteral("SetUDP_ERR:") + failure.message());
        }
    }
    return m_deviceMap.count() > 0;
}

void TdmMain::LoadDevicesFile(const QByteArray& bytes) {
    const QString text = DecodeText(bytes);
    if (text.trimmed().isEmpty())
        throw Failure(QStringLiteral("file vuoto"));

    const QByteArray json = text.toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw Failure(QStringLiteral("JSON non valido: ") + error.errorString());
    if (!document.isObject())
        throw Failure(QStringLiteral("il contenuto non è un oggetto JSON"));
    const QStringList names = TopLevelNames(json);

    const QJsonObject members = document.object();
    qsizetype ignored = 0;
    for (const QString& key : names) {
        const QString name = RegistryName(key);
        if (!DeviceMap::IsAcceptableName(name) ||
            !m_deviceMap.append(name, MemberText(members.value(key))))
            ++ignored;
    }
    // The file's first device is the one the console last worked with.
    m_deviceMap.setCurrent(m_deviceMap.firstName());
    if (ignored == 0)
        return;
    if (m_log)
        m_log(QStringLiteral("Elenco dei dispositivi (Devices.json): %1 nomi ignorati, non validi "
                             "o oltre i %2")
                  .arg(ignored)
                  .arg(DeviceMap::kMaxEntries));
    m_deferredWrite.start(0); // the file is made to hold what the registry keeps
}

bool TdmMain::AddDevice(const QString& name, const QString& ip, bool current) {
    const QString key = RegistryName(name);
    if (!DeviceMap::IsAcceptableName(key))
        return false;
    const bool changed = Insert(key, ip, current);
    if (!m_read) {
        // Held until the file has been read, so the devices it holds are not written away.
        m_heardBeforeRead.removeIf([&key](const DeviceMap::Entry& e) { return e.name == key; });
        m_heardBeforeRead.append(DeviceMap::Entry{key, ip});
        if (m_heardBeforeRead.size() > DeviceMap::kMaxEntries)
            m_heardBeforeRead.removeFirst();
        if (current)
            m_currentBeforeRead = key;
        return true;
    }
    if (changed)
        ScheduleWrite();
    return true;
}

bool TdmMain::Insert(const QString& key, const QString& ip, bool current) {
    QString pushedOut;
    bool changed = m_deviceMap.insert(key, ip, &pushedOut);
    if (current) {
        bool moved = false;
        m_deviceMap.setCurrent(key, &moved);
        changed = changed || moved;
    }
    if (!pushedOut.isEmpty() && m_pushedOutNames++ == 0 && m_log)
        m_log(QStringLiteral("Elenco dei dispositivi pieno (%1 nomi): tolto il meno recente, %2")
                  .arg(DeviceMap::kMaxEntries)
                  .arg(pushedOut));
    return changed;
}

void TdmMain::ScheduleWrite() {
    if (m_deferredWrite.isActive())
        return; // already due
    const qint64 spacing = m_config.registryWriteSpacing.count();
    if (spacing > 0 && m_sinceWrite.isValid() && m_sinceWrite.elapsed() < spacing) {
        m_deferredWrite.start(int(spacing - m_sinceWrite.elapsed()));
        return;
    }
    WriteNow();
}

void TdmMain::WriteNow() {
    // Counted from the end of the write, so a slow disk cannot turn a storm into back-to-back
    // writes.
    const auto restart = qScopeGuard([this] { m_sinceWrite.start(); });
    SaveDevicesFile(GetDevicesFileName());
}

void TdmMain::WriteDeferred() {
    try {
        WriteNow();
    } catch (const Failure& failure) {
        if (m_log)
            m_log(QStringLiteral("SetUDP_ERR:") + failure.message());
    }
}

void TdmMain::SaveDevicesFile(const QString& fileName) const {
    // Written by hand, as QJsonDocument would sort the members by name: the registry's order is
    // what start-up and the bound read back.
    QByteArray text("{");
    for (const DeviceMap::Entry& entry : m_deviceMap.list()) {
        if (text.size() > 1)
            text += ',';
        text += JsonString(entry.name);
        text += ':';
        text += JsonString(entry.ip);
    }
    text += '}';

    // The user's configuration folder is made only now, when there is something to keep in it.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // QSaveFile replaces the registry in one step and discards its work on any write error, so a
    // failed write never leaves a truncated registry.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw WriteFailure(fileName, file.errorString());
    file.write(text);
    if (!file.commit())
        throw WriteFailure(fileName, file.errorString());
}

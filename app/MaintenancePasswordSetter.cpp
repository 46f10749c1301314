#include "app/MaintenancePasswordSetter.h"

#include "core/MaintenancePassword.h"

#include <QSettings>
#include <string>

int SetMaintenancePassword(const QString& settingsFile, std::FILE* input) {
    std::string line;
    for (int c = std::fgetc(input); c != EOF && c != '\n'; c = std::fgetc(input)) {
        if (line.size() > 1024) {
            std::fprintf(stderr, "Calidra: password troppo lunga\n");
            return 2;
        }
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString password = QString::fromUtf8(line);

    QSettings settings(settingsFile, QSettings::IniFormat);
    if (password.isEmpty()) {
        settings.remove(QStringLiteral("Maintenance/PasswordSalt"));
        settings.remove(QStringLiteral("Maintenance/PasswordHash"));
    } else {
        const MaintenancePassword::Stored stored = MaintenancePassword::Make(password);
        settings.setValue(QStringLiteral("Maintenance/PasswordSalt"), stored.salt);
        settings.setValue(QStringLiteral("Maintenance/PasswordHash"), stored.hash);
    }
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        std::fprintf(stderr, "Calidra: impossibile scrivere %s\n", qPrintable(settingsFile));
        return 1;
    }
    std::fprintf(stderr, "Calidra: %s %s\n",
                 password.isEmpty() ? "password di manutenzione rimossa da"
                                    : "password di manutenzione salvata in",
                 qPrintable(settingsFile));
    return 0;
}

#include "console/panels/MaintenancePanel.h"

#include "style/DarkStyle.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kFrameMs = 16;

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(120, 22);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

MaintenancePanel::MaintenancePanel(QWidget* parent)
    : QWidget(parent)
    , mmoUDPLog(new QPlainTextEdit(this))
    , pnlAdvancedTools(new QWidget(this))
    , mmoCmdList(new QPlainTextEdit(pnlAdvancedTools))
    , btnExecute(MakeButton(pnlAdvancedTools, "btnExecute", "Execute"))
    , m_flush(new QTimer(this)) {
    setObjectName(QStringLiteral("pnlAdvanced"));
    // Opaque over the trend, like every panel of the dark style: no bar shows through the tools
    // column, and the memos stand out from the panel as the log memos do.
    SetPanelLook(this);
    mmoUDPLog->setObjectName(QStringLiteral("mmoUDPLog"));
    pnlAdvancedTools->setObjectName(QStringLiteral("pnlAdvancedTools"));
    mmoCmdList->setObjectName(QStringLiteral("mmoCmdList"));

    mmoUDPLog->setReadOnly(true);
    mmoUDPLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoUDPLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmoUDPLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmoUDPLog->setStyleSheet(QStringLiteral("color: white; font-size: 10pt;"));
    mmoCmdList->setFixedHeight(129);
    mmoCmdList->setStyleSheet(QStringLiteral("color: white; font-size: 9pt;"));

    auto* tools = new QVBoxLayout(pnlAdvancedTools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(2);
    tools->addWidget(mmoCmdList);
    tools->addWidget(btnExecute);
    const struct {
        const char* name;
        const char* caption;
        void (MaintenancePanel::*signal)();
    } service[] = {
        {"btnOTA", "OTA", &MaintenancePanel::otaRequested},
        {"btnFanMAX", "Fan MAX", &MaintenancePanel::fanMaxRequested},
        {"btnFanOFF", "Fan OFF", &MaintenancePanel::fanOffRequested},
        {"btnClearErrors", "Clear errors", &MaintenancePanel::clearErrorsRequested},
        {"btnReboot", "Reboot", &MaintenancePanel::rebootRequested},
    };
    for (const auto& s : service) {
        QPushButton* button = MakeButton(pnlAdvancedTools, s.name, s.caption);
        tools->addWidget(button);
        connect(button, &QPushButton::clicked, this, s.signal);
    }
    tools->addStretch(1);
    QPushButton* btnClose = MakeButton(pnlAdvancedTools, "btnClose", "Close");
    tools->addWidget(btnClose);
    pnlAdvancedTools->setFixedWidth(120);

    connect(btnExecute, &QPushButton::clicked, this, [this] {
        Q_EMIT commandListRequested(mmoCmdList->toPlainText().split(QLatin1Char('\n')));
    });
    connect(btnClose, &QPushButton::clicked, this, &MaintenancePanel::closeRequested);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mmoUDPLog, 1);
    layout->addWidget(pnlAdvancedTools);
    setFixedWidth(300);

    m_flush->setSingleShot(true);
    m_flush->setInterval(kFrameMs);
    connect(m_flush, &QTimer::timeout, this, [this] {
        // Laying out text nobody can see is the dearest thing a hidden panel could do: the
        // newest lines wait (bounded) and are shown when the panel is.
        if (isVisible())
            flushTraffic();
    });
}

void MaintenancePanel::AppendTrafficLine(const QString& line) {
    m_pending.append(line);
    // Only the newest lines can ever be seen: the rest of a burst is dropped before it is drawn.
    if (m_pending.size() > m_maxLines + 1)
        m_pending.remove(0, m_pending.size() - (m_maxLines + 1));
    if (!m_flush->isActive())
        m_flush->start();
}

void MaintenancePanel::flushTraffic() {
    m_flush->stop();
    if (m_pending.isEmpty())
        return;
    mmoUDPLog->setMaximumBlockCount(m_maxLines + 1);
    // One block of text a frame, laid out once; each line is still a line (a block) of its own.
    mmoUDPLog->appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_pending.clear();
}

void MaintenancePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    flushTraffic();
}

void MaintenancePanel::showTools(bool visible) {
    pnlAdvancedTools->setVisible(visible);
}

void MaintenancePanel::setExecuteEnabled(bool enabled) {
    btnExecute->setEnabled(enabled);
}

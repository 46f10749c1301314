#include "history/HistoryWindow.h"

#include "history/ChartWidget.h"
#include "record/CsvExport.h"
#include "record/PdfReport.h"
#include "record/RecordFormat.h"
#include "record/RecordReader.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidget* Table(const char* name, const QStringList& columns, QWidget* parent) {
    auto* table = new QTableWidget(0, int(columns.size()), parent);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// What the window says of a preparation beside its chart: the device, what was known of it and
// the offset its times are shown in.
QString Details(const PreparationSummary& p) {
    const QString device = (p.deviceName + QLatin1Char(' ') + p.deviceAddress).trimmed();
    return QStringLiteral("Dispositivo %1 · Firmware %2 · Fase 1 %3 · Fase 2 %4 · Orari: ora "
                          "locale %5")
        .arg(device.isEmpty() ? RecordFormat::Unknown : device, RecordFormat::Text(p.firmware),
             RecordFormat::Phase(p.setPoint1, p.duration1),
             RecordFormat::Phase(p.setPoint2, p.duration2), RecordFormat::Offset(p.utcOffset));
}

QString SafeFileName(QString name) {
    static const QString bad = QStringLiteral("\\/:*?\"<>|\r\n\t");
    for (QChar& c : name)
        if (bad.contains(c))
            c = QLatin1Char('_');
    return name;
}

} // namespace

HistoryWindow::HistoryWindow(const QString& databasePath, QWidget* parent)
    : QMainWindow(parent)
    , m_reader(std::make_unique<RecordReader>(databasePath)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("Calidra — Storico"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* filters = new QHBoxLayout();
    m_filter = new QLineEdit(central);
    m_filter->setObjectName(QStringLiteral("txtFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Cerca per nome"));
    m_from = new QDateEdit(QDate::currentDate().addYears(-1), central);
    m_from->setObjectName(QStringLiteral("dtFrom"));
    m_from->setCalendarPopup(true);
    m_to = new QDateEdit(QDate::currentDate(), central);
    m_to->setObjectName(QStringLiteral("dtTo"));
    m_to->setCalendarPopup(true);
    filters->addWidget(new QLabel(QStringLiteral("Nome"), central));
    filters->addWidget(m_filter, 1);
    filters->addWidget(new QLabel(QStringLiteral("Dal"), central));
    filters->addWidget(m_from);
    filters->addWidget(new QLabel(QStringLiteral("al"), central));
    filters->addWidget(m_to);
    m_csv = new QPushButton(QStringLiteral("Esporta CSV"), central);
    m_csv->setObjectName(QStringLiteral("btnExportCsv"));
    m_pdf = new QPushButton(QStringLiteral("Esporta PDF"), central);
    m_pdf->setObjectName(QStringLiteral("btnExportPdf"));
    m_replay = new QPushButton(QStringLiteral("Riproduci"), central);
    m_replay->setObjectName(QStringLiteral("btnReplay"));
    filters->addWidget(m_csv);
    filters->addWidget(m_pdf);
    filters->addWidget(m_replay);
    layout->addLayout(filters);

    m_details = new QLabel(central);
    m_details->setObjectName(QStringLiteral("lblDetails"));
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* split = new QSplitter(Qt::Vertical, central);
    m_preparations =
        Table("tblPreparations",
              {QStringLiteral("Nome"), QStringLiteral("Dispositivo"), QStringLiteral("Inizio"),
               QStringLiteral("Durata"), QStringLiteral("Max °C"), QStringLiteral("Allarmi"),
               QStringLiteral("Esito")},
              split);
    auto* selected = new QWidget(split);
    auto* selectedLayout = new QVBoxLayout(selected);
    selectedLayout->setContentsMargins(0, 0, 0, 0);
    selectedLayout->addWidget(m_details);
    auto* lower = new QSplitter(Qt::Horizontal, selected);
    selectedLayout->addWidget(lower, 1);
    m_chart = new ChartWidget(lower);
    m_events = Table("tblEvents",
                     {QStringLiteral("Ora"), QStringLiteral("Evento"), QStringLiteral("Dettaglio")},
                     lower);
    lower->setStretchFactor(0, 3);
    lower->setStretchFactor(1, 1);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);
    m_status = new QLabel(central);
    m_status->setObjectName(QStringLiteral("lblHistoryStatus"));
    layout->addWidget(m_status);
    setCentralWidget(central);

    connect(m_filter, &QLineEdit::textChanged, this, &HistoryWindow::refresh);
    connect(m_from, &QDateEdit::dateChanged, this, &HistoryWindow::refresh);
    connect(m_to, &QDateEdit::dateChanged, this, &HistoryWindow::refresh);
    connect(m_preparations, &QTableWidget::currentCellChanged, this,
            [this](int row) { select(row); });
    connect(m_csv, &QPushButton::clicked, this, &HistoryWindow::exportCsv);
    connect(m_pdf, &QPushButton::clicked, this, &HistoryWindow::exportPdf);
    connect(m_replay, &QPushButton::clicked, this, &HistoryWindow::replay);
    if (!m_reader->isOpen())
        m_status->setText(QStringLiteral("Registro non leggibile: ") + m_reader->error());
    refresh();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::refresh() {
    QString error;
    m_list = m_reader->list(m_filter->text(), m_from->date(), m_to->date(), &error);
    if (!error.isEmpty())
        m_status->setText(QStringLiteral("Registro non leggibile: ") + error);
    m_preparations->setRowCount(int(m_list.size()));
    for (int row = 0; row < m_list.size(); ++row) {
        const PreparationSummary& p = m_list.at(row);
        const auto span = RecordFormat::Span(p.startMs, p.endMs.value_or(p.lastSampleMs));
        const QStringList cells{p.displayName(),
                                p.deviceName,
                                RecordFormat::DateTime(p.startMs, p.utcOffset) + QLatin1Char(' ') +
                                    RecordFormat::Offset(p.utcOffset),
                                RecordFormat::Duration(span),
                                p.highest ? QString::number(*p.highest, 'f', 1) : QString(),
                                QString::number(p.alarms),
                                Outcome::Italian(p.outcome)};
        for (int c = 0; c < cells.size(); ++c)
            m_preparations->setItem(row, c, new QTableWidgetItem(cells.at(c)));
    }
    m_preparations->resizeColumnsToContents();
    select(m_list.isEmpty() ? -1 : 0);
}

void HistoryWindow::select(int row) {
    if (row < 0 || row >= m_list.size()) {
        m_selected.reset();
    } else {
        m_selected = m_list.at(row);
        if (m_preparations->currentRow() != row)
            m_preparations->selectRow(row);
    }
    showSelected();
}

void HistoryWindow::showSelected() {
    m_events->setRowCount(0);
    m_chart->setMessage(QString());
    m_details->clear();
    QString error;
    std::optional<RecordedRun> run;
    if (m_selected)
        run = m_reader->run(m_selected->id, false, &error);
    m_csv->setEnabled(run.has_value());
    m_pdf->setEnabled(run.has_value());
    m_replay->setEnabled(run.has_value());
    if (!run) {
        // Half a run drawn as if whole would be worse than none: say why there is nothing.
        m_chart->setChart(RunChart());
        if (m_selected) {
            m_chart->setMessage(QStringLiteral("Preparazione non leggibile: ") + error);
            m_status->setText(QStringLiteral("Preparazione non leggibile: ") + error);
        }
        return;
    }
    const PreparationSummary& p = run->preparation;
    m_details->setText(Details(p));
    m_chart->setChart(RunChart(run->samples, run->events, p.utcOffset));
    m_events->setRowCount(int(run->events.size()));
    for (int row = 0; row < int(run->events.size()); ++row) {
        const EventRow& e = run->events[std::size_t(row)];
        m_events->setItem(row, 0,
                          new QTableWidgetItem(RecordFormat::DateTime(e.timeMs, p.utcOffset)));
        m_events->setItem(row, 1, new QTableWidgetItem(EventKind::Italian(e.kind)));
        m_events->setItem(row, 2, new QTableWidgetItem(e.detail));
    }
    m_events->resizeColumnsToContents();
}

void HistoryWindow::exportCsv() {
    if (!m_selected)
        return;
    const QString base = QDir::home().filePath(SafeFileName(m_selected->displayName()));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Esporta CSV"),
                                     base + QStringLiteral(".csv"), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QString eventsPath = path;
    eventsPath.insert(path.endsWith(QLatin1String(".csv")) ? path.size() - 4 : path.size(),
                      QStringLiteral("-eventi"));
    QString error;
    const auto run = m_reader->run(m_selected->id, true, &error);
    const bool done = run &&
                      CsvExport::WriteSamples(path, run->preparation, run->samples, &error) &&
                      CsvExport::WriteEvents(eventsPath, run->preparation, run->events, &error);
    m_status->setText(done
                          ? QStringLiteral("Esportati ") + path + QStringLiteral(" e ") + eventsPath
                          : QStringLiteral("Esportazione non riuscita: ") + error);
}

void HistoryWindow::exportPdf() {
    if (!m_selected)
        return;
    const QString base = QDir::home().filePath(SafeFileName(m_selected->displayName()));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Esporta PDF"),
                                     base + QStringLiteral(".pdf"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    QString error;
    const auto run = m_reader->run(m_selected->id, false, &error);
    const bool done =
        run && PdfReport::Write(path, run->preparation, run->samples, run->events, &error);
    m_status->setText(done ? QStringLiteral("Esportato ") + path
                           : QStringLiteral("Esportazione non riuscita: ") + error);
}

void HistoryWindow::replay() {
    if (!m_selected)
        return;
    // The console beside this program; by id, so a name used twice replays the one selected.
    const QString console =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("calidra"));
    const bool started = QProcess::startDetached(
        console, {QStringLiteral("--replay"), QString::number(m_selected->id)});
    m_status->setText(started ? QStringLiteral("Riproduzione avviata")
                              : QStringLiteral("Riproduzione non avviata: ") + console);
}

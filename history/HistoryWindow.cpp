#include "history/HistoryWindow.h"

#include "history/ChartWidget.h"
#include "record/CsvExport.h"
#include "record/PdfReport.h"
#include "record/RecordReader.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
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

QString Local(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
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

    auto* split = new QSplitter(Qt::Vertical, central);
    m_preparations =
        Table("tblPreparations",
              {QStringLiteral("Nome"), QStringLiteral("Dispositivo"), QStringLiteral("Inizio"),
               QStringLiteral("Durata"), QStringLiteral("Max °C"), QStringLiteral("Allarmi"),
               QStringLiteral("Esito")},
              split);
    auto* lower = new QSplitter(Qt::Horizontal, split);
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
    m_list = m_reader->list(m_filter->text(), m_from->date(), m_to->date());
    m_preparations->setRowCount(int(m_list.size()));
    for (int row = 0; row < m_list.size(); ++row) {
        const PreparationSummary& p = m_list.at(row);
        const qint64 end = p.endMs.value_or(p.lastSampleMs);
        const QStringList cells{p.displayName(),
                                p.deviceName,
                                Local(p.startMs),
                                PdfReport::Duration(end - p.startMs),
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
    const bool any = m_selected.has_value();
    m_csv->setEnabled(any);
    m_pdf->setEnabled(any);
    m_replay->setEnabled(any);
    m_events->setRowCount(0);
    if (!any) {
        m_chart->setChart(RunChart());
        return;
    }
    const std::vector<EventRow> events = m_reader->events(m_selected->id);
    m_chart->setChart(RunChart(m_reader->samples(m_selected->id, false), events));
    m_events->setRowCount(int(events.size()));
    for (int row = 0; row < int(events.size()); ++row) {
        const EventRow& e = events[std::size_t(row)];
        m_events->setItem(row, 0, new QTableWidgetItem(Local(e.timeMs)));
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
    const bool done =
        CsvExport::WriteSamples(path, *m_selected, m_reader->samples(m_selected->id), &error) &&
        CsvExport::WriteEvents(eventsPath, *m_selected, m_reader->events(m_selected->id), &error);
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
    const bool done = PdfReport::Write(path, *m_selected, m_reader->samples(m_selected->id, false),
                                       m_reader->events(m_selected->id), &error);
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

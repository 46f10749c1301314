/*
 * Browses the preparations kept in the record and shows the one picked. The constructor builds the
 * widgets and ends with refresh, which lists the preparations matching the filters and selects the
 * first. select and showSelected read that run whole into m_run; redraw draws it with any
 * reference in m_reference, and showEvents lists its events. A timer calls readAgain every few
 * seconds, which appends only new samples and replaces the events. Notes, corrections and
 * signatures go through write, which runs the job on the global thread pool and hands the result
 * back to the GUI thread; m_notesWriting keeps readAgain from running while a write is pending.
 */
#include "history/HistoryWindow.h"

#include "history/ChartWidget.h"
#include "history/HistoryCli.h"
#include "history/PamCheck.h"
#include "history/ReferenceDialog.h"
#include "history/SignDialog.h"
#include "record/CsvExport.h"
#include "record/EventText.h"
#include "record/PdfReport.h"
#include "record/RecordChain.h"
#include "record/RecordFormat.h"
#include "record/RecordNotes.h"
#include "record/RecordReader.h"
#include "record/RecordSignatures.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// Default interval of m_refresh, set in the constructor; setRefreshInterval can change it
// afterwards.
constexpr int kRefreshMs = 3000;

// A read-only table that starts with no rows and lets one whole row be selected at a time; callers
// fill the rows themselves.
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
    // Name and address are joined by a space and then trimmed, so one missing part leaves no stray
    // space, and both missing give an empty string, shown as RecordFormat::Unknown.
    const QString device = (p.deviceName + QLatin1Char(' ') + p.deviceAddress).trimmed();
    return QStringLiteral("Dispositivo %1 · Firmware %2 · Fase 1 %3 · Fase 2 %4 · Orari: ora "
                          "locale %5")
        .arg(device.isEmpty() ? RecordFormat::Unknown : device, RecordFormat::Text(p.firmware),
             RecordFormat::Phase(p.setPoint1, p.duration1),
             RecordFormat::Phase(p.setPoint2, p.duration2), RecordFormat::Offset(p.utcOffset));
}

// Each character that a file name cannot hold, including control whitespace, becomes an
// underscore: "Pane 1/2: prova" gives "Pane 1_2_ prova". Only the suggested name under the home
// folder is built from it.
QString SafeFileName(QString name) {
    static const QString bad = QStringLiteral("\\/:*?\"<>|\r\n\t");
    for (QChar& c : name)
        if (bad.contains(c))
            c = QLatin1Char('_');
    return name;
}

// Qt's own dialog, so it takes the window's dark style and Qt's Italian texts.
QString SaveFileName(QWidget* parent, const QString& title, const QString& suggested,
                     const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, suggested, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

// The reference's label in the chart: its name followed by the first ten characters of its start
// as RecordFormat::DateTime writes it, in the reference's own offset.
QString ReferenceName(const PreparationSummary& r) {
    return r.displayName() + QStringLiteral(" (") +
           RecordFormat::DateTime(r.startMs, r.utcOffset).left(10) + QLatin1Char(')');
}

} // namespace

HistoryWindow::HistoryWindow(const QString& databasePath, QWidget* parent)
    : QMainWindow(parent)
    , m_path(databasePath)
    , m_reader(std::make_unique<RecordReader>(databasePath)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("Calidra — Storico"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* filters = new QHBoxLayout();
    m_filter = new QLineEdit(central);
    m_filter->setObjectName(QStringLiteral("txtFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Cerca per nome"));
    // The list opens on the year up to today; both ends can be moved afterwards.
    m_from = new QDateEdit(QDate::currentDate().addYears(-1), central);
    m_from->setObjectName(QStringLiteral("dtFrom"));
    m_from->setCalendarPopup(true);
    m_to = new QDateEdit(QDate::currentDate(), central);
    m_to->setObjectName(QStringLiteral("dtTo"));
    m_to->setCalendarPopup(true);
    // Days written as the rest of the window writes them, and the calendar in Italian.
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    filters->addWidget(new QLabel(QStringLiteral("Nome"), central));
    filters->addWidget(m_filter, 1);
    filters->addWidget(new QLabel(QStringLiteral("Dal"), central));
    filters->addWidget(m_from);
    filters->addWidget(new QLabel(QStringLiteral("al"), central));
    filters->addWidget(m_to);
    // Each button is added to the filter row, so they appear in the order they are created below.
    auto button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text, central);
        b->setObjectName(QLatin1String(name));
        filters->addWidget(b);
        return b;
    };
    m_csv = button(QStringLiteral("Esporta CSV"), "btnExportCsv");
    m_pdf = button(QStringLiteral("Esporta PDF"), "btnExportPdf");
    m_replay = button(QStringLiteral("Riproduci"), "btnReplay");
    m_note = button(QStringLiteral("Aggiungi nota"), "btnAddNote");
    m_note->setToolTip(QStringLiteral("Una nota su questa preparazione, all'ora attuale (doppio "
                                      "clic sul grafico per un altro momento)"));
    m_sign = button(QStringLiteral("Firma…"), "btnSign");
    m_sign->setToolTip(QStringLiteral("Firma elettronica della preparazione, con la propria "
                                      "password di sistema"));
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
    m_preparations->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* selected = new QWidget(split);
    auto* selectedLayout = new QVBoxLayout(selected);
    selectedLayout->setContentsMargins(0, 0, 0, 0);
    selectedLayout->addWidget(m_details);
    auto* comparison = new QHBoxLayout();
    m_referenceLabel = new QLabel(selected);
    m_referenceLabel->setObjectName(QStringLiteral("lblReference"));
    m_alignPhase1 = new QCheckBox(QStringLiteral("Allinea all'inizio della fase 1"), selected);
    m_alignPhase1->setObjectName(QStringLiteral("chkAlignPhase1"));
    // Stays disabled until compareWith has read a reference, and goes back to disabled when the
    // reference is removed.
    m_alignPhase1->setEnabled(false);
    comparison->addWidget(m_referenceLabel, 1);
    comparison->addWidget(m_alignPhase1);
    selectedLayout->addLayout(comparison);
    auto* lower = new QSplitter(Qt::Horizontal, selected);
    selectedLayout->addWidget(lower, 1);
    m_chart = new ChartWidget(lower);
    m_events = Table("tblEvents",
                     {QStringLiteral("Ora"), QStringLiteral("Evento"), QStringLiteral("Dettaglio"),
                      QStringLiteral("Utente")},
                     lower);
    // The chart takes three quarters of the lower area's width and the events one quarter; the
    // list gets a quarter of the height.
    lower->setStretchFactor(0, 3);
    lower->setStretchFactor(1, 1);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);
    m_status = new QLabel(central);
    m_status->setObjectName(QStringLiteral("lblHistoryStatus"));
    layout->addWidget(m_status);
    setCentralWidget(central);

    // Every change to a filter reads the list again, and refresh then selects the first row, so
    // the previous selection is lost.
    connect(m_filter, &QLineEdit::textChanged, this, &HistoryWindow::refresh);
    connect(m_from, &QDateEdit::dateChanged, this, &HistoryWindow::refresh);
    connect(m_to, &QDateEdit::dateChanged, this, &HistoryWindow::refresh);
    // Only the new current row is used; when the table has no current cell it is -1, which clears
    // the selection.
    connect(m_preparations, &QTableWidget::currentCellChanged, this,
            [this](int row) { select(row); });
    connect(m_preparations, &QWidget::customContextMenuRequested, this, &HistoryWindow::listMenu);
    connect(m_alignPhase1, &QCheckBox::toggled, this, &HistoryWindow::setAlignPhase1);
    connect(m_csv, &QPushButton::clicked, this, &HistoryWindow::exportCsv);
    connect(m_pdf, &QPushButton::clicked, this, &HistoryWindow::exportPdf);
    connect(m_replay, &QPushButton::clicked, this, &HistoryWindow::replay);
    // The button writes at the present moment; a double click on the chart gives its own time
    // through noteRequested.
    connect(m_note, &QPushButton::clicked, this,
            [this] { askNote(QDateTime::currentMSecsSinceEpoch()); });
    connect(m_chart, &ChartWidget::noteRequested, this, &HistoryWindow::askNote);
    connect(m_sign, &QPushButton::clicked, this, &HistoryWindow::askSignature);
    m_events->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_events, &QWidget::customContextMenuRequested, this, &HistoryWindow::eventsMenu);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &HistoryWindow::readAgain);
    m_refresh.start();
    // The window still opens; refresh below tries the list anyway and reports its own error.
    if (!m_reader->isOpen())
        m_status->setText(QStringLiteral("Registro non leggibile: ") + m_reader->error());
    refresh();
}

HistoryWindow::~HistoryWindow() {
    // A note still being written finishes before the window's members go.
    QThreadPool::globalInstance()->waitForDone();
}

// The list is assigned even when an error is reported, so the table shows whatever the reader
// returned.
void HistoryWindow::refresh() {
    QString error;
    m_list = m_reader->list(m_filter->text(), m_from->date(), m_to->date(), &error);
    if (!error.isEmpty())
        m_status->setText(QStringLiteral("Registro non leggibile: ") + error);
    // Updates are held off while every row is rebuilt, so the table repaints once rather than once
    // per cell.
    m_preparations->setUpdatesEnabled(false);
    m_preparations->setRowCount(int(m_list.size()));
    for (int row = 0; row < m_list.size(); ++row) {
        const PreparationSummary& p = m_list.at(row);
        // A preparation not yet ended is measured up to its last sample, so its duration grows as
        // samples arrive.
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
    // Measured on the rows in view: a year of preparations costs no more than a screenful.
    m_preparations->horizontalHeader()->setResizeContentsPrecision(50);
    m_preparations->resizeColumnsToContents();
    m_preparations->setUpdatesEnabled(true);
    // Each refresh selects the first row, or nothing when the list is empty, and that reads its
    // run again.
    select(m_list.isEmpty() ? -1 : 0);
}

// Any row outside the list, -1 included, clears the selection. selectRow moves the current cell,
// which comes back here through currentCellChanged with the same row; since currentRow then
// matches, it stops there.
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

// Clears what was shown and then reads the selected preparation's run. The five action buttons are
// enabled only when that read succeeds.
void HistoryWindow::showSelected() {
    m_events->setRowCount(0);
    m_chart->setMessage(QString());
    m_details->clear();
    QString error;
    // Emptied before reading, so a failed read leaves no run rather than the previous one.
    m_run.reset();
    if (m_selected)
        m_run = m_reader->run(m_selected->id, false, &error);
    m_csv->setEnabled(m_run.has_value());
    m_pdf->setEnabled(m_run.has_value());
    m_replay->setEnabled(m_run.has_value());
    m_note->setEnabled(m_run.has_value());
    m_sign->setEnabled(m_run.has_value());
    if (!m_run) {
        // Half a run drawn as if whole would be worse than none: say why there is nothing.
        m_chart->setChart(RunChart());
        // With nothing selected the chart stays blank without a message; only a failed read is
        // reported.
        if (m_selected) {
            m_chart->setMessage(QStringLiteral("Preparazione non leggibile: ") + error);
            m_status->setText(QStringLiteral("Preparazione non leggibile: ") + error);
        }
        return;
    }
    m_details->setText(Details(m_run->preparation));
    redraw(false);
    showEvents();
}

// Builds a new RunChart from the shown run each time. keepView passes it to updateChart rather
// than setChart: readAgain and the reference and alignment changes pass true, while a newly shown
// run passes false.
void HistoryWindow::redraw(bool keepView) {
    if (!m_run)
        return;
    RunChart chart(m_run->samples, m_run->events, m_run->preparation.utcOffset);
    // A reference that is the shown preparation itself is not drawn, and the label below then says
    // there is none.
    if (m_reference && m_reference->preparation.id != m_run->preparation.id)
        chart.setReference(m_reference->samples, m_alignPhase1->isChecked(),
                           ReferenceName(m_reference->preparation));
    if (chart.hasReference()) {
        const PreparationSummary& r = m_reference->preparation;
        QString text = QStringLiteral("Riferimento: %1 — %2 %3")
                           .arg(r.displayName(), RecordFormat::DateTime(r.startMs, r.utcOffset),
                                RecordFormat::Offset(r.utcOffset));
        // Alignment at phase 1 was asked for, but the chart could not find phase 1 in one of the
        // runs, so the label says it fell back to the start.
        if (m_alignPhase1->isChecked() && !chart.referenceAlignedAtPhase1())
            text += QStringLiteral(" (fase 1 non trovata: allineato all'inizio)");
        m_referenceLabel->setText(text);
    } else {
        m_referenceLabel->setText(QStringLiteral("Nessun riferimento (\"Confronta con…\" dal "
                                                 "menu dell'elenco)"));
    }
    if (keepView)
        m_chart->updateChart(std::move(chart));
    else
        m_chart->setChart(std::move(chart));
}

// Expects m_run to be set: it is called only after a run was read. There is one row per event, in
// the order the run holds them.
void HistoryWindow::showEvents() {
    const PreparationSummary& p = m_run->preparation;
    m_events->setRowCount(int(m_run->events.size()));
    for (int row = 0; row < int(m_run->events.size()); ++row) {
        const EventRow& e = m_run->events[std::size_t(row)];
        // A note says when and by which account it was written, and what it corrects.
        const QString audit = EventText::Audit(e, p.utcOffset, m_run->events);
        // A signature's row carries only its signature text. Any other event shows its detail,
        // followed by the audit text after a dash when there is one.
        const QString detail = e.kind == EventKind::Signature ? EventText::Signature(e, p.utcOffset)
                               : audit.isEmpty()
                                   ? EventText::Detail(e)
                                   : EventText::Detail(e) + QStringLiteral(" — ") + audit;
        const QStringList cells{RecordFormat::DateTime(e.timeMs, p.utcOffset), EventText::What(e),
                                detail, e.author};
        for (int c = 0; c < cells.size(); ++c)
            m_events->setItem(row, c, new QTableWidgetItem(cells.at(c)));
    }
    m_events->resizeColumnsToContents();
}

// A preparation still running, or just written a note on, read again: only what came since.
void HistoryWindow::readAgain() {
    // The timer's reads are skipped while a write is pending; the write's completion calls
    // readAgain itself.
    if (!m_run || m_notesWriting > 0)
        return;
    const PreparationSummary& shown = m_run->preparation;
    // Only the summary is read here, which is cheaper than the run, to decide whether anything
    // more is needed.
    const auto now = m_reader->preparation(shown.id);
    if (!now)
        return;
    // Events are read again only while the run is still going, or when its outcome or its chain
    // links changed. For example, a finished run with 40 links gets a note and now reports 41, so
    // its events are reread.
    const bool running = shown.outcome.isEmpty() || now->outcome != shown.outcome;
    if (!running && now->chainLinks == shown.chainLinks)
        return;
    QString error;
    std::vector<EventRow> events = m_reader->events(shown.id, &error);
    std::vector<SampleRow> fresh;
    // Samples are fetched only when the count differs, starting from the last time already held;
    // an empty run starts from the smallest time, so every sample is fetched.
    if (error.isEmpty() && now->sampleCount != qint64(m_run->samples.size())) {
        const qint64 lastMs = m_run->samples.empty() ? std::numeric_limits<qint64>::min()
                                                     : m_run->samples.back().timeMs;
        fresh = m_reader->samples(shown.id, false, &error, lastMs);
        // The samples at the last time already held come again first.
        std::size_t held = 0;
        for (auto it = m_run->samples.rbegin(); it != m_run->samples.rend() && it->timeMs == lastMs;
             ++it)
            ++held;
        fresh.erase(fresh.begin(), fresh.begin() + std::ptrdiff_t(std::min(held, fresh.size())));
    }
    if (!error.isEmpty())
        return; // said when the preparation is chosen again; a moment's failure changes nothing
    m_run->samples.insert(m_run->samples.end(), fresh.begin(), fresh.end());
    // With 100 samples held and 103 reported, three appended make them agree. Any other total
    // means the earlier samples are not the ones held.
    if (qint64(m_run->samples.size()) != now->sampleCount) {
        showSelected(); // not what it grew from: read whole
        return;
    }
    // The summary and events are replaced whole; redraw(true) keeps the chart's present view while
    // the new samples are added.
    m_run->preparation = *now;
    m_run->events = std::move(events);
    m_details->setText(Details(*now));
    redraw(true);
    showEvents();
}

// An empty id removes the reference and disables the alignment box, leaving its tick as it was. A
// reference that cannot be read leaves the previous one in place and returns false.
bool HistoryWindow::compareWith(std::optional<qint64> referenceId) {
    if (!referenceId) {
        m_reference.reset();
        m_alignPhase1->setEnabled(false);
        redraw(true);
        return true;
    }
    QString error;
    auto run = m_reader->run(*referenceId, false, &error);
    if (!run) {
        m_status->setText(QStringLiteral("Riferimento non leggibile: ") + error);
        return false;
    }
    m_reference = std::move(run);
    m_alignPhase1->setEnabled(true);
    redraw(true);
    return true;
}

// A call that changes the box only ticks it; toggled then brings it back here with the box
// matching, and the redraw happens on that pass, once.
void HistoryWindow::setAlignPhase1(bool phase1) {
    if (m_alignPhase1->isChecked() != phase1) {
        m_alignPhase1->setChecked(phase1); // comes back here through toggled
        return;
    }
    redraw(true);
}

// A click below the last row gives -1, and no menu is shown.
void HistoryWindow::listMenu(const QPoint& at) {
    const int row = m_preparations->rowAt(at.y());
    if (row < 0)
        return;
    QMenu menu(this);
    QAction* compare = menu.addAction(QStringLiteral("Confronta con…"));
    QAction* none = menu.addAction(QStringLiteral("Togli il confronto"));
    none->setEnabled(m_reference.has_value());
    const QAction* chosen = menu.exec(m_preparations->viewport()->mapToGlobal(at));
    if (chosen == compare)
        chooseReference(row);
    else if (chosen == none)
        compareWith(std::nullopt);
}

// The clicked row is selected first, so the comparison is made against that row's run. Candidates
// are all preparations, with no name or date filter, except the selected one.
void HistoryWindow::chooseReference(int row) {
    select(row);
    if (!m_selected)
        return;
    QString error;
    QList<PreparationSummary> others = m_reader->list({}, {}, {}, &error);
    others.removeIf([this](const PreparationSummary& p) { return p.id == m_selected->id; });
    ReferenceDialog dialog(m_selected->displayName(), others, this);
    if (dialog.exec() == QDialog::Accepted && dialog.chosen())
        compareWith(dialog.chosen());
}

// The prompt shows the time in the preparation's own local time. A cancelled prompt, or a text
// that RecordNotes::Clean leaves empty, writes nothing; the text as typed is what is passed on.
void HistoryWindow::askNote(qint64 timeMs) {
    if (!m_run)
        return;
    const PreparationSummary& p = m_run->preparation;
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Aggiungi nota"),
                              QStringLiteral("Nota su \"%1\" alle %2 (ora locale %3):")
                                  .arg(p.displayName(), RecordFormat::DateTime(timeMs, p.utcOffset),
                                       RecordFormat::Offset(p.utcOffset)),
                              QLineEdit::Normal, QString(), &ok);
    if (ok && !RecordNotes::Clean(text).isEmpty())
        addNote(timeMs, text);
}

// The path, id and text are copied into the job, so the job running on the pool reads no member of
// the window; the author is looked up on that thread as well.
void HistoryWindow::addNote(qint64 timeMs, const QString& text) {
    if (!m_run)
        return;
    const qint64 id = m_run->preparation.id;
    const QString path = m_path;
    write(
        [path, id, timeMs, text](QString* error) {
            return RecordNotes::Add(path, id, timeMs, text, HistoryCli::Author(), error);
        },
        QStringLiteral("Nota aggiunta"), QStringLiteral("Nota non scritta: "), false);
}

// Like addNote: the job holds copies, and the corrected note itself is left as it is.
void HistoryWindow::correctNote(qint64 noteId, const QString& text, const QString& reason) {
    if (!m_run)
        return;
    const qint64 id = m_run->preparation.id;
    const QString path = m_path;
    write(
        [path, id, noteId, text, reason](QString* error) {
            return RecordNotes::Correct(path, id, noteId, text, reason, HistoryCli::Author(),
                                        error);
        },
        QStringLiteral("Correzione aggiunta"), QStringLiteral("Correzione non scritta: "), false);
}

// The password is checked by PAM on the worker thread; a refusal puts its reason into the error
// and no signature is written. The button is enabled again in write's completion.
void HistoryWindow::sign(const QString& meaning, const QString& account,
                         const QByteArray& password) {
    if (!m_run)
        return;
    const qint64 id = m_run->preparation.id;
    const QString path = m_path;
    m_sign->setEnabled(false); // one attempt at a time; a refused one is slowed down by PAM
    write(
        [path, id, meaning, account, password](QString* error) {
            const PamCheck::Result checked = PamCheck::Authenticate(account, password);
            if (!checked.accepted) {
                *error = checked.reason;
                return false;
            }
            return RecordSignatures::Sign(path, id, meaning, account, PamCheck::FullName(account),
                                          error);
        },
        QStringLiteral("Firma aggiunta"), QStringLiteral("Firma non scritta: "), true);
}

// Increments m_notesWriting before the job starts; the completion decrements it on the GUI thread,
// because invokeMethod with QueuedConnection on qApp runs there. QPointer drops the result if the
// window was destroyed in the meantime, and the destructor waits for the job itself.
void HistoryWindow::write(std::function<bool(QString* error)> job, const QString& done,
                          const QString& failed, bool signature) {
    m_status->setText(signature ? QStringLiteral("Verifica della firma…")
                                : QStringLiteral("Scrittura della nota…"));
    ++m_notesWriting;
    // The record may be busy with a console writing beside, PAM slow to refuse: the wait is not
    // the window's.
    QPointer<HistoryWindow> window(this);
    QThreadPool::globalInstance()->start([window, job = std::move(job), done, failed, signature] {
        QString error;
        const bool written = job(&error);
        QMetaObject::invokeMethod(
            qApp,
            [window, written, error, done, failed, signature] {
                if (!window)
                    return;
                --window->m_notesWriting;
                const QString message = written ? done : failed + error;
                window->m_status->setText(message);
                // Runs after every write, including notes; the button comes back only if a run is
                // still shown.
                window->m_sign->setEnabled(window->m_run.has_value());
                // Run after the count is lowered, so readAgain is not skipped. It rereads events
                // only if the outcome or chain links changed.
                if (written)
                    window->readAgain();
                if (signature)
                    Q_EMIT window->signatureWritten(written, message);
                else
                    Q_EMIT window->noteWritten(written, message);
            },
            Qt::QueuedConnection);
    });
}

// The signer is shown a fingerprint of the chain's last hash. A failed verification, or an empty
// hash, shows "non verificabile", but the dialog still opens.
void HistoryWindow::askSignature() {
    if (!m_run)
        return;
    QString error;
    const auto check = m_reader->verify(m_run->preparation.id, &error);
    const QString fingerprint = check && !check->lastHash.isEmpty()
                                    ? RecordChain::Fingerprint(check->lastHash)
                                    : QStringLiteral("non verificabile");
    SignDialog dialog(m_run->preparation.displayName(), fingerprint, this);
    if (dialog.exec() == QDialog::Accepted)
        sign(dialog.meaning(), dialog.account(), dialog.password());
}

// Only notes with a positive audit id can be corrected; the dialog starts from the note's own
// text. Cancelling either prompt, or leaving a text that Clean empties, writes nothing.
void HistoryWindow::eventsMenu(const QPoint& at) {
    const int row = m_events->rowAt(at.y());
    if (!m_run || row < 0 || row >= int(m_run->events.size()))
        return;
    const EventRow& e = m_run->events[std::size_t(row)];
    if (e.kind != EventKind::Note || e.audit.id <= 0)
        return;
    QMenu menu(this);
    const QAction* correct = menu.addAction(QStringLiteral("Correggi nota…"));
    if (menu.exec(m_events->viewport()->mapToGlobal(at)) != correct)
        return;
    const qint64 noteId = e.audit.id;
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Correggi nota"),
        QStringLiteral("Testo corretto della nota %1 (la nota resta com'è):").arg(noteId),
        QLineEdit::Normal, e.detail, &ok);
    if (!ok || RecordNotes::Clean(text).isEmpty())
        return;
    const QString reason = QInputDialog::getText(this, QStringLiteral("Correggi nota"),
                                                 QStringLiteral("Motivo della correzione:"),
                                                 QLineEdit::Normal, QString(), &ok);
    if (ok && !RecordNotes::Clean(reason).isEmpty())
        correctNote(noteId, text, reason);
}

// The run is read again with the flag set to true, unlike the shown run. The events file is named
// from the chosen path: "/home/u/Pane.csv" gives "/home/u/Pane-eventi.csv", and "Pane" gives
// "Pane-eventi". Because of &&, a failed samples file stops the events file from being written.
void HistoryWindow::exportCsv() {
    if (!m_selected)
        return;
    const QString base = QDir::home().filePath(SafeFileName(m_selected->displayName()));
    const QString path = SaveFileName(this, QStringLiteral("Esporta CSV"),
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

// A reference is included only when it is a different preparation, while the tick for alignment is
// passed as it stands. No PDF is written unless the chain can be verified, and the verify error is
// reported then.
void HistoryWindow::exportPdf() {
    if (!m_selected)
        return;
    const QString base = QDir::home().filePath(SafeFileName(m_selected->displayName()));
    const QString path = SaveFileName(this, QStringLiteral("Esporta PDF"),
                                      base + QStringLiteral(".pdf"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    QString error;
    const auto run = m_reader->run(m_selected->id, false, &error);
    bool done = false;
    if (run) {
        PdfReport::Contents contents{*run, std::nullopt, m_alignPhase1->isChecked(), std::nullopt};
        if (m_reference && m_reference->preparation.id != run->preparation.id)
            contents.reference = m_reference;
        contents.chain = m_reader->verify(run->preparation.id, &error);
        done = contents.chain && PdfReport::Write(path, contents, &error);
    }
    m_status->setText(done ? QStringLiteral("Esportato ") + path
                           : QStringLiteral("Esportazione non riuscita: ") + error);
}

// The detached process outlives this window; a failure to start it reports the path that was
// tried.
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

#pragma once

#include "record/RunChart.h"

#include <QWidget>
#include <optional>

// The full-run chart on screen: the wheel zooms around the pointer, a drag pans, Home (or the
// context menu) shows the whole run again, a marker's tooltip says what happened, and a readout
// follows the pointer with the time, temperature, set point and reference under it. A double
// click asks for a note at that moment (noteRequested). UI thread only.
class ChartWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChartWidget)

public:
    explicit ChartWidget(QWidget* parent = nullptr);

    void setChart(RunChart chart);
    // The chart of the same run grown or changed: the view kept, or still following the end.
    void updateChart(RunChart chart);
    // Instead of a chart: why the run cannot be drawn (a damaged record); empty for none.
    void setMessage(const QString& message);
    QString message() const { return m_message; }
    const RunChart& chart() const { return m_chart; }
    double viewFrom() const { return m_from; }
    double viewTo() const { return m_to; }
    void setView(double from, double to);
    void showAll();

    // The readout's moment (seconds from the first sample); none hides it.
    void setCursorTime(std::optional<double> t);
    std::optional<double> cursorTime() const { return m_cursor; }
    QString readoutText() const;
    double timeAt(double x) const;

Q_SIGNALS:
    void noteRequested(qint64 timeMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    qint64 timeMsAt(double x) const;

    RunChart m_chart;
    QString m_message;
    double m_from = 0;
    double m_to = 1;
    double m_dragX = -1;
    std::optional<double> m_cursor;
};

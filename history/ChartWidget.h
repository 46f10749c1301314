#pragma once

#include "record/RunChart.h"

#include <QWidget>

// The full-run chart on screen: the wheel zooms around the pointer, a drag pans, a double click
// shows the whole run again, a marker's tooltip says what happened. UI thread only.
class ChartWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChartWidget)

public:
    explicit ChartWidget(QWidget* parent = nullptr);

    void setChart(RunChart chart);
    // Instead of a chart: why the run cannot be drawn (a damaged record); empty for none.
    void setMessage(const QString& message);
    QString message() const { return m_message; }
    const RunChart& chart() const { return m_chart; }
    double viewFrom() const { return m_from; }
    double viewTo() const { return m_to; }
    void setView(double from, double to);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    double timeAt(double x) const;

    RunChart m_chart;
    QString m_message;
    double m_from = 0;
    double m_to = 1;
    double m_dragX = -1;
};

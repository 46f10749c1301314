// How fast device status messages go from datagram bytes into the device state.
#include "core/Conversions.h"
#include "core/DeviceController.h"
#include "core/ICommandSender.h"
#include "core/NullDeviceView.h"
#include "core/OperatorLog.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

class NoSender final : public ICommandSender {
public:
    void SetMSGUscita(const QString&) override {}
};

// A running procedure's status messages: the temperature and the time left change every time,
// so the decoder never skips one as a repeat.
std::vector<QByteArray> StatusDatagrams() {
    std::vector<QByteArray> datagrams;
    for (int i = 0; i < 256; ++i) {
        const double temperature = 20.0 + i * 0.3;
        datagrams.push_back(QStringLiteral("#R 1 %1 060.0 %2 H1 0000")
                                .arg(temperature, 5, 'f', 1, QLatin1Char('0'))
                                .arg(600 - i, 5, 10, QLatin1Char('0'))
                                .toLatin1());
    }
    return datagrams;
}

void DatagramToText(benchmark::State& state) {
    const auto datagrams = StatusDatagrams();
    std::size_t i = 0;
    for (auto _ : state) {
        QString text = DecodeAscii(datagrams[i++ % datagrams.size()]);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DatagramToText);

void DecodeStatusMessage(benchmark::State& state) {
    NullDeviceView view;
    NoSender sender;
    OperatorLog log([] { return QDateTime(); }, nullptr);
    DeviceController controller(view, log, sender, [] { return QString(); }, {});
    const auto datagrams = StatusDatagrams();
    std::size_t i = 0;
    for (auto _ : state)
        controller.SettxtUDP(DecodeAscii(datagrams[i++ % datagrams.size()]));
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(controller.Temperature());
}
BENCHMARK(DecodeStatusMessage);

} // namespace

BENCHMARK_MAIN();

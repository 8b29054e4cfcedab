// The whole of 一覧 on sheets of the same number of cells, tall and wide: the listing read from
// the file, the window opened with it and painted once (Qt's offscreen platform).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "store/record_store.h"
#include "ui/list_window.h"
#include "workbook_maker.h"

namespace {

void BM_ListWindow(benchmark::State& state)
{
    const std::string dir = (std::filesystem::temp_directory_path() / "meibo-list-bench").string();
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream(store::EXCEL_FILE, std::ios::binary | std::ios::trunc)
        << bench::make_wide_workbook(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QWidget owner;
    for (auto _ : state) {
        QWidget* top = ui::open_list_window(owner, QString::fromStdString(store::RecordStore().list_all()));
        QApplication::processEvents();
        top->repaint();
        state.PauseTiming();
        delete top;
        state.ResumeTiming();
    }
    state.counters["cells"] = static_cast<double>(state.range(0) * state.range(1));
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_ListWindow)->Args({400, 1024})->Args({25, 16384})->Args({10000, 7})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Prints the time of sc_save (a full sealed write, flushed to disk) and of the load with its seal check,
// also of files holding megabytes of junk, with the memory they take.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "engine/ini.h"

namespace {

void use_temporary_folder() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "kelvaro_save_bench").string();
        std::filesystem::remove_all(d);
        return d;
    }();
    set_data_directory(dir);
    player() = player_defaults();
    player().profile_name = "آرش کاویانی";
    player().profile_city = "تهران";
}

void save(benchmark::State& state) {
    use_temporary_folder();
    for (auto _ : state) {
        player().money += 1;
        sc_save();
    }
}
BENCHMARK(save)->Unit(benchmark::kMicrosecond);

// The autosave's check of whether anything changed since the last save, taken once a second.
void change_check(benchmark::State& state) {
    use_temporary_folder();
    for (auto _ : state) benchmark::DoNotOptimize(save_state_digest() != save_written_digest());
}
BENCHMARK(change_check)->Unit(benchmark::kMicrosecond);

void load(benchmark::State& state) {
    use_temporary_folder();
    sc_save();
    for (auto _ : state) benchmark::DoNotOptimize(sc_load());
}
BENCHMARK(load)->Unit(benchmark::kMicrosecond);

// The text work alone: the save's serialising and sealing without the disk.
void seal_text(benchmark::State& state) {
    use_temporary_folder();
    sc_save();
    std::string text;
    eng::file_read(save_data_path(), text);
    for (auto _ : state) {
        eng::ini_file f = eng::ini_file::from_text(text);
        f.section_delete("hash");
        std::string body = f.text();
        benchmark::DoNotOptimize(HmacSha1("k7q", body));
    }
}
BENCHMARK(seal_text)->Unit(benchmark::kMicrosecond);

// A sealed file of MiB megabytes, nearly all of it random junk among the keys, as older writers kept it.
void write_junk_file(std::size_t mib) {
    std::mt19937 rng(7);
    std::string junk(mib << 20, '\0');
    for (char& c : junk) c = static_cast<char>(rng() & 0xff);
    const std::string body = "[global]\nmoney=4321\n" + junk + "\nprofile_name=\"آرش\"\n";
    eng::file_write_atomic(save_data_path(),
                           body + "[hash]\nhash=\"" + HmacSha1(settings().save_key, body) + "\"\n");
}

// The peak memory of the process since the last reset_peak_rss, in MiB (Linux's VmHWM).
double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void reset_peak_rss() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The load of a junk file (it stays as it is), and the load and first save that drops the junk, with
// the peak memory of the process while they ran beside the file's size.
void load_junk(benchmark::State& state) {
    use_temporary_folder();
    const auto mib = static_cast<std::size_t>(state.range(0));
    write_junk_file(mib);
    reset_peak_rss();
    for (auto _ : state) benchmark::DoNotOptimize(sc_load());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (mib << 20)));
    state.counters["file_MiB"] = static_cast<double>(mib);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(load_junk)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(2);

void load_and_save_junk(benchmark::State& state) {
    use_temporary_folder();
    const auto mib = static_cast<std::size_t>(state.range(0));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write_junk_file(mib);
        reset_peak_rss();
        state.ResumeTiming();
        sc_load();
        sc_save();
        peak = std::max(peak, peak_rss_mib());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (mib << 20)));
    state.counters["file_MiB"] = static_cast<double>(mib);
    state.counters["peak_rss_MiB"] = peak;
}
BENCHMARK(load_and_save_junk)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

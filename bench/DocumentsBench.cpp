// Outside documents read by varnolt-render, the child process varnolt-mcp and the app read every
// document in: a 48-megapixel photo saved baseline and progressive (answered within 2 s on an
// idle machine and 200 MB of the child's memory, or refused), and a small PDF whose page draws a
// thousand million fills (answered at the deadline, 20 s, with the process's memory unchanged).
// Counters: the child's peak resident memory (child_peak_mb), whether the picture was refused.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/DocumentRenderer.h"
#include "support/HostileDocuments.h"
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips8>

namespace {

using namespace varnolt;

// A photo-like picture (gradients and noise) of this size, baseline or progressive, made in a
// child process: a child's peak memory as the kernel counts it starts from its parent's, which
// must stay small for the figure to be the reading's own.
std::filesystem::path photo(int width, int height, bool progressive)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path()
        / ("varnolt-bench-" + std::to_string(::getpid()) + "-" + std::to_string(width)
           + (progressive ? "-progressive.jpg" : "-baseline.jpg"));
    if (std::filesystem::exists(file))
        return file;
    const pid_t child = ::fork();
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return file;
    }
    VIPS_INIT("varnolt-bench");
    vips::VImage xy = vips::VImage::xyz(width, height);
    vips::VImage noise =
        vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 20.0));
    vips::VImage red = xy[0] * (255.0 / width) + noise;
    vips::VImage green = xy[1] * (255.0 / height) + noise;
    vips::VImage image = red.bandjoin(green).bandjoin((red + green) / 2).cast(VIPS_FORMAT_UCHAR);
    image.jpegsave(file.c_str(),
                   vips::VImage::option()->set("Q", 85)->set("interlace", progressive));
    ::_exit(0);
}

void readPicture(benchmark::State& state, bool progressive)
{
    const std::filesystem::path file = photo(8000, 6000, progressive);
    double peak = 0;
    bool refused = false;
    for (auto _ : state) {
        DocumentRenderer::Reply reply = DocumentRenderer::run({"picture", file.string(), "1400"});
        refused = reply.part("jpeg") == nullptr;
        peak = std::max(peak, static_cast<double>(reply.peakMemory) / 1e6);
    }
    state.counters["child_peak_mb"] = peak;
    state.counters["refused"] = refused ? 1 : 0;
    std::filesystem::remove(file);
}

void BM_Photo48MegapixelsBaseline(benchmark::State& state)
{
    readPicture(state, false);
}

BENCHMARK(BM_Photo48MegapixelsBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Photo48MegapixelsProgressive(benchmark::State& state)
{
    readPicture(state, true);
}

BENCHMARK(BM_Photo48MegapixelsProgressive)->Unit(benchmark::kMillisecond)->Iterations(3);

// The largest progressive photo taken (16 megapixels, the bound's own size).
void BM_Photo16MegapixelsProgressive(benchmark::State& state)
{
    const std::filesystem::path file = photo(4896, 3264, true);
    double peak = 0;
    for (auto _ : state) {
        DocumentRenderer::Reply reply = DocumentRenderer::run({"picture", file.string(), "1400"});
        peak = std::max(peak, static_cast<double>(reply.peakMemory) / 1e6);
        state.counters["refused"] = reply.part("jpeg") == nullptr ? 1 : 0;
    }
    state.counters["child_peak_mb"] = peak;
    std::filesystem::remove(file);
}

BENCHMARK(BM_Photo16MegapixelsProgressive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NestedFormsPdfAnsweredAtTheDeadline(benchmark::State& state)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path()
                                       / ("varnolt-bench-" + std::to_string(::getpid()) + ".pdf");
    {
        const std::string pdf = varnolt::testing::nestedFormsPdf();
        FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(pdf.data(), 1, pdf.size(), out);
        std::fclose(out);
    }
    bool late = false;
    for (auto _ : state)
        late = DocumentRenderer::run({"pdf", file.string(), "20000", "262144", "1400"}).end
               == DocumentRenderer::Reply::End::late;
    state.counters["late"] = late ? 1 : 0;
    std::filesystem::remove(file);
}

BENCHMARK(BM_NestedFormsPdfAnsweredAtTheDeadline)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

// The main of every benchmark: a Qt application object first (the offscreen platform unless the environment names
// one), since the measured code uses sockets, timers, processes and widgets.
//
// Unless the command line says otherwise, each benchmark runs five times, its runs interleaved in random order with
// those of the program's other benchmarks, and only the mean, median, standard deviation and coefficient of
// variation (cv) of the five are shown: a run the machine's other work held up moves the median little, and the cv
// says how much the runs differed. A benchmark that takes long runs once (it sets Repetitions(1)) and gives medians
// of its own iterations.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven = repetitionsGiven || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven)
        args.insert(args.begin() + 1, {repetitions, aggregates, interleaving});
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

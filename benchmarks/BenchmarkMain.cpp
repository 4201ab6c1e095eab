#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in benchmarks build processors and editors, which want the framework's message
// manager on the main thread, as a host gives them.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

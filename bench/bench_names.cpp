// The name order of the listings: the shell sort of 10 000 clip names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "project/name_order.h"

namespace kestrova::bench {
namespace {

// Names as a folder of clips holds them: a few stems in mixed case, some
// with accents, most with a trailing number, in a scrambled order.
std::vector<std::string> clipNames(std::size_t n) {
  const char* stems[] = {"piste", "Piste",   "intro", "commentaire_", "Été",     "musique",
                         "fin",   "jingle-", "bande", "Zèbre",        "annonce", "MUSIQUE"};
  std::vector<std::string> names;
  names.reserve(n);
  uint32_t state = 2024;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    std::string name = stems[(state >> 8) % (sizeof stems / sizeof *stems)];
    if ((state >> 20) % 8 != 0) name += std::to_string((state >> 4) % 5000);
    names.push_back(std::move(name));
  }
  return names;
}

void BM_ShellSortNames(benchmark::State& state) {
  const std::vector<std::string> names = clipNames(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> copy = names;
    state.ResumeTiming();
    shellSortNames(copy);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ShellSortNames)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrova::bench

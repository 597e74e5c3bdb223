// Password-based record encryption per call, against the PBKDF2 derivation
// alone. Everything beyond the derivation (salt and IV, AES, JSON, base64,
// secure blocks) should stay under 5% of it. Each iteration also times one
// bare derivation with the same parameters, interleaved so that changes in
// machine load fall on both; "overhead_pct" is the difference in percent.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vaultmere/vaultmere.h"

namespace {

const char* kPassword = "bench password";

double bareDerivation()
{
    unsigned char key[32];
    const unsigned char salt[16] = {1, 2, 3};
    const auto start = std::chrono::steady_clock::now();
    PKCS5_PBKDF2_HMAC(kPassword, static_cast<int>(std::strlen(kPassword)), salt, 16, 10000, EVP_get_digestbyname("sha256"),
                      32, key);
    benchmark::DoNotOptimize(key);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Call>
void measure(benchmark::State& state, Call call)
{
    double calls = 0, derivations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        calls += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        derivations += bareDerivation();
        state.ResumeTiming();
    }
    state.counters["overhead_pct"] = derivations > 0 ? 100.0 * (calls - derivations) / derivations : 0;
}

void Pbkdf2Only(benchmark::State& state)
{
    for (auto _ : state) bareDerivation();
}

void PBEncrypt(benchmark::State& state)
{
    const std::string plain(static_cast<size_t>(state.range(0)), 'p');
    measure(state, [&] {
        char* out = nullptr;
        TQPBEncrypt(plain.c_str(), &out, kPassword);
        std::free(out);
    });
}

void PBDecrypt(benchmark::State& state)
{
    const std::string plain(static_cast<size_t>(state.range(0)), 'p');
    char* record = nullptr;
    TQPBEncrypt(plain.c_str(), &record, kPassword);
    measure(state, [&] {
        char* out = nullptr;
        TQPBDecrypt(record, &out, kPassword);
        std::free(out);
    });
    std::free(record);
}

BENCHMARK(Pbkdf2Only)->Unit(benchmark::kMicrosecond);
BENCHMARK(PBEncrypt)->Arg(16)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(PBDecrypt)->Arg(16)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

// Reading and writing a 1 MB document of records, and a stream of ~200-byte
// records one by one, with Annalor's JSON library and with libjsoncpp.
//   build/default/bin/annalor_json_bench

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "fljson/json.h"

namespace {

std::string record(int i)
{
    const std::string n = std::to_string(i);
    return "{\"id\":" + std::to_string(100000 + i) + ",\"name\":\"device-" + n + "\",\"address\":\"10." + std::to_string(i % 250) + "." +
           std::to_string((i * 7) % 250) + ".1\",\"vendor\":\"Tessaro\",\"enabled\":" + (i % 3 ? "true" : "false") +
           ",\"ports\":[22,23,443],\"score\":" + std::to_string(i % 1000) + ".875,\"note\":\"line " + n +
           " with \\\"quotes\\\" and \\n breaks \\u00e9\",\"owner\":null,\"groups\":{\"site\":\"lab\",\"rack\":" + std::to_string(i % 40) + "}}";
}

const std::vector<std::string>& records()
{
    // Built on the first call and then shared. The benchmarks call this before their timed loops,
    // so the building is not measured.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 1000; ++i)
            out.push_back(record(i));
        return out;
    }();
    return all;
}

const std::string& megabyte()
{
    static const std::string document = [] {
        std::string out = "[";
        // The size is tested before a record is added, so the text ends slightly above 1,048,576
        // bytes: the last record is kept whole and the bracket follows.
        for (int i = 0; out.size() < (1u << 20); ++i) {
            // The comma goes before each record but the first, which leaves no trailing comma to
            // remove.
            if (i > 0)
                out += ',';
            out += record(i);
        }
        out += ']';
        return out;
    }();
    return document;
}

// Gives the bytes of one pass over the records, from which the read benchmarks work out their
// throughput.
std::size_t totalSize(const std::vector<std::string>& texts)
{
    std::size_t n = 0;
    for (const auto& t : texts)
        n += t.size();
    return n;
}

// --- Annalor

void parseAnnalor(const std::string& text, flJson::Reader& reader, flJson::Value& root)
{
    // The input is fixed and meant to parse, so a failure stops the run instead of yielding a
    // timing for work that was not done.
    if (!reader.parse(text.data(), text.data() + text.size(), root, false))
        std::abort();
}

void BM_Annalor_Read1MB(benchmark::State& state)
{
    const std::string& text = megabyte();
    flJson::Reader reader;
    for (auto _ : state) {
        // A fresh root for each iteration means that building and destroying the tree are both
        // part of the measured time. The reader is reused.
        flJson::Value root;
        parseAnnalor(text, reader, root);
        // Using the result keeps the compiler from dropping the parse as dead work.
        benchmark::DoNotOptimize(root.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Annalor_Write1MB(benchmark::State& state)
{
    flJson::Reader reader;
    flJson::Value root;
    // Parsed ahead of the loop, so only the writing is timed.
    parseAnnalor(megabyte(), reader, root);
    flJson::FastWriter writer;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = writer.write(root);
        // Counts what was written, because the output need not be as long as the text that was
        // parsed.
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// One iteration is a pass over all 1000 records, so the reported time is for the whole pass, not
// for one record.
void BM_Annalor_ReadRecords(benchmark::State& state)
{
    const auto& texts = records();
    flJson::Reader reader;
    for (auto _ : state) {
        for (const std::string& text : texts) {
            flJson::Value root;
            parseAnnalor(text, reader, root);
            benchmark::DoNotOptimize(root.size());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalSize(texts)));
}

void BM_Annalor_WriteRecords(benchmark::State& state)
{
    flJson::Reader reader;
    // All values are parsed in place before timing starts; the vector is sized up front and does
    // not grow.
    std::vector<flJson::Value> values(records().size());
    for (std::size_t i = 0; i < values.size(); ++i)
        parseAnnalor(records()[i], reader, values[i]);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const flJson::Value& value : values) {
            // Goes through the free function for each record, whereas the 1 MB benchmark keeps one
            // writer object.
            const std::string out = flJson::toCompactString(value);
            bytes += out.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// --- jsoncpp

std::unique_ptr<Json::CharReader> jsoncppReader()
{
    Json::CharReaderBuilder builder;
    // Keeping comments is jsoncpp's default and would add work to each parse; the records contain
    // none.
    builder["collectComments"] = false;
    // newCharReader hands over ownership of a raw pointer, which is wrapped at once.
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

void parseJsoncpp(const std::string& text, Json::CharReader& reader, Json::Value& root)
{
    // The parser reports its errors here; the text is dropped, as a failure aborts.
    std::string errors;
    if (!reader.parse(text.data(), text.data() + text.size(), &root, &errors))
        std::abort();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
using JsoncppFastWriter = Json::FastWriter;
#pragma GCC diagnostic pop

// Mirrors the Annalor benchmark step by step, with the same text, a reused reader and a fresh
// root, so the two results can be compared.
void BM_Jsoncpp_Read1MB(benchmark::State& state)
{
    const std::string& text = megabyte();
    auto reader = jsoncppReader();
    for (auto _ : state) {
        Json::Value root;
        parseJsoncpp(text, *reader, root);
        benchmark::DoNotOptimize(root.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Jsoncpp_Write1MB(benchmark::State& state)
{
    auto reader = jsoncppReader();
    Json::Value root;
    parseJsoncpp(megabyte(), *reader, root);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    JsoncppFastWriter writer;
#pragma GCC diagnostic pop
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = writer.write(root);
        // FastWriter ends its output with a line feed by default, and that byte is counted too.
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_Jsoncpp_ReadRecords(benchmark::State& state)
{
    const auto& texts = records();
    auto reader = jsoncppReader();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            Json::Value root;
            parseJsoncpp(text, *reader, root);
            benchmark::DoNotOptimize(root.size());
        }
    }
    // Both libraries read the same texts, so this total equals the one in the Annalor benchmark.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalSize(texts)));
}

void BM_Jsoncpp_WriteRecords(benchmark::State& state)
{
    auto reader = jsoncppReader();
    std::vector<Json::Value> values(records().size());
    for (std::size_t i = 0; i < values.size(); ++i)
        parseJsoncpp(records()[i], *reader, values[i]);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // A single writer serves all records and iterations, so its construction is not timed.
    JsoncppFastWriter writer;
#pragma GCC diagnostic pop
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const Json::Value& value : values) {
            const std::string out = writer.write(value);
            bytes += out.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

// Registered in pairs, so each Annalor result is listed directly above its jsoncpp counterpart.
// The unit only affects how times are displayed.
BENCHMARK(BM_Annalor_Read1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jsoncpp_Read1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Annalor_Write1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jsoncpp_Write1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Annalor_ReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jsoncpp_ReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Annalor_WriteRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jsoncpp_WriteRecords)->Unit(benchmark::kMillisecond);

// Expands to a main function that handles the library's command-line flags, such as
// --benchmark_filter, and runs the benchmarks registered above.
BENCHMARK_MAIN();

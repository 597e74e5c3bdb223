/*
 * Tests the path of a record through ILogger: the threshold check, the cut at the length limit,
 * the ordinary sinks and the hourly sink with its time window. The fixture wires a logger to a
 * control over temporary files and to a clock the tests set through gNow, while RecordingSink
 * objects collect the output. The logger must be closed before the fixture's counters go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "log_test_util.h"

using namespace annalor_test;

namespace {

// Global because the logger takes its clock as a plain function, which cannot carry state of its
// own.
std::atomic<std::int64_t> gNow{0};
std::int64_t testClock()
{
    return gNow.load();
}

// A logger over a control of our own files and a clock of our own.
class TestLogger : public ILogger {
public:
    explicit TestLogger(CLogControl* control) : ILogger(control, &testClock) {}
};

class LoggerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The variable belongs to the whole process, so a value from the shell or an earlier test
        // could switch the hourly sink off.
        unsetenv("UseHourLog");
        _tree.write("logcontrol.config", "{\"default_loglevel\": 2, \"loglevel_threshold\": {\"VML-SSV\": 3}}");
        makeLogger();
    }
    void TearDown() override
    {
        // Destroys the added sinks while _sinks still exists. Members are destroyed in reverse
        // order, so _sinks goes before _logger, and a sink destroyed later would lock a mutex that
        // is gone.
        _logger->Close();
        unsetenv("UseHourLog");
    }
    // Calling this again replaces the logger and reads the files anew; sinks have to be added
    // again. The capture hides the line printed about the absent fixed file.
    void makeLogger()
    {
        testing::internal::CaptureStdout();
        _logger = std::make_unique<TestLogger>(new CLogControl(_tree.binFolder(), false));
        testing::internal::GetCapturedStdout();
    }
    // The added sink passes to the logger, which destroys it in Close; the hourly sink stays a
    // member of the fixture.
    void withSinks()
    {
        _logger->AddLogger(new RecordingSink(_sinks));
        _logger->SetHourLogger(&_hourSink);
    }
    std::vector<SinkRecord> records(RecordingSink::Counters& counters)
    {
        std::lock_guard<std::mutex> lock(counters.mutex);
        return counters.records;
    }

    ConfTree _tree;
    std::unique_ptr<TestLogger> _logger;
    RecordingSink::Counters _sinks;
    RecordingSink::Counters _hourCounters;
    RecordingSink _hourSink{_hourCounters};
};

constexpr std::int64_t kHour = 1767225600;  // 2026-01-01T00:00:00Z, a whole hour

TEST_F(LoggerTest, SinksGetMessagesCutAtTheLimit)
{
    withSinks();
    gNow = kHour;  // inside the hourly window
    // The two sinks cut differently. Ordinary sinks cut from 102400 characters on: 102300 are kept
    // and the 15 of " ...(truncated)" follow, making 102315. The hourly sink still passes 102400
    // whole and cuts at 102401, to 102384 characters plus the 14 of "...(truncated)", making
    // 102398. Its "[t] " prefix adds 4 more, after the limit is applied.
    const struct {
        std::size_t length;
        std::size_t sinkLength;
        bool sinkCut;
        std::size_t hourLength;  // without the "[t] " prefix
        bool hourCut;
    } rows[] = {
        {102399, 102399, false, 102399, false},
        {102400, 102315, true, 102400, false},
        {102401, 102315, true, 102398, true},
    };
    for (const auto& row : rows) {
        _sinks.records.clear();
        _hourCounters.records.clear();
        const std::string message(row.length, 'm');
        _logger->LogStr("t", "VML-SSV", "file.cpp", "fn", 7, 3, message);
        const auto sink = records(_sinks);
        const auto hour = records(_hourCounters);
        ASSERT_EQ(sink.size(), 1u) << row.length;
        ASSERT_EQ(hour.size(), 1u) << row.length;
        EXPECT_EQ(sink[0].message.size(), row.sinkLength) << row.length;
        EXPECT_EQ(sink[0].message.ends_with(" ...(truncated)"), row.sinkCut) << row.length;
        EXPECT_EQ(sink[0].message.substr(0, 102300), message.substr(0, 102300));
        EXPECT_EQ(hour[0].message.size(), row.hourLength + 4) << row.length;
        EXPECT_EQ(hour[0].message.ends_with("m...(truncated)"), row.hourCut) << row.length;
    }
}

TEST_F(LoggerTest, RecordsCarryTheirFieldsButNotTheFile)
{
    withSinks();
    gNow = kHour + 3;
    _logger->LogVar("tag", "VML-SSV", "ssv.cpp", "combine", 42, 3, "Failed to combine the SSV shares. ret=%d", -5);
    const auto sink = records(_sinks);
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink[0].tag, "tag");
    EXPECT_EQ(sink[0].module, "VML-SSV");
    EXPECT_EQ(sink[0].function, "combine");
    EXPECT_EQ(sink[0].line, 42);
    EXPECT_EQ(sink[0].level, 3);
    EXPECT_EQ(sink[0].message, "Failed to combine the SSV shares. ret=-5");
    const auto hour = records(_hourCounters);
    ASSERT_EQ(hour.size(), 1u);
    // The hourly record does not keep the caller's module, function, line or level; the tag
    // survives in the message prefix.
    EXPECT_EQ(hour[0].module, "HourLog");
    EXPECT_EQ(hour[0].function, "(null)");
    EXPECT_EQ(hour[0].line, 0);
    EXPECT_EQ(hour[0].level, 1);
    EXPECT_EQ(hour[0].message, "[tag] Failed to combine the SSV shares. ret=-5");
}

TEST_F(LoggerTest, HourlyWindowIsTheFirstTenSecondsOfEachPeriod)
{
    // The window is open for seconds 0 to 9 of each period. With 15 minutes, +910 is second 10 of
    // the second period, so it is closed. A frequency of 1 acts as 5: +309 is second 9 and open,
    // while +60 is second 60 and closed, though a one-minute period would start there.
    const struct {
        int frequency;
        std::int64_t now;
        bool open;
    } rows[] = {
        {60, kHour, true}, {60, kHour + 9, true}, {60, kHour + 10, false}, {60, kHour + 1800, false}, {60, kHour + 3600 + 5, true},
        {1, kHour + 300 + 9, true},  // a frequency below 5 minutes means 5
        {1, kHour + 60, false},      {5, kHour + 600 + 2, true}, {15, kHour + 900 + 10, false},
    };
    for (const auto& row : rows) {
        _logger->SetHourLoggerFrequency(row.frequency);
        gNow = row.now;
        EXPECT_EQ(_logger->canHourLog(), row.open) << "frequency " << row.frequency << " at +" << row.now - kHour;
    }
}

TEST_F(LoggerTest, OutsideTheWindowOnlyForcedHourRecordsPass)
{
    withSinks();
    gNow = kHour + 30;
    _logger->LogStr("t", "VML-SSV", "f", "fn", 1, 3, "regular");
    _logger->HourLog("t", "forced", true);
    EXPECT_EQ(records(_sinks).size(), 1u);
    const auto hour = records(_hourCounters);
    ASSERT_EQ(hour.size(), 1u);
    EXPECT_EQ(hour[0].message, "[t] forced");
}

TEST_F(LoggerTest, UseHourLogFalseInAnyCaseKeepsTheHourlySinkOff)
{
    gNow = kHour;
    for (const char* value : {"false", "FALSE", "False"}) {
        setenv("UseHourLog", value, 1);
        // Set again after each setenv so the sink is registered under the current value. Forcing
        // the record rules out the time window as a cause.
        _logger->SetHourLogger(&_hourSink);
        _logger->HourLog("t", "x", true);
        EXPECT_TRUE(records(_hourCounters).empty()) << value;
    }
    for (const char* value : {"0", "no", "true"}) {
        setenv("UseHourLog", value, 1);
        _logger->SetHourLogger(&_hourSink);
        _logger->HourLog("t", value, true);
        const auto hour = records(_hourCounters);
        ASSERT_FALSE(hour.empty()) << value;
        // Records pile up over the loop, so the last one is compared to show that this value got
        // through.
        EXPECT_EQ(hour.back().message, std::string("[t] ") + value);
    }
}

TEST_F(LoggerTest, RecordsBelowThresholdReachNothing)
{
    withSinks();
    gNow = kHour;
    // Level 2 would pass the default threshold, so it is the module's own 3 that stops it. The
    // hourly window is open, which leaves the threshold as the reason for both sinks staying
    // empty.
    _logger->LogStr("t", "VML-SSV", "f", "fn", 1, 2, "below module threshold 3");
    _logger->LogVar("t", "VML-SSV", "f", "fn", 1, 2, "below %s", "again");
    _logger->LogStr("t", "other", "f", "fn", 1, 1, "below default 2");
    EXPECT_TRUE(records(_sinks).empty());
    EXPECT_TRUE(records(_hourCounters).empty());
    EXPECT_FALSE(_logger->canLog("VML-SSV", 2));
    EXPECT_TRUE(_logger->canLog("VML-SSV", 3));
}

TEST_F(LoggerTest, EnforcedLevelFiltersEveryModule)
{
    _tree.write("logcontrol.config", "{\"enforcement_loglevel\": 4, \"loglevel_threshold\": {\"VML-SSV\": 0}}");
    makeLogger();
    withSinks();
    // Level 3 would pass the module's own threshold of 0; the enforced 4 drops it.
    _logger->LogStr("t", "VML-SSV", "f", "fn", 1, 3, "dropped");
    _logger->LogStr("t", "other", "f", "fn", 1, 3, "dropped");
    _logger->LogStr("t", "other", "f", "fn", 1, 4, "kept");
    const auto sink = records(_sinks);
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink[0].message, "kept");
}

TEST_F(LoggerTest, CloseClosesThenDestroysEverySinkOnce)
{
    _logger->Close();  // no sinks: nothing happens
    _logger->AddLogger(new RecordingSink(_sinks));
    _logger->AddLogger(nullptr);  // an empty entry is skipped
    _logger->AddLogger(new RecordingSink(_sinks));
    _logger->SetHourLogger(&_hourSink);
    _logger->Close();
    EXPECT_EQ(_sinks.closed, 2);
    EXPECT_EQ(_sinks.destroyed, 2);
    EXPECT_EQ(_hourCounters.closed, 0);  // the hourly sink is not the logger's
    EXPECT_EQ(_hourCounters.destroyed, 0);
    // Level 5 clears the threshold, so the empty result shows that Close has detached the sinks.
    _logger->LogStr("t", "VML-SSV", "f", "fn", 1, 5, "after close");
    EXPECT_TRUE(records(_sinks).empty());
}

TEST(LoggerSingletonTest, OneInstanceForEveryThread)
{
    // Sized before the threads start, so each thread writes its own slot without a lock and the
    // vector never reallocates. The slots are read after the joins.
    std::vector<ILogger*> seen(8, nullptr);
    std::vector<std::thread> threads;
    testing::internal::CaptureStdout();
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ILogger::GetInstance(); });
    for (auto& t : threads)
        t.join();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(seen[0], nullptr);
    for (ILogger* logger : seen)
        EXPECT_EQ(logger, seen[0]);
}

}  // namespace

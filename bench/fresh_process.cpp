/*
 * Runs a step in a child process and brings back its time, memory, processor use and page faults.
 * The parent opens a pipe and forks; the child either executes this program again with the step's
 * name and the pipe's descriptor, or runs the step directly in the fork. It measures with a
 * FreshClock and writes one text line, which the parent reads to the end and parses before it
 * reaps the child. A failure travels as a FreshRun with ok false and a reason. On top of this,
 * runs are repeated as benchmarks, reduced to medians, or restarted per SIMD level.
 */
#include "fresh_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <sstream>

#include "goal.h"
#include "kit/cpu_dispatch.h"

extern char** environ;

namespace {

constexpr const char* kStepOption = "--fresh-step";
// Set in a step's process: a program that does not hand its steps to runFreshStepIfAsked would
// otherwise run its benchmarks again in every child, each starting children of its own.
constexpr const char* kChildMark = "ZOKA_FRESH_STEP_CHILD";

// A local static is built on first use, so steps can be registered from namespace-scope constants
// of other files, whose order of initialisation is not fixed.
std::map<std::string, FreshStep>& steps() {
    static std::map<std::string, FreshStep> registered;
    return registered;
}

std::uint64_t ownStatusBytes(const char* field) { return support::processStatusBytes(::getpid(), field); }

struct Usage {
    double user = 0, system = 0;
    std::uint64_t faults = 0;
};

// The totals run from the start of the process, over all its threads, so a caller has to subtract
// two readings. A time of 2 s and 500000 us becomes 2.5.
Usage ownUsage() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime),
            static_cast<std::uint64_t>(usage.ru_minflt) + static_cast<std::uint64_t>(usage.ru_majflt)};
}

// The child's report, one line: "ok <seconds> <resident> <peak> <resident before> <user seconds>
// <system seconds> <page faults>" or "failed <why>".
std::string reportLine(const FreshRun& run) {
    if (!run.ok) return "failed " + run.error + "\n";
    // The four integers take at most 20 digits each, so with ordinary times the line fits easily;
    // snprintf would cut a longer one.
    char line[256];
    std::snprintf(line, sizeof line, "ok %.9f %llu %llu %llu %.9f %.9f %llu\n", run.seconds,
                  static_cast<unsigned long long>(run.residentBytes),
                  static_cast<unsigned long long>(run.peakResidentBytes),
                  static_cast<unsigned long long>(run.residentBeforeBytes), run.userSeconds, run.systemSeconds,
                  static_cast<unsigned long long>(run.pageFaults));
    return line;
}

FreshRun parseReport(const std::string& line) {
    FreshRun run;
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "ok") {
        fields >> run.seconds >> run.residentBytes >> run.peakResidentBytes >> run.residentBeforeBytes >>
            run.userSeconds >> run.systemSeconds >> run.pageFaults;
        // A missing field sets the stream's fail state, so a report that lacks one becomes an
        // error instead of a run with zeros.
        run.ok = !fields.fail();
        if (!run.ok) run.error = "an unreadable report: " + line;
    } else if (word == "failed") {
        std::getline(fields >> std::ws, run.error);
        if (!run.error.empty() && run.error.back() == '\n') run.error.pop_back();
    } else {
        // Also the result when execve fails: that child exits with 127 and writes nothing.
        run.error = "no report (it crashed or ended early)";
    }
    return run;
}

// The clock already runs when the step gets it; a step that calls start() after its preparation
// throws away what was counted until then.
FreshRun runStep(const FreshStep& step, const std::vector<std::string>& arguments) {
    FreshClock clock;
    FreshRun run;
    try {
        const bool ok = step(arguments, clock);
        // A second stop() would subtract from values that are already differences, so a step that
        // stopped the clock itself is left alone.
        if (!clock.stopped()) clock.stop();
        run = clock.result();
        // result() reports success by default; the step's own answer replaces it here. After an
        // exception, run keeps its initial ok of false.
        run.ok = ok;
        if (!ok) run.error = "the step reported a failure";
    } catch (const std::exception& e) {
        run.error = std::string("the step threw: ") + e.what();
    }
    return run;
}

// write() may take only part of the text, so the loop goes on from what is done. An error ends it
// without telling the caller.
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// Reads the child's report from the pipe until the child closes it, then waits for its end.
FreshRun collect(pid_t child, int readEnd) {
    std::string text;
    char buffer[256];
    for (;;) {
        // The end of the pipe comes only when no process holds its write end, which is why callers
        // close their own copy first. Reading before waitpid() also means the child cannot hang on
        // a full pipe.
        const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR) break;
    }
    ::close(readEnd);
    int status = 0;
    ::waitpid(child, &status, 0);
    FreshRun run = parseReport(text);
    // An ok report is not enough: a child that crashes or exits non-zero after writing it counts
    // as failed. A failed report keeps its own reason.
    if (run.ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        run.ok = false;
        run.error = "the step's process did not end cleanly";
    }
    return run;
}

// Asks the kernel for the running file, since argv[0] may be a relative or bare name. readlink()
// adds no terminator, so its length sizes the string; empty means failure.
std::string ownExecutable() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

FreshRun failed(std::string why) {
    FreshRun run;
    run.error = std::move(why);
    return run;
}

}  // namespace

FreshClock::FreshClock() { start(); }

// The time is read last, so the work of taking the other readings stays outside the measured span.
// Until stop(), the usage fields hold starting totals, not results.
void FreshClock::start() {
    residentBefore_ = ownStatusBytes("VmRSS");
    stopped_ = false;
    const Usage usage = ownUsage();
    userSeconds_ = usage.user;
    systemSeconds_ = usage.system;
    pageFaults_ = usage.faults;
    startedAt_ = std::chrono::steady_clock::now();
}

void FreshClock::stop() {
    stoppedAt_ = std::chrono::steady_clock::now();
    stopped_ = true;
    const Usage usage = ownUsage();
    userSeconds_ = usage.user - userSeconds_;
    systemSeconds_ = usage.system - systemSeconds_;
    pageFaults_ = usage.faults - pageFaults_;
    resident_ = ownStatusBytes("VmRSS");
    // The peak covers the whole life of the process, so a higher point during preparation, before
    // start(), shows up here too.
    peakResident_ = ownStatusBytes("VmHWM");
}

// Meaningful only after stop(), which sets the end time and turns the usage totals into
// differences.
FreshRun FreshClock::result() const {
    FreshRun run;
    run.ok = true;
    run.seconds = std::chrono::duration<double>(stoppedAt_ - startedAt_).count();
    run.residentBytes = resident_;
    run.peakResidentBytes = peakResident_;
    run.residentBeforeBytes = residentBefore_;
    run.userSeconds = userSeconds_;
    run.systemSeconds = systemSeconds_;
    run.pageFaults = pageFaults_;
    return run;
}

bool registerFreshStep(std::string name, FreshStep step) {
    // Registering a name again replaces the earlier step.
    steps()[std::move(name)] = std::move(step);
    return true;
}

// The child's command line: <program> --fresh-step <name> <report fd> <arguments...>
std::optional<int> runFreshStepIfAsked(int argc, char** argv) {
    // The first four words are fixed and the rest go to the step: "bench --fresh-step load 5 data"
    // reports to descriptor 5 and passes {"data"}.
    if (argc < 4 || std::strcmp(argv[1], kStepOption) != 0) return std::nullopt;
    const int reportFd = std::atoi(argv[3]);
    const std::vector<std::string> arguments(argv + 4, argv + argc);
    const auto found = steps().find(argv[2]);
    // An unknown name still goes through the pipe as a failed run, so the parent can show the
    // reason.
    const FreshRun run = found == steps().end() ? failed(std::string("no step named ") + argv[2])
                                                : runStep(found->second, arguments);
    writeAll(reportFd, reportLine(run));
    ::close(reportFd);
    return run.ok ? 0 : 1;
}

FreshRun runFreshStep(std::string_view step, const std::vector<std::string>& arguments) {
    if (std::getenv(kChildMark)) return failed("a step's process started another (main does not call runFreshStepIfAsked)");
    const std::string executable = ownExecutable();
    if (executable.empty()) return failed("this program's path cannot be read");
    int pipeEnds[2];
    // Both ends close on exec unless the child clears the flag, so other programs started from
    // here do not inherit them and hold the pipe open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return failed("no pipe");
    // The descriptor can travel as text because its number stays the same across fork and exec.
    // The pointers in argv below point into these strings, so words must not change once they are
    // taken.
    std::vector<std::string> words = {executable, kStepOption, std::string(step), std::to_string(pipeEnds[1])};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string mark = std::string(kChildMark) + "=1";
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    envp.push_back(mark.data());
    envp.push_back(nullptr);
    // Writes out what this program has buffered before the child can print, so the output keeps
    // its order.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The report's end stays open across the exec; the read end closes with it.
        ::fcntl(pipeEnds[1], F_SETFD, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return failed("no process");
    }
    return collect(child, pipeEnds[0]);
}

FreshRun runForkedStep(const std::function<bool(FreshClock& clock)>& step) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return failed("no pipe");
    // The child gets a copy of the stdio buffers and flushes them before it ends, so text left in
    // them here would appear twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The lambda drops the empty argument list, so that runStep() can time and guard this kind
        // of step too.
        const FreshRun run = runStep([&](const std::vector<std::string>&, FreshClock& clock) { return step(clock); }, {});
        writeAll(pipeEnds[1], reportLine(run));
        // No destructors or exit handlers: they belong to the parent's objects.
        std::fflush(nullptr);
        ::_exit(run.ok ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return failed("no process");
    }
    return collect(child, pipeEnds[0]);
}

FreshRun runFreshPlayer(const support::PlayerStart& start, int stopAtFrame, const std::function<void(pid_t)>& atStop) {
    support::PlayerProcess player(start, stopAtFrame);
    if (!player.waitForStop()) return failed("it did not reach frame " + std::to_string(stopAtFrame));
    FreshRun run;
    run.seconds = std::chrono::duration<double>(player.startToStop()).count();
    // Sizes must be read while the player is stopped, as its process status is gone once finish()
    // has let it end. Processor times and page faults are not measured here and stay 0.
    run.residentBytes = support::processStatusBytes(player.pid(), "VmRSS");
    run.peakResidentBytes = support::processStatusBytes(player.pid(), "VmHWM");
    if (atStop) atStop(player.pid());
    if (player.finish() != 0) return failed("it did not end cleanly");
    run.ok = true;
    return run;
}

void timeFreshRuns(benchmark::State& state, const std::function<FreshRun()>& run, std::vector<FreshRun>& runs) {
    // The caller's list may already hold runs of other benchmarks or earlier calls; the counters
    // below use only those from this index on.
    const std::size_t first = runs.size();
    for (auto _ : state) {
        const FreshRun measured = run();
        if (!measured.ok) {
            state.SkipWithError(measured.error.c_str());
            break;
        }
        state.SetIterationTime(measured.seconds);
        runs.push_back(measured);
    }
    // Each counter is the mean over this benchmark's runs.
    double resident = 0, user = 0, system = 0, faults = 0;
    for (std::size_t i = first; i < runs.size(); ++i) {
        resident += static_cast<double>(runs[i].residentBytes) / (1024.0 * 1024.0);
        user += runs[i].userSeconds * 1000.0;
        system += runs[i].systemSeconds * 1000.0;
        faults += static_cast<double>(runs[i].pageFaults);
    }
    using Counter = benchmark::Counter;
    // The library divides the sum by the iteration count: two runs of 100 and 120 MB add up to 220
    // and show as 110.
    state.counters["resident_MB"] = Counter(resident, Counter::kAvgIterations);
    state.counters["user_ms"] = Counter(user, Counter::kAvgIterations);
    state.counters["sys_ms"] = Counter(system, Counter::kAvgIterations);
    state.counters["faults"] = Counter(faults, Counter::kAvgIterations);
}

// Takes a copy, so sorting leaves the caller's order alone. {4, 1, 3} gives 3; {4, 1, 3, 2} gives
// (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::infinity();
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianMillis(const std::vector<FreshRun>& runs) {
    std::vector<double> values;
    for (const FreshRun& run : runs) values.push_back(run.seconds * 1000.0);
    return median(values);
}

double medianResidentMegabytes(const std::vector<FreshRun>& runs) {
    std::vector<double> values;
    for (const FreshRun& run : runs) values.push_back(static_cast<double>(run.residentBytes) / (1024.0 * 1024.0));
    return median(values);
}

std::optional<int> runEachSimdLevel(int argc, char** argv) {
    const char* cap = std::getenv("ZOKA_MAX_SIMD");
    // An empty value counts as unset. The goal lines take the level the kit reports, not the
    // variable's text.
    if (cap && *cap) {
        goalLevel() = kitSimdLevelName(kitSimdLevel());
        return std::nullopt;
    }
    const std::string executable = ownExecutable();
    const KitSimdLevel processor = kitProcessorSimdLevel();
    int code = 0;
    for (const KitSimdLevel level : {KitSimdLevel::x86_64, KitSimdLevel::avx2, KitSimdLevel::avx512}) {
        const char* name = kitSimdLevelName(level);
        // Relies on the enumerators rising from the lowest level to the highest. A skipped level
        // does not make the exit code 1.
        if (level > processor) {
            std::printf("== SIMD level %s: skipped, this processor runs up to %s\n", name, kitSimdLevelName(processor));
            continue;
        }
        std::printf("== SIMD level %s\n", name);
        std::vector<std::string> words = {executable};
        for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
        std::vector<char*> childArgv;
        for (std::string& word : words) childArgv.push_back(word.data());
        childArgv.push_back(nullptr);
        std::string capEntry = std::string("ZOKA_MAX_SIMD=") + name;
        std::vector<char*> envp;
        // Leaves out an existing entry, which may be present but empty, so the child finds just
        // the one added below. 14 is the length of the prefix with its equals sign.
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "ZOKA_MAX_SIMD=", 14) != 0) envp.push_back(*entry);
        envp.push_back(capEntry.data());
        envp.push_back(nullptr);
        std::fflush(nullptr);
        // An unreadable program path takes the same way as a failed fork and is reported below.
        const pid_t child = executable.empty() ? -1 : ::fork();
        if (child == 0) {
            ::execve(childArgv[0], childArgv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        // Waiting here keeps the levels from running at once and disturbing each other's times. A
        // failure is remembered in code, and the next level still runs.
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("== SIMD level %s: the run failed\n", name);
            code = 1;
        }
    }
    std::fflush(nullptr);
    return code;
}

#pragma once
// What the benchmarks share: medians and the calling thread's processor time,
// the meters of how long the GUI thread goes without turning its event loop,
// the peak-memory reader, and the builders of a register of patients and visits.

#include "core/store/models.h"

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <random>
#include <vector>

namespace bench {

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);
// The value 95 in a hundred stay at or under; 0 for none.
double percentile95(std::vector<double> values);
// Milliseconds since the timer started, with their fractions.
double ms(const QElapsedTimer& timer);
// Processor time of the calling thread, in milliseconds: on a shared machine
// a step's wall-clock time also counts the time other programs held the core.
double thread_cpu_ms();

struct Timed {
    double ms = 0;
    double cpu_ms = 0;  // the calling thread's processor time within it
};
Timed timed(const std::function<void()>& work);

// The GUI thread's steps while something is under way: each is timed on the
// wall clock and in the thread's processor time, and the longest kept.
class GuiSteps {
public:
    // Runs one step; returns its wall-clock milliseconds.
    double step(const std::function<void()>& work);
    // Turns the event loop until `done` holds, each turn a step; returns the
    // milliseconds taken. Gives up (and says so) after two minutes.
    double pump_until(const std::function<bool()>& done);
    double longest() const { return longest_; }
    double longest_cpu() const { return longest_cpu_; }  // the most processor time of one step
    void reset() { longest_ = longest_cpu_ = 0; }

private:
    double longest_ = 0;
    double longest_cpu_ = 0;
};

// The longest stretch between two ticks of a timer on the GUI thread, for work
// that runs in the event loop by itself; with the GUI thread's processor time
// within that stretch and the most it used between any two ticks.
class TickMeter {
public:
    explicit TickMeter(int interval_ms = 10);
    void start();
    // Stops the timer (the time since the last tick counts as a stretch); returns the longest, in ms.
    double stop();
    double longest() const { return longest_; }
    double longest_cpu() const { return longest_cpu_; }
    double busiest_cpu() const { return busiest_cpu_; }

private:
    void tick();
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double last_cpu_ = 0;
    double longest_ = 0;
    double longest_cpu_ = 0;
    double busiest_cpu_ = 0;
};

// The process's peak resident memory in MiB, since it started or since reset_peak.
double peak_mib();
void reset_peak();

// "Asha Rao 7": a first name and a surname drawn from ten each, then `number`.
QString patient_name(std::mt19937_64& rng, qint64 number);
// A ten-digit mobile number starting with 9.
QString mobile_number(std::mt19937_64& rng);

// Adds `count` patients in one transaction, each as `make(i)` gives it (i from
// 0); returns their ids in order.
std::vector<qint64> add_patients(qint64 count, const std::function<Patient(qint64 i)>& make);
// Adds `count` visits in one transaction, each as `make(i)` gives it (i from 0).
void add_visits(qint64 count, const std::function<WorkDone(qint64 i)>& make);
// The median and 95th percentile of `runs` timed calls, after one call that warms the caches.
struct Stats {
    double median_ms;
    double p95_ms;
};
Stats measure(int runs, const std::function<void()>& fn);

// The register of the store benchmarks: `patients` named patients with mobile
// numbers, and `visits` visits spread over them and over about seven years
// from 2019, the same for the same counts.
void build_register(qint64 patients, qint64 visits);

}  // namespace bench

// Work handed to a module's workers and back: results and failures reach the
// receiver on the GUI thread through the failure guard, and nothing reaches a
// receiver that has gone.
#include "support/printers.h"
#include "ui/actions.h"
#include "ui/background.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class BackgroundJobs : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs::testing::enable();
        dialogs::testing::clear();
    }
    void TearDown() override {
        dialogs::testing::clear();
        dialogs::testing::disable();
    }
};

QStringList errors() {
    QStringList out;
    for (const auto& m : dialogs::testing::shown())
        if (m.title == QStringLiteral("Error")) out << m.text;
    return out;
}

}  // namespace

TEST_F(BackgroundJobs, ResultsAndFailuresReachTheReceiverThroughTheGuard) {
    QDialog window;
    auto* receiver = new QWidget(&window);
    background::Jobs jobs(&window);
    QThread* gui = QThread::currentThread();

    QThread* ran_on = nullptr;
    QString result;
    jobs.run(
        receiver, [] { return QStringLiteral("made on a worker"); },
        [&](QString made) {
            ran_on = QThread::currentThread();
            result = made;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.busy(); }));
    EXPECT_EQ(result, QStringLiteral("made on a worker"));
    EXPECT_EQ(ran_on, gui);

    // A failure of the work is shown over the receiver's window, and `done` is not called.
    bool done_called = false;
    jobs.run(
        receiver, []() -> int { throw std::runtime_error("The disk is full."); },
        [&](int) { done_called = true; });
    // A failure in the hand-back itself is caught by the guard as well.
    jobs.run(
        receiver, [] {}, [] { throw std::runtime_error("Cannot show it."); });
    // With `failed`, the caller decides what the user hears.
    QString heard;
    jobs.run(
        receiver, [] { throw std::runtime_error("Quietly."); }, [] {},
        [&](const std::exception_ptr& failure) { heard = actions::failure_message(failure); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.busy(); }));
    EXPECT_FALSE(done_called);
    QStringList shown = errors();
    shown.sort();  // the workers may end in either order
    EXPECT_EQ(shown, (QStringList{"Cannot show it.", "The disk is full."}));
    ASSERT_EQ(dialogs::testing::shown().size(), 2u);
    EXPECT_EQ(dialogs::testing::shown()[0].parent, &window);
    EXPECT_EQ(dialogs::testing::shown()[1].parent, &window);
    EXPECT_EQ(heard, QStringLiteral("Quietly."));
}

TEST_F(BackgroundJobs, AReceiverThatGoesWhileItsJobRunsHearsNothing) {
    QObject owner;
    background::Jobs jobs(&owner);
    QSemaphore started, gate;
    bool heard = false;
    QPointer<QWidget> receiver = new QWidget;
    jobs.run(
        receiver,
        [&] {
            started.release();
            gate.acquire();
            throw std::runtime_error("too late");
        },
        [&] { heard = true; });
    jobs.run(
        receiver, [&] { gate.acquire(); }, [&] { heard = true; });
    started.acquire();
    delete receiver;
    gate.release(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.busy(); }));
    EXPECT_FALSE(heard);
    EXPECT_TRUE(dialogs::testing::shown().empty());
}

/*
 * Tests the import dialog as a user drives it: a button click or a direct _run_import starts a
 * worker, whose queued signals then change the label, the progress bar and the buttons once the
 * event loop spins. Answers to file dialogs and message boxes are queued through dialogs::testing
 * before the step that asks for them, and shown() holds the boxes raised so far. Many runs name
 * workbooks that do not exist, since such a run ends quickly yet passes through the whole start,
 * running and done cycle. The last two tests write real workbooks to check progress order and a
 * database failure.
 */
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/import_workbooks.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/import_dialog.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using dialogs::testing::shown;
using import_access::ImportSummary;

namespace {

// Spins the event loop while it polls, which is what lets the worker's queued signals reach the
// dialog. After 10000 ms it gives up and returns false, so callers check the result.
bool wait_until(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 10000);
}

// Empty parts are kept, so a blank line in the message counts as an element in the index
// arithmetic below.
QStringList lines_of(const QString& text) {
    return text.split(QLatin1Char('\n'));
}

}  // namespace

class ImportDialogTest : public DbTest {
protected:
    // Names a file in the test's own environment without creating it, so an import given this path
    // reports that it cannot open it.
    QString missing(const char* name) const { return env.path(QString::fromUtf8(name)); }

    // Waits for the run's end to be shown and returns the message box's text.
    QString finish(ImportDialog& d) {
        // EXPECT is used because the ASSERT macros need a function returning void. The emptiness
        // test is therefore repeated in the return, or back() would be called on an empty list
        // after a failure.
        EXPECT_TRUE(wait_until([&] { return !d._is_running(); }));
        EXPECT_FALSE(shown().empty());
        return shown().empty() ? QString() : shown().back().text;
    }
};

TEST(ImportDialogMessage, FourLinesThenAllWarningsCountedAndTenListed) {
    // With no errors the message ends after the counts, without a warnings heading.
    EXPECT_EQ(ImportDialog::_summary_message(ImportSummary{.patients = 1500, .workdone = 12000}),
              QStringLiteral("Import complete!\n\nPatients: 1500\nVisit records: 12000"));

    ImportSummary with_errors{.patients = 3, .workdone = 0};
    for (int i = 1; i <= 25; ++i) with_errors.errors << QStringLiteral("Patient row %1: bad").arg(i);
    const QStringList lines = lines_of(ImportDialog::_summary_message(with_errors));
    // Four fixed lines, then a blank line and the heading, then ten of the 25 errors: 16 lines.
    // The heading still gives the full count of 25.
    ASSERT_EQ(lines.size(), 4 + 2 + 10);
    EXPECT_EQ(lines.mid(0, 6),
              (QStringList{"Import complete!", "", "Patients: 3", "Visit records: 0", "", "Warnings (25):"}));
    EXPECT_EQ(lines.mid(6), with_errors.errors.mid(0, 10));

    const ImportSummary one{.errors = {QStringLiteral("Cannot open x: gone")}};
    EXPECT_EQ(lines_of(ImportDialog::_summary_message(one)).mid(4),
              (QStringList{"", "Warnings (1):", "Cannot open x: gone"}));
}

TEST_F(ImportDialogTest, ReadyStateAndLayout) {
    ImportDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Import from Old System"));
    EXPECT_EQ(d.minimumWidth(), 440);
    EXPECT_EQ(d.status_label->text(), QStringLiteral("Select import source:"));
    // The dialog was never shown, so isVisible() would be false for any child; isHidden() tells
    // whether the bar itself was hidden.
    EXPECT_TRUE(d.progress->isHidden());
    // A minimum and maximum both at 0 make QProgressBar a busy indicator without a percentage.
    EXPECT_EQ(d.progress->minimum(), 0);
    EXPECT_EQ(d.progress->maximum(), 0);
    EXPECT_EQ(d.btn_import_xlsx->text(),
              QStringLiteral("Import from Current Format (pt.xlsx + workdone.xlsx)"));
    EXPECT_EQ(d.btn_import_old_xlsx->text(),
              QStringLiteral("Import from Old Format (old-pt.xlsx + old-workdone.xlsx)"));
    EXPECT_EQ(d.btn_close->text(), QStringLiteral("Close"));
    EXPECT_TRUE(d.btn_close->isEnabled());
    EXPECT_EQ(d._worker, nullptr);
}

TEST_F(ImportDialogTest, CancellingEitherFileDialogStartsNothing) {
    // Pointers to members let the same steps run on either button, each time with a new dialog.
    for (QPushButton* ImportDialog::*button :
         {&ImportDialog::btn_import_xlsx, &ImportDialog::btn_import_old_xlsx}) {
        ImportDialog d;
        // Cancel the first: the second dialog must not be asked, so the next answer stays queued.
        dialogs::testing::queue_file(QString());
        dialogs::testing::queue_file(QStringLiteral("/never/asked.xlsx"));
        (d.*button)->click();
        EXPECT_EQ(d._worker, nullptr);
        // Takes the queued answer itself. Had the click asked for a second file, this answer would
        // already be gone; taking it also empties the queue for the next step.
        EXPECT_EQ(dialogs::open_file(nullptr, {}, {}, {}), QStringLiteral("/never/asked.xlsx"));

        // Choose the first and cancel the second.
        dialogs::testing::queue_file(QStringLiteral("/some/pt.xlsx"));
        (d.*button)->click();
        EXPECT_EQ(d._worker, nullptr);
        EXPECT_FALSE(d._is_running());
        EXPECT_EQ(d.status_label->text(), QStringLiteral("Select import source:"));
        EXPECT_TRUE(shown().empty());
    }
}

TEST_F(ImportDialogTest, EachButtonPassesItsModeAndThePathsInOrder) {
    const struct {
        QPushButton* ImportDialog::*button;
        const char* mode;
    } cases[] = {{&ImportDialog::btn_import_xlsx, "xlsx"}, {&ImportDialog::btn_import_old_xlsx, "old_xlsx"}};
    for (const auto& c : cases) {
        ImportDialog d;
        // Each round starts from a clean record, or the box of the previous round could satisfy
        // the check in finish.
        dialogs::testing::clear();
        dialogs::testing::queue_file(missing("patients.xlsx"));
        dialogs::testing::queue_file(missing("visits.xlsx"));
        (d.*c.button)->click();
        // Must be fatal, as the next lines dereference the worker.
        ASSERT_NE(d._worker, nullptr);
        EXPECT_EQ(d._worker->mode, QString::fromLatin1(c.mode));
        EXPECT_EQ(d._worker->path1, missing("patients.xlsx"));
        EXPECT_EQ(d._worker->path2, missing("visits.xlsx"));

        const QString message = finish(d);
        // A workbook that cannot be opened is a warning inside a normal summary, not a failed run,
        // so the box is of the information kind.
        EXPECT_EQ(shown().back().kind, QStringLiteral("information"));
        EXPECT_EQ(shown().back().title, QStringLiteral("Import Complete"));
        EXPECT_EQ(shown().back().parent, &d);
        // Both files are missing, and the last line names the patients' one, which shows that the
        // first path chosen is the first one opened.
        EXPECT_TRUE(
            lines_of(message).last().startsWith(QStringLiteral("Cannot open ") + missing("patients.xlsx")))
            << message.toStdString();
    }
}

TEST_F(ImportDialogTest, WhileRunningOneRunOnlyAndTheDialogStaysOpen) {
    ImportDialog d;
    d.show();
    d._run_import(QStringLiteral("xlsx"), missing("a.xlsx"), missing("b.xlsx"));
    // Kept to compare identity: a second start during the run must leave this same worker in
    // place.
    const ImportWorker* first = d._worker.get();

    // Nothing below spins the event loop, so the run's signals wait in the queue.
    EXPECT_TRUE(d._is_running());
    EXPECT_FALSE(d.progress->isHidden());
    EXPECT_FALSE(d.btn_close->isEnabled());
    EXPECT_FALSE(d.btn_import_xlsx->isEnabled());
    EXPECT_FALSE(d.btn_import_old_xlsx->isEnabled());

    d._run_import(QStringLiteral("old_xlsx"), missing("c.xlsx"), missing("d.xlsx"));
    EXPECT_EQ(d._worker.get(), first);
    EXPECT_EQ(d._worker->path1, missing("a.xlsx"));

    // Escape, close(), reject() and accept() are separate ways out of a QDialog, and each must be
    // refused while the worker runs.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&d, &escape);
    EXPECT_FALSE(d.close());
    d.reject();
    d.accept();
    EXPECT_TRUE(d.isVisible());

    finish(d);
    EXPECT_EQ(d.status_label->text(), QStringLiteral("Done."));
    EXPECT_TRUE(d.progress->isHidden());
    EXPECT_TRUE(d.btn_close->isEnabled());
    EXPECT_TRUE(d.btn_import_xlsx->isEnabled());
    EXPECT_TRUE(d.btn_import_old_xlsx->isEnabled());

    // From Done another run starts with a worker of its own.
    d._run_import(QStringLiteral("old_xlsx"), missing("c.xlsx"), missing("d.xlsx"));
    EXPECT_EQ(d._worker->path1, missing("c.xlsx"));
    finish(d);
    EXPECT_EQ(d.status_label->text(), QStringLiteral("Done."));

    d.btn_close->click();
    EXPECT_FALSE(d.isVisible());
    // The Close button ends in Accepted, the same way out that had no effect during the run.
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// Queued notices of a run can still arrive after the next run has begun.
TEST_F(ImportDialogTest, NoticesOfAnEarlierRunAreIgnored) {
    ImportDialog d;
    d._run_import(QStringLiteral("xlsx"), missing("a.xlsx"), missing("b.xlsx"));
    // Right after the dialog has shown the first summary, and before its thread's
    // own end is delivered (queued after the summary), the second run begins.
    QObject::connect(d._worker.get(), qOverload<const ImportSummary&>(&ImportWorker::finished), &d, [&] {
        ASSERT_FALSE(d._is_running());
        d._run_import(QStringLiteral("old_xlsx"), missing("c.xlsx"), missing("d.xlsx"));
    });
    // The path shows that the second run has begun; the running state alone is also false at the
    // end of the first.
    ASSERT_TRUE(wait_until([&] { return d._worker->path1 == missing("c.xlsx") && !d._is_running(); }));
    // A late notice counted against the second run would appear here as an extra box or a wrong
    // title.
    ASSERT_EQ(shown().size(), 2u);
    for (const auto& box : shown())
        EXPECT_EQ(box.title, QStringLiteral("Import Complete")) << box.text.toStdString();
    EXPECT_TRUE(shown()[1].text.contains(missing("c.xlsx"))) << shown()[1].text.toStdString();
    EXPECT_EQ(d.status_label->text(), QStringLiteral("Done."));
}

TEST_F(ImportDialogTest, AFailureWithoutSummaryLeavesTheRunningState) {
    ImportDialog d;
    // The unknown mode makes the worker end with an error text instead of an ImportSummary, which
    // is the other way out of the running state.
    d._run_import(QStringLiteral("csv"), missing("a.xlsx"), missing("b.xlsx"));
    finish(d);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(shown()[0].title, QStringLiteral("Import failed"));
    EXPECT_EQ(shown()[0].text, QStringLiteral("unknown import mode: csv"));
    EXPECT_EQ(d.status_label->text(), QStringLiteral("Import failed."));
    EXPECT_TRUE(d.progress->isHidden());
    EXPECT_TRUE(d.btn_close->isEnabled());
    EXPECT_TRUE(d.btn_import_xlsx->isEnabled());
}

TEST_F(ImportDialogTest, EveryProgressTextReachesTheLabelBeforeTheSummary) {
    const QString pt = env.path(QStringLiteral("pt.xlsx")), wd = env.path(QStringLiteral("wd.xlsx"));
    {
        TestWorkbook patients(pt);
        patients.header(124);
        // Ids 1 to 1000 below the header make 1001 sheet rows, the total seen in the progress
        // texts.
        for (int r = 1; r <= 1000; ++r) patients.put(r, 0, double(r));
        patients.close();
        TestWorkbook visits(wd);
        visits.header(9);
        visits.put(1, 0, 1000.0);
        visits.close();
    }
    // Hold the write lock so that the run waits at its first insert, before any progress.
    const auto blocker = database::get_connection();
    blocker->exec("BEGIN IMMEDIATE");

    ImportDialog d;
    d._run_import(QStringLiteral("xlsx"), pt, wd);
    QStringList seen;  // each text as it arrives, with the label's text at that moment
    QObject::connect(d._worker.get(), &ImportWorker::progress, &d, [&](const QString& text) {
        seen << text + QStringLiteral(" | ") + d.status_label->text();
    });
    QObject::connect(d._worker.get(), qOverload<const ImportSummary&>(&ImportWorker::finished), &d,
                     [&] { seen << QStringLiteral("summary | ") + d.status_label->text(); });
    // Released after both spies are connected, so no import progress is missed, and before finish,
    // which would otherwise wait on a blocked run.
    blocker->exec("COMMIT");

    const QString message = finish(d);
    // The backup before the import says so first; it may be under way before the spy connects.
    seen.removeIf(
        [](const QString& text) { return text.startsWith(QStringLiteral("Backing up before the import")); });
    // The equal halves show that the label already holds each text when the spy gets it. One visit
    // is too few for a text about preparing records, so the saving text follows directly.
    EXPECT_EQ(seen, (QStringList{"Importing patients... 500/1001 | Importing patients... 500/1001",
                                 "Importing patients... 1000/1001 | Importing patients... 1000/1001",
                                 "Saving 1 records to database... | Saving 1 records to database...",
                                 "summary | Done."}));
    EXPECT_EQ(d.status_label->text(), QStringLiteral("Done."));
    EXPECT_EQ(message, QStringLiteral("Import complete!\n\nPatients: 1000\nVisit records: 1"));
}

TEST(ImportDialogFailure, ADatabaseThatCannotBeOpenedEndsTheRunWithAWarning) {
    TempEnv env;
    const QString pt = env.path(QStringLiteral("pt.xlsx"));
    {
        TestWorkbook patients(pt);
        patients.header(124);
        patients.put(1, 0, 1.0);
        patients.close();
    }
    // A directory under the database file's name makes opening the database fail.
    ASSERT_TRUE(QDir().mkpath(env.path(QStringLiteral("tuskvale.db"))));
    ImportDialog d;
    dialogs::testing::queue_button(QMessageBox::Yes);  // the backup before it fails too: import anyway
    d._run_import(QStringLiteral("xlsx"), pt, pt);
    ASSERT_TRUE(wait_until([&] { return !d._is_running(); }));
    // First the question about the failed backup, then the failure of the import itself.
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].kind, QStringLiteral("question"));
    EXPECT_EQ(shown()[1].title, QStringLiteral("Import failed"));
    EXPECT_FALSE(shown()[1].text.isEmpty());
    EXPECT_EQ(d.status_label->text(), QStringLiteral("Import failed."));
    EXPECT_TRUE(d.btn_close->isEnabled());
}

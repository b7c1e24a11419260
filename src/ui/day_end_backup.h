#pragma once
// The day's work in a backup: when the program closes (and at a start)
// while changes are not in a whole backup, a "Daily" backup is taken with its
// progress shown and "Skip"; a skipped or failed one is asked for again at the
// next start, as its changes are still not in a backup.

#include <QDialog>
#include <QThreadPool>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

class DayEndBackupDialog : public QDialog {
    Q_OBJECT
public:
    explicit DayEndBackupDialog(const QString& folder, QWidget* parent = nullptr);
    // Stops a backup still under way (it leaves nothing listed) and waits for it.
    ~DayEndBackupDialog() override;

    QLabel* status_label = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* btn_skip = nullptr;

    const QString& failure() const { return failure_; }
    bool skipped() const { return skipped_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;  // Escape and closing the window skip

private:
    void _start();
    void _finished(const QString& failure, bool cancelled);

    QString folder_;
    QThreadPool pool_;
    std::atomic<bool> cancel_{false};
    bool started_ = false;
    bool running_ = false;
    bool skipped_ = false;
    QString failure_;
};

// Takes the day-end backup when automatic backups are on and today's work is
// not in a whole backup; says so when it failed.
void take_day_end_backup(QWidget* parent);

// The desk from the keyboard: one table of (window, key, effect) over the
// main window's pages, the chart window and the dialogs; no key used twice
// in one window; Help's list; and the time fields that take a time typed in
// one go.
#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "core/store/database.h"
#include "core/store/models.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "support/wait.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/book_grid.h"
#include "ui/chart/chart_window.h"
#include "ui/chart/tooth_chart.h"
#include "ui/chart/tooth_widget.h"
#include "ui/keyboard_help.h"
#include "ui/keys.h"
#include "ui/main_window.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/search_screen.h"
#include "ui/time_field.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

using dialogs::testing::shown;

// One main window per test over a database with two patients, Asha and Ravi, and one visit of
// Asha's. The members are public because the table's rows are free functions that take the fixture
// and reach into it. Dialogs are answered by a handler instead of a person, and what opened is
// read back from the list of class names.
class KeyboardTest : public DbTest {
public:
    // Dialog answers have to be in place before the window exists, and the patients before it
    // lists them. The order of saving matters too: Asha is first and Ravi second, so Ravi is OPD 2
    // and stands above Asha in a newest-first list.
    void SetUp() override {
        DbTest::SetUp();
        // The application object is shared by all tests in the process while SetUp runs before
        // each one, so the static flag keeps the keys from being installed a second time.
        static bool installed = false;
        if (!installed) {
            keys::install(*qApp);
            installed = true;
        }
        dialogs::testing::enable();
        // The name comes from the meta-object, so a dialog class needs Q_OBJECT for its own name
        // to appear here; without it Qt reports the nearest base that has one. Rejected means that
        // nothing a dialog offers is carried out: the tests look at which dialog came up, not at
        // its result.
        dialogs::testing::set_dialog_handler([this](QDialog& d) {
            opened << QString::fromLatin1(d.metaObject()->className());
            return QDialog::Rejected;
        });
        asha = database::save_patient(Patient{.name = "Asha Rao", .sex = "Female", .mobile = "9876543210"});
        ravi = database::save_patient(Patient{.name = "Ravi Kumar", .sex = "Male", .mobile = "9123456780"});
        visit = database::save_workdone(WorkDone{
            .patient_id = asha, .work_date = "2024-05-20", .notes = "Scaling", .fees = 800, .paid = 800});
        window = std::make_unique<MainWindow>();
        window->show();
        window->activateWindow();
        // Shortcuts and focus depend on the active window, so the test stops here if the window
        // never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The main window goes first. Chart windows still open are then deleted by hand, since
    // ChartWindow::find would otherwise go on finding one in the next test. topLevelWidgets()
    // returns its own list, so deleting while walking it does not disturb the loop.
    void TearDown() override {
        window.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ChartWindow*>(w)) delete w;
        dialogs::testing::disable();
    }

    // A key pressed where the focus is in the active window.
    static void press(QKeySequence key) {
        // Only the first chord of the sequence is sent, which suits the single-chord keys used
        // here.
        const QKeyCombination combination = key[0];
        // With no focused widget the key goes to the active window itself. One of the two must
        // exist, which is why callers activate a window before pressing.
        QWidget* target =
            QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
    }
    QWidget* page() const { return window->stack->currentWidget(); }
    // Pending events are run before returning, so that work queued by the opening is done before a
    // caller sets fields or focus of its own.
    void open_asha() {
        window->open_patient(asha);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<MainWindow> window;
    // Class names of the dialogs shown since the last clear, in order. It has to be cleared before
    // each key, or an earlier dialog would count as the new key's effect.
    QStringList opened;
    // Asha's visit count, noted by a row's preparation for its own check to compare with. Rows
    // share one database, so a fixed number would depend on which rows ran earlier: it starts at 1
    // and is 2 once the row that adds a visit has run.
    std::size_t visits = 0;
    qint64 asha = 0;
    qint64 ravi = 0;
    qint64 visit = 0;
};

// A button's key clicks it as the mouse would, a moment later: waits for the effect.
bool soon(const std::function<bool()>& happened) {
    // Fifty rounds of 20 ms make about a second. qWait runs the event loop, so the delayed click
    // can arrive meanwhile; a plain sleep would hold it back. The condition may be called up to 51
    // times, counting the last look after the loop.
    for (int waited = 0; waited < 1000; waited += 20) {
        if (happened()) return true;
        QTest::qWait(20);
    }
    return happened();
}

// One row of the table. The window and effect texts serve only the failure message. An empty
// `before` means that the key is pressed straight from the search page, and `happened` is polled
// until it returns true or time runs out.
struct Case {
    const char* window;
    std::function<void(KeyboardTest&)> before;
    QKeySequence key;
    const char* effect;
    std::function<bool(KeyboardTest&)> happened;
};

// All rows run in order over one window and one database, so what a row stores stays for the next
// ones: the saved mobile, the added visit and the open chart window. A new row that counts records
// has to allow for that.
TEST_F(KeyboardTest, EachKeyDoesWhatItSays) {
    const auto on_patient = [](KeyboardTest& t) { t.open_asha(); };
    // The day is set every time because the paging rows move it; starting from today makes one
    // page exactly one day forward or back.
    const auto on_book = [](KeyboardTest& t) {
        t.window->show_book();
        t.window->appointment_book->show_day(calendar::today());
        QCoreApplication::processEvents();
    };
    const auto visit_selected = [](KeyboardTest& t) {
        t.open_asha();
        // Prescription and Receipt are tried with a visit selected; SetUp's visit makes sure that
        // there is a row 0.
        t.window->patient_screen->work_table->selectRow(0);
    };
    // Builds a check for one menu. The title is compared as it stands, so "File" would not match a
    // title holding an ampersand. The active entry is tested for null before front(), which needs
    // a list that is not empty.
    const auto menu_open = [](const char* title) {
        return [title](KeyboardTest&) {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Open with its first entry lit, for Enter.
            const bool open = menu && menu->title() == QLatin1String(title) && menu->activeAction() &&
                              menu->activeAction() == menu->actions().front();
            // Closed whether or not it was the right one, since an open popup would take the keys
            // of the rows after it. This also means that a menu found without its first entry lit
            // fails for good: the next poll finds no popup.
            if (menu) menu->close();
            return open;
        };
    };
    // Looks for the name anywhere in the list, so another dialog opening as well does not fail the
    // row.
    const auto dialog = [](const char* name) {
        return [name](KeyboardTest& t) { return t.opened.contains(QLatin1String(name)); };
    };
    const Case cases[] = {
        {"main", {}, QKeySequence(Qt::ALT | Qt::Key_F), "File menu opens", menu_open("File")},
        {"main", {}, QKeySequence(Qt::ALT | Qt::Key_A), "Appointments menu opens", menu_open("Appointments")},
        {"main", {}, QKeySequence(Qt::ALT | Qt::Key_R), "Reports menu opens", menu_open("Reports")},
        {"main", {}, QKeySequence(Qt::ALT | Qt::Key_H), "Help menu opens", menu_open("Help")},
        {"main",
         {},
         QKeySequence(Qt::Key_F2),
         "the book shows",
         [](KeyboardTest& t) { return t.page() == t.window->appointment_book; }},
        {"main", [](KeyboardTest&) { dialogs::testing::queue_text(QStringLiteral("2")); }, keys::GO_TO_OPD,
         "OPD 2 (the register's 0002) opens",
         [](KeyboardTest& t) {
             // The id is an optional, and an empty one equals no patient, so a screen with nobody
             // loaded fails here without a separate test.
             return t.page() == t.window->patient_screen && t.window->patient_screen->_patient_id == t.ravi;
         }},
        {"main", {}, keys::SHORTCUTS_HELP, "Keyboard Shortcuts shows", dialog("KeyboardHelpDialog")},
        {"main", {}, keys::SEND_REMINDERS, "Send Reminders… shows", dialog("SendRemindersDialog")},
        {"search",
         {},
         QKeySequence(Qt::Key_Down),
         "the list takes the cursor, a row selected",
         [](KeyboardTest& t) {
             // selectedRows() counts rows selected across their full width, so a mere current
             // cell, or two rows picked, would not pass.
             const QTableWidget* list = t.window->search_screen->table;
             return list->hasFocus() && list->selectionModel()->selectedRows().size() == 1;
         }},
        {"search", [](KeyboardTest& t) { QTest::keyClicks(t.window->search_screen->search_input, "Ravi"); },
         QKeySequence(Qt::Key_Return), "the only match opens",
         [](KeyboardTest& t) {
             // The screen may still hold Ravi from the OPD row above, so the id alone would prove
             // little; the page being shown is what tells that Enter opened the file.
             return t.window->patient_screen->_patient_id == t.ravi && t.page() == t.window->patient_screen;
         }},
        {"search",
         [](KeyboardTest& t) {
             // The list has to have the focus, because the key is sent to the focused widget and
             // Enter in the search box is a different row of this table.
             t.window->search_screen->table->setFocus();
             t.window->search_screen->table->setCurrentCell(1, 0);  // newest first: Asha is the second
         },
         QKeySequence(Qt::Key_Return), "the row's patient opens",
         [](KeyboardTest& t) { return t.window->patient_screen->_patient_id == t.asha; }},
        {"search",
         {},
         keys::NEW_PATIENT,
         "the new patient's name takes the cursor",
         [](KeyboardTest& t) { return t.window->search_screen->f_name->hasFocus(); }},
        {"patient", on_patient, QKeySequence(Qt::Key_Escape), "back to the search",
         [](KeyboardTest& t) { return t.page() == t.window->search_screen; }},
        {"patient",
         [](KeyboardTest& t) {
             t.open_asha();
             // Changes the box only. The check reads the database, so the row passes only if the
             // key really stored it.
             t.window->patient_screen->h_mobile->setText(QStringLiteral("9000000001"));
         },
         QKeySequence(Qt::CTRL | Qt::Key_S), "the header is saved",
         [](KeyboardTest& t) {
             return database::get_patient(t.asha)->text(QStringLiteral("mobile")) == "9000000001";
         }},
        {"patient",
         [](KeyboardTest& t) {
             t.open_asha();
             PatientScreen* s = t.window->patient_screen;
             s->new_notes->setText(QStringLiteral("Filling 16"));
             s->new_fees->setText(QStringLiteral("1200"));
             s->new_paid->setText(QStringLiteral("1000"));
             // Enter is pressed in Paid, the last of the three boxes filled.
             s->new_paid->setFocus();
         },
         QKeySequence(Qt::Key_Return), "the visit is added and selected",
         [](KeyboardTest& t) {
             const QTableWidget* table = t.window->patient_screen->work_table;
             const auto rows = table->selectionModel()->selectedRows();
             // Two visits are SetUp's one and this one. The fees tell them apart, 800 against
             // 1200, so the selected row must be the new visit.
             return database::get_workdone(t.asha).size() == 2 && rows.size() == 1 &&
                    table->item(rows.front().row(), patient_screen::columns::FeesCol)->text() == "1200";
         }},
        {"patient",
         [](KeyboardTest& t) {
             t.open_asha();
             // Counted after opening and before the key, so the comparison covers this key press
             // alone.
             t.visits = database::get_workdone(t.asha).size();
             t.window->patient_screen->new_notes->setText(QStringLiteral("Check-up"));
             t.window->patient_screen->new_notes->setFocus();
         },
         QKeySequence(Qt::Key_Return), "no fee yet: nothing added, the cursor to Fees",
         [](KeyboardTest& t) {
             return database::get_workdone(t.asha).size() == t.visits &&
                    t.window->patient_screen->new_fees->hasFocus();
         }},
        {"patient", visit_selected, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), "Prescription… opens",
         dialog("PrescriptionDialog")},
        {"patient", visit_selected, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), "Receipt… opens",
         dialog("ReceiptDialog")},
        {"patient", on_patient, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), "Dental Chart… opens",
         [](KeyboardTest& t) { return ChartWindow::find(t.asha) != nullptr; }},
        {"book", on_book, QKeySequence(Qt::Key_PageDown), "the next day",
         [](KeyboardTest& t) { return t.window->appointment_book->day() == calendar::today().addDays(1); }},
        {"book", on_book, QKeySequence(Qt::Key_PageUp), "the day before",
         [](KeyboardTest& t) { return t.window->appointment_book->day() == calendar::today().addDays(-1); }},
        {"book",
         [](KeyboardTest& t) {
             t.window->show_book();
             // Five days away, so that a Home key that did nothing would leave the wrong day. The
             // grid is given the focus because Home in a text box would move its cursor instead.
             t.window->appointment_book->show_day(calendar::today().addDays(5));
             t.window->appointment_book->grid->setFocus();
         },
         QKeySequence(Qt::Key_Home), "today",
         [](KeyboardTest& t) { return t.window->appointment_book->day() == calendar::today(); }},
        {"book",
         [](KeyboardTest& t) {
             t.window->show_book();
             t.window->appointment_book->grid->setFocus();
             // SetUp books no appointments, so the first cell is free to take one.
             t.window->appointment_book->grid->setCurrentCell(0, 0);
         },
         QKeySequence(Qt::Key_Return), "a free slot is booked", dialog("AppointmentDialog")},
        {"book", on_book, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), "Add Walk-in… opens",
         dialog("WalkInDialog")},
        {"book", on_book, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), "Call Next calls",
         [](KeyboardTest&) { return !shown().empty() && shown().back().text == "No one is waiting."; }},
        {"book", on_book, QKeySequence(Qt::Key_Escape), "back to the search",
         [](KeyboardTest& t) { return t.page() == t.window->search_screen; }},
    };
    // Each round starts from the search page with nothing recorded. EXPECT is used for the effect,
    // so one failing key does not hide the rows after it, and the trace names the row that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + ", " + c.key.toString().toStdString() + ": " + c.effect);
        // Text left by a row would go on narrowing the list. After "Ravi" was typed, the row that
        // opens the second patient needs both names back.
        window->search_screen->search_input->clear();
        window->show_search();
        // The chart window opened by one row stays open, so the main window has to be made active
        // again before the next key.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QCoreApplication::processEvents();
        opened.clear();
        // Call Next is judged by the last message shown, so messages from earlier rows must be
        // gone. The handler is set again afterwards, so that it is in place whatever clear()
        // resets.
        dialogs::testing::clear();
        dialogs::testing::set_dialog_handler([this](QDialog& d) {
            opened << QString::fromLatin1(d.metaObject()->className());
            return QDialog::Rejected;
        });
        // Calling an empty std::function throws, hence the test. What the preparation queued is
        // run before the key, so that the focus has settled when press() looks for its target.
        if (c.before) c.before(*this);
        QCoreApplication::processEvents();
        press(c.key);
        QCoreApplication::processEvents();
        EXPECT_TRUE(soon([&] { return c.happened(*this); }));
    }
}

// The search box has the cursor at start and after each return, its text selected to type over.
TEST_F(KeyboardTest, SearchBoxTakesTheCursorOnEveryReturn) {
    QLineEdit* box = window->search_screen->search_input;
    ASSERT_EVENTUALLY(box->hasFocus());
    QTest::keyClicks(box, "Asha");
    // "Asha" leaves one of the two patients, so Enter opens her file without a row being chosen.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(page(), window->patient_screen);
    ASSERT_EVENTUALLY(window->patient_screen->new_notes->hasFocus());  // the visit is typed at once
    // Sent to whichever widget has the focus, here the notes box, to show that Escape works while
    // typing and not only from the page itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(page(), window->search_screen);
    ASSERT_EVENTUALLY(box->hasFocus());
    EXPECT_EVENTUALLY_EQ(box->selectedText(), QStringLiteral("Asha"));
}

// The chart window's keys: its own buttons for the teeth picked, and Ctrl+W.
TEST_F(KeyboardTest, ChartKeys) {
    ChartWindow* chart = ChartWindow::open_for(asha, window.get());
    chart->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(chart));
    EXPECT_EVENTUALLY_EQ(QApplication::activeWindow(), static_cast<QWidget*>(chart));
    // Both dialogs below act on the teeth picked, so one is picked first and stays picked for both
    // keys.
    QTest::mouseClick(chart->chart->tooth(16), Qt::LeftButton);
    for (const auto& [key, dialog] :
         {std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), "PlanDialog"},
          std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), "FindingDialog"}}) {
        // The check below compares the whole list, so it must start empty; a second dialog, or the
        // same one twice, would fail it.
        opened.clear();
        // A dialog that went (answered by the test) may leave no window active.
        chart->activateWindow();
        EXPECT_EVENTUALLY_EQ(QApplication::activeWindow(), static_cast<QWidget*>(chart));
        // Focus can be lost with the dialog that closed. A tooth is used because it belongs to the
        // chart window, so the key reaches that window's shortcuts.
        if (!QApplication::focusWidget()) chart->chart->tooth(16)->setFocus();
        press(key);
        EXPECT_TRUE(soon([&] { return opened == QStringList{QLatin1String(dialog)}; }))
            << key.toString().toStdString();
    }
    // QPointer turns null when the object is destroyed, so the wait at the end proves that the
    // window was deleted and not just hidden. The plain `chart` pointer must not be used after the
    // key.
    QPointer<ChartWindow> gone = chart;
    chart->activateWindow();
    EXPECT_EVENTUALLY_EQ(QApplication::activeWindow(), static_cast<QWidget*>(chart));
    if (!QApplication::focusWidget()) chart->chart->tooth(16)->setFocus();
    press(keys::CLOSE_WINDOW);
    ASSERT_EVENTUALLY(gone.isNull());
}

// The keys a window answers to: its actions', its shortcuts' and its buttons'.
std::vector<QKeySequence> keys_of(QWidget* scope, bool with_window_actions) {
    // Searches the whole tree below the scope and keeps repeats, because the caller is looking for
    // them. Actions are taken from the entire window, not from the scope, so a caller that has
    // already gathered them passes false.
    std::vector<QKeySequence> out;
    for (QShortcut* s : scope->findChildren<QShortcut*>()) out.push_back(s->key());
    for (QAbstractButton* b : scope->findChildren<QAbstractButton*>())
        if (!b->shortcut().isEmpty()) out.push_back(b->shortcut());
    if (with_window_actions)
        for (QAction* a : scope->window()->findChildren<QAction*>())
            if (!a->shortcut().isEmpty()) out.push_back(a->shortcut());
    return out;
}

// Compares keys as text, per window. A chart is opened so that its buttons exist to be searched.
TEST_F(KeyboardTest, NoKeyUsedTwiceInOneWindowAndHelpListsThem) {
    ChartWindow* chart = ChartWindow::open_for(asha, window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chart));
    // The main window's own keys with each page's; the chart window's alone.
    std::vector<std::pair<const char*, std::vector<QKeySequence>>> windows;
    // Only shortcuts placed directly on the window are taken here, since those inside a page come
    // from keys_of() for that page; a full search would count them twice and report a clash that
    // is not there. Actions are searched in full, and keys_of() is told to leave them out for the
    // same reason.
    std::vector<QKeySequence> main_keys;
    for (QShortcut* s : window->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        main_keys.push_back(s->key());
    for (QAction* a : window->findChildren<QAction*>())
        if (!a->shortcut().isEmpty()) main_keys.push_back(a->shortcut());
    for (const auto& [name, w] : {std::pair<const char*, QWidget*>{"search", window->search_screen},
                                  {"patient", window->patient_screen},
                                  {"book", window->appointment_book}}) {
        std::vector<QKeySequence> k = keys_of(w, false);
        // Each page is joined with the main window's keys but not with the other pages. A page key
        // that clashes with a menu key is caught, while two pages may share one, as the patient
        // and the book both do with Escape.
        k.insert(k.end(), main_keys.begin(), main_keys.end());
        windows.emplace_back(name, k);
    }
    windows.emplace_back("chart", keys_of(chart, false));

    QStringList listed;
    for (const keys::Key& k : keys::all()) listed << k.key;
    for (const auto& [name, list] : windows) {
        std::set<QString> seen;
        for (const QKeySequence& k : list) {
            // Qt writes the main key as "Return" and the keypad's as "Enter". Both become "Enter"
            // here to match Help's wording, so a page that binds the two separately would be
            // reported as using one key twice.
            const QString text = k.toString(QKeySequence::NativeText).replace("Return", "Enter");
            EXPECT_TRUE(seen.insert(text).second) << name << ": " << text.toStdString() << " twice";
            // Alt keys, such as those of the menus, must still be unique but need no line in Help.
            if (!text.startsWith(QLatin1String("Alt+"))) {
                EXPECT_TRUE(listed.contains(text)) << name << ": " << text.toStdString() << " not in Help";
            }
        }
        // Guards against an empty search: if no keys were found, the loop above would pass without
        // checking anything.
        EXPECT_GE(seen.size(), 4u) << name;
    }
    // Each menu entry with a key shows it.
    QStringList shown_keys;
    for (QAction* a : window->findChildren<QAction*>())
        if (!a->shortcut().isEmpty()) shown_keys << a->text() + " " + a->shortcut().toString();
    // findChildren gives no order worth relying on, so the list is sorted before comparing. The
    // comparison is exact: a new menu entry with a key has to be added here.
    shown_keys.sort();
    EXPECT_EQ(shown_keys, (QStringList{"Appointment Book F2", "Keyboard Shortcuts Ctrl+F1", "Lock Ctrl+L",
                                       "Send Reminders\u2026 Ctrl+M", "User Guide F1"}));
    KeyboardHelpDialog help;
    EXPECT_EQ(help.table->rowCount(), static_cast<int>(keys::all().size()));
}

// Characters arrive one at a time, as from a keyboard, so the field also passes through unfinished
// texts: "930" is "9" and "93" before it reads as 9:30.
TEST_F(KeyboardTest, TimeFieldTakesATimeTypedInOneGo) {
    const std::pair<const char*, QTime> typed[] = {
        {"1600", QTime(16, 0)}, {"16:00", QTime(16, 0)}, {"4 pm", QTime(16, 0)},
        {"930", QTime(9, 30)},  {"12 am", QTime(0, 0)},  {"4:30pm", QTime(16, 30)},
    };
    for (const auto& [text, time] : typed) {
        // A new field for each text, so nothing carries over. It starts at 9:00, which none of the
        // texts means, so a field that ignored the typing would fail.
        TimeField field(QTime(9, 0));
        field.show();
        field.setFocus();
        QTest::keyClicks(&field, QLatin1String(text));
        EXPECT_EQ(field.time(), time) << text;
    }
    // A typo keeps the last time that read; Backspace takes back one character.
    TimeField field(QTime(9, 0));
    field.show();
    field.setFocus();
    // 79 is no minute, so the field stays at 16:00, the hour typed first.
    QTest::keyClicks(&field, "1679");
    EXPECT_EQ(field.time(), QTime(16, 0));
    // Two characters go, which leaves "16"; adding "45" gives "1645", so 16:45. Had Backspace
    // cleared the whole text, the hour would be lost.
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClicks(&field, "45");
    EXPECT_EQ(field.time(), QTime(16, 45));
}

}  // namespace

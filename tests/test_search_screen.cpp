/*
 * Drives the patient search and registration screen through its real widgets, against a database
 * and a photo folder belonging to the test. The fixture puts the screen inside a window that
 * records which patients it was asked to open; a test fills the fields, clicks, and then compares
 * the stored row, the files, the dialogs shown and the recorded ids. Searches may answer after the
 * call that starts them, so settle() has to run before the table is read. Rows that the form
 * cannot produce are inserted with plain SQL.
 */
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/dialect.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/navigator.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/search_screen.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using dialogs::testing::shown;
using search_screen::_fmt_date;

namespace {

// A top-level window that offers navigation and records what it was asked.
class RecordingWindow : public QWidget, public Navigator {
public:
    // Only notes the id, so a test can check which patient was opened and how many times.
    void open_patient(qint64 patient_id) override { opened.push_back(patient_id); }
    void show_search() override {}
    // Ids in the order they were asked for; still empty when a registration was refused or failed
    // before navigation.
    std::vector<qint64> opened;
};

// Read from the clock at each call, so the expected dates of birth move with the current year.
int this_year() {
    return QDate::currentDate().year();
}

// The text the screen writes into the date field for an age, which it takes as a birth on 1
// January: age 35 in 2025 gives 01-01-1990.
QString jan_first(int year) {
    return QStringLiteral("01-01-%1").arg(year);
}

// Every cell of the row must hold an item, since item() returns null for an unset cell and is
// dereferenced here. Blank cells in the list are therefore items with empty text.
QStringList row_texts(const QTableWidget* table, int row) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c) out << table->item(row, c)->text();
    return out;
}

// Finds a button by its exact caption, for those looked up without an object name. Null means no
// match, which the layout test checks for "Add Photo" before the others click it.
QPushButton* button(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// A real small image file.
QString make_image(const TempEnv& env, const QString& name, int w = 40, int h = 20) {
    // The default size is twice as wide as it is high, so a preview that lost the proportions
    // would show a wrong size.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = env.path(name);
    // The format is taken from the suffix, so the name needs one that Qt can write. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(image.save(path, QFileInfo(name).suffix().toLatin1().constData())) << name.toStdString();
    return path;
}

// A file that cannot be opened reads as empty, so a comparison with known content fails instead of
// stopping the test.
QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes rows the screens could not produce themselves (null OPD numbers, odd dates).
void insert_raw(qint64 id, const QVariant& opd, const QVariant& created, const QString& name,
                const QVariant& sex, const QVariant& mobile) {
    database::with_session([&](database::Session& s) {
        // The values are bound in the order of the columns, not of the parameters: created comes
        // last here although it is the third argument.
        s.write(
            "INSERT INTO patients (id, opd_no, name, sex, mobile, created_date) VALUES (?, ?, ?, ?, ?, ?)",
            {id, opd, name, sex, mobile, created});
        // The server's identity goes on past the ids given here, as the file's does.
        if (s.server()) s.query(dialect::reset_identity(QStringLiteral("patients")).constData());
    });
}

}  // namespace

// A date is read from the first ten characters and shown as dd-MM-yyyy; a value that does not read
// comes back unchanged, so odd stored dates stay visible. "2024-3-5" reads, but "2024-3-5 10:30"
// is cut to "2024-3-5 1", which does not.
TEST(SearchScreenFormat, ListDate) {
    const struct {
        QVariant value;
        QString shown;
    } cases[] = {
        {QVariant(), ""},
        {QString(""), ""},
        {QString("2024-03-05"), "05-03-2024"},
        {QString("2024-3-5"), "05-03-2024"},
        {QString("2024-03-05 10:30:00"), "05-03-2024"},  // only the first ten characters are read
        {QString("2024-3-5 10:30"), "2024-3-5 10:30"},   // its first ten do not read: shown whole
        {QString("2024-02-30"), "2024-02-30"},
        {QString(" 2024-03-05"), " 2024-03-05"},
        {QString("05-03-2024"), "05-03-2024"},
        {QString("5/3/2024"), "5/3/2024"},
        {QVariant::fromValue<qint64>(20240305), "20240305"},
    };
    for (const auto& c : cases) EXPECT_EQ(_fmt_date(c.value), c.shown) << c.value.toString().toStdString();
}

class SearchScreenTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The window is the parent, so the screen finds its navigator above it and is deleted
        // together with it.
        screen = new SearchScreen(&window);
    }
    // On the clinic server the list fills when the search's answer arrives.
    void settle() const {
        // Runs the event loop until no search is pending, for ten seconds at most. A failed ASSERT
        // leaves only this method, so the calling test goes on with the failure recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->_searching(); }, 10000));
    }
    RecordingWindow window;
    SearchScreen* screen = nullptr;  // owned by the window
};

// Pins the captions, sizes and object names. The other tests depend on some of them: they find the
// registration button as "btn_primary" and the photo button by its caption.
TEST_F(SearchScreenTest, LayoutNamesAndColumns) {
    const QTableWidget* t = screen->table;
    EXPECT_EQ(t->objectName(), "patient_table");
    // Stops here on a wrong count, because the loop below dereferences the header item of six
    // columns.
    ASSERT_EQ(t->columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < 6; ++c) headers << t->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"OPD ID", "Date", "Name", "Sex", "Visits", "Mobile"}));
    EXPECT_EQ(t->columnWidth(0), 60);
    EXPECT_EQ(t->columnWidth(1), 110);
    EXPECT_EQ(t->columnWidth(3), 50);
    EXPECT_EQ(t->columnWidth(4), 50);
    // Column 2 is the name, which takes up the spare width while the short columns keep theirs.
    EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
    EXPECT_TRUE(t->horizontalHeader()->stretchLastSection());
    EXPECT_TRUE(t->alternatingRowColors());
    EXPECT_EQ(t->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);

    const auto* header = screen->findChild<QLabel*>("section_header");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "SEARCH");
    EXPECT_EQ(screen->search_input->placeholderText(), "Name or Mobile...");
    const auto* box = screen->findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "New Patient");
    EXPECT_EQ(box->minimumWidth(), 220);
    EXPECT_EQ(box->maximumWidth(), 260);
    EXPECT_EQ(screen->f_age->maximumWidth(), 45);
    EXPECT_EQ(screen->f_sex->count(), 3);
    EXPECT_EQ(screen->photo_label->size(), QSize(80, 80));
    EXPECT_EQ(screen->photo_label->text(), "No Photo");
    const auto* save = screen->findChild<QPushButton*>("btn_primary");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), "New Patient File");
    EXPECT_NE(button(screen, "Add Photo"), nullptr);
}

// The age is the days since birth divided by 365 and rounded down, with leap days ignored: 3650
// days give 10 and 3649 give 9. Rounding goes down below zero too, so tomorrow gives -1 and 366
// days ahead give -2, where C++ integer division would give 0 and -1. Text that is not a full
// day-month-year date leaves the age as it was.
TEST_F(SearchScreenTest, DateOfBirthSetsTheAgeWithoutFeedback) {
    const QDate today = QDate::currentDate();
    const struct {
        QString dob;
        QString age;  // expected; "42" means left alone
    } cases[] = {
        {"15-08-2000", QString::number(QDate(2000, 8, 15).daysTo(today) / 365)},
        {" 15-8-2000 ", QString::number(QDate(2000, 8, 15).daysTo(today) / 365)},
        {today.addDays(-3650).toString("dd-MM-yyyy"), "10"},
        {today.addDays(-3649).toString("dd-MM-yyyy"), "9"},
        {today.toString("dd-MM-yyyy"), "0"},
        {today.addDays(1).toString("dd-MM-yyyy"), "-1"},  // a future date
        {today.addDays(366).toString("dd-MM-yyyy"), "-2"},
        {"31-02-2000", "42"},
        {"2000-08-15", "42"},
        {"15-08-20", "42"},  // half typed
        {"", "42"},          // deleted
    };
    for (const auto& c : cases) {
        {
            // Blocked so that removing the previous case's date does not reach the code that works
            // out the age.
            const QSignalBlocker quiet(screen->f_dob);
            screen->f_dob->clear();
        }
        screen->f_age->setText("42");
        // Attached after the 42 is in place, so it counts only what the date of birth causes.
        QSignalSpy age_changes(screen->f_age, &QLineEdit::textChanged);
        screen->f_dob->setText(c.dob);
        EXPECT_EQ(screen->f_age->text(), c.age) << c.dob.toStdString();
        EXPECT_EQ(screen->f_dob->text(), c.dob) << "the age must not write back";
        // The age text changes without emitting textChanged. Had it been emitted, the age would in
        // turn set the date to 1 January and overwrite the day and month just typed.
        EXPECT_EQ(age_changes.count(), 0);
    }
}

// The date becomes 1 January of this year less the age. A sign and surrounding spaces are
// accepted, so "-3" gives a year three ahead and " 7 " counts as 7. Text that is not a whole
// number leaves the date alone.
TEST_F(SearchScreenTest, AgeSetsTheDateOfBirthWithoutFeedback) {
    const int y = this_year();
    const std::pair<QString, QString> cases[] = {
        {"35", jan_first(y - 35)}, {"0", jan_first(y)},       {"-3", jan_first(y + 3)},
        {"+5", jan_first(y - 5)},  {" 7 ", jan_first(y - 7)}, {"abc", "15-08-2000"},
        {"3a", "15-08-2000"},      {"", "15-08-2000"},        {"-", "15-08-2000"},
    };
    for (const auto& [age, dob] : cases) {
        {
            // The same precaution in the other direction: emptying the age must not act on the
            // date of birth.
            const QSignalBlocker quiet(screen->f_age);
            screen->f_age->clear();
        }
        screen->f_dob->setText("15-08-2000");
        // Starts after the starting date is set, as that line can emit a change of its own.
        QSignalSpy dob_changes(screen->f_dob, &QLineEdit::textChanged);
        screen->f_age->setText(age);
        EXPECT_EQ(screen->f_dob->text(), dob) << age.toStdString();
        EXPECT_EQ(screen->f_age->text(), age) << "the date of birth must not write back";
        EXPECT_EQ(dob_changes.count(), 0);
    }
}

// The name is trimmed before it is checked, so three spaces count as no name. The refusal comes
// before anything is stored and keeps the other fields, so the user can add the name and press
// again.
TEST_F(SearchScreenTest, NameOfOnlySpacesIsRefused) {
    screen->f_name->setText("   ");
    screen->f_mobile->setText("98765");
    screen->findChild<QPushButton*>("btn_primary")->click();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].kind, "warning");
    EXPECT_EQ(shown()[0].title, "Required");
    EXPECT_EQ(shown()[0].text, "Patient name is required.");
    EXPECT_TRUE(database::search_patients().empty());
    EXPECT_EQ(screen->f_mobile->text(), "98765");
    EXPECT_TRUE(window.opened.empty());
}

TEST_F(SearchScreenTest, RegistrationWithPhotoStoresMovesClearsAndOpens) {
    // Eleven earlier patients make the new id 12, which shows the OPD number padded to four digits
    // and a photo named after the id rather than after a fixed name.
    for (int i = 1; i <= 11; ++i)
        database::save_patient(Patient{.name = QStringLiteral("Earlier %1").arg(i)});
    const QString photos = env.path("photos");
    // A file already named after the new id belongs to no patient and is replaced.
    ASSERT_TRUE(QDir().mkpath(photos));
    {
        QFile stale(photos + "/12.JPG");
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    // The capitals matter: the extension is carried over as it is, so the stored copy is 12.JPG.
    const QString scan = make_image(env, "scan.JPG");

    // The file dialog is answered from this queue, so the choice has to be queued before the
    // click.
    dialogs::testing::queue_file(scan);
    button(screen, "Add Photo")->click();
    EXPECT_EQ(screen->_selected_photo_path, scan);
    // 40 by 20 fitted into the 80 by 80 label with its proportions kept gives 80 by 40.
    EXPECT_EQ(screen->photo_label->pixmap().size(), QSize(80, 40));

    // Name, mobile, address and history carry blanks at their ends that must go, while the space
    // inside the mobile number must stay.
    screen->f_name->setText("  Asha Rao ");
    screen->f_dob->setText("15-08-2000");
    screen->f_sex->setCurrentText("Female");
    screen->f_mobile->setText(" 98765 43210 ");
    screen->f_address->setPlainText("  12 Temple Road\n");
    screen->f_history->setPlainText(" Diabetic ");
    screen->findChild<QPushButton*>("btn_primary")->click();
    // The streamed text is evaluated only when the check fails, so shown()[0] is not read from an
    // empty list.
    EXPECT_TRUE(shown().empty()) << shown()[0].text.toStdString();

    const auto row = database::get_patient(12);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("opd_no"), "0012");
    EXPECT_EQ(row->text("name"), "Asha Rao");
    // Typed as dd-MM-yyyy but stored as yyyy-MM-dd.
    EXPECT_EQ(row->text("dob"), "2000-08-15");
    EXPECT_EQ(row->text("sex"), "Female");
    EXPECT_EQ(row->text("mobile"), "98765 43210");
    EXPECT_EQ(row->text("address"), "12 Temple Road");
    EXPECT_EQ(row->text("medical_history"), "Diabetic");
    EXPECT_EQ(row->text("status"), "Open");
    EXPECT_EQ(row->text("photo_path"), QDir(photos).filePath("12.JPG"));
    // Equal bytes show both that the stale file was replaced and that the image was copied without
    // being encoded again.
    EXPECT_EQ(bytes_of(photos + "/12.JPG"), bytes_of(scan));
    // The working copy, named tmp with the photo's extension, must not stay behind.
    EXPECT_FALSE(QFile::exists(photos + "/tmp.JPG"));
    EXPECT_TRUE(QFile::exists(scan)) << "the chosen file is copied, not moved";

    EXPECT_EQ(window.opened, std::vector<qint64>{12});
    settle();
    // The registration refreshes the list by itself, and the newest patient stands first.
    EXPECT_EQ(screen->table->item(0, 0)->text(), "0012");
    EXPECT_TRUE(screen->f_name->text().isEmpty());
    EXPECT_TRUE(screen->f_dob->text().isEmpty());
    EXPECT_TRUE(screen->f_age->text().isEmpty());
    EXPECT_EQ(screen->f_sex->currentText(), "Male");
    EXPECT_TRUE(screen->f_mobile->text().isEmpty());
    EXPECT_TRUE(screen->f_address->toPlainText().isEmpty());
    EXPECT_TRUE(screen->f_history->toPlainText().isEmpty());
    EXPECT_TRUE(screen->photo_label->pixmap().isNull());
    EXPECT_EQ(screen->photo_label->text(), "No Photo");
    // A path left here would attach this photo to the next patient registered.
    EXPECT_TRUE(screen->_selected_photo_path.isNull());
}

// A readable date field decides what is stored; when it is empty, the age gives 1 January of the
// birth year. With no age, an empty or unreadable date is stored as null. A date typed as
// 2000-08-15 is stored as well, although it does not set the age on the form.
TEST_F(SearchScreenTest, StoredDateOfBirthFromTheFields) {
    const int y = this_year();
    const struct {
        QString age;  // typed first
        QString dob;  // then the date of birth as it stands at registration
        QVariant stored;
    } cases[] = {
        {"35", "", QStringLiteral("%1-01-01").arg(y - 35)},  // age filled, date emptied by hand
        {"-3", "", QStringLiteral("%1-01-01").arg(y + 3)},
        {"0", "", QStringLiteral("%1-01-01").arg(y)},
        {"", "15-08-2000", "2000-08-15"},
        {"", "2000-08-15", "2000-08-15"},
        {"", "31-02-2000", QVariant()},
        {"", "15-8-2000xy", QVariant()},
        {"", "", QVariant()},
    };
    for (const auto& c : cases) {
        // Each registration clears the form, so the name has to be typed again for every case.
        screen->f_name->setText("Patient");
        // The age goes in first because it fills in the date; the line after it then decides what
        // the date field holds at registration.
        screen->f_age->setText(c.age);
        screen->f_dob->setText(c.dob);
        // Emptied so that the single id found below belongs to this case.
        window.opened.clear();
        screen->findChild<QPushButton*>("btn_primary")->click();
        ASSERT_EQ(window.opened.size(), 1u);
        const auto row = database::get_patient(window.opened[0]);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->value("dob"), c.stored) << c.age.toStdString() << " / " << c.dob.toStdString();
        // Without a chosen photo the column stays null instead of holding an empty path.
        EXPECT_TRUE(row->is_null("photo_path"));
    }
    EXPECT_TRUE(shown().empty());
}

TEST_F(SearchScreenTest, PhotoChoicePreviewAndCancel) {
    // Taller than wide this time, so the height sets the limit: 20 by 40 becomes 40 by 80.
    const QString first = make_image(env, "first.png", 20, 40);
    dialogs::testing::queue_file(first);
    button(screen, "Add Photo")->click();
    EXPECT_EQ(screen->photo_label->pixmap().size(), QSize(40, 80));
    EXPECT_TRUE(screen->photo_label->text().isEmpty());

    button(screen, "Add Photo")->click();  // cancelled: nothing queued
    // Cancelling a second choice keeps the first photo, both the path and the preview.
    EXPECT_EQ(screen->_selected_photo_path, first);
    EXPECT_EQ(screen->photo_label->pixmap().size(), QSize(40, 80));

    // Not an image: no preview and no "No Photo", but it is still registered.
    const QString broken = env.path("broken.bmp");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image");
    }
    dialogs::testing::queue_file(broken);
    button(screen, "Add Photo")->click();
    EXPECT_EQ(screen->_selected_photo_path, broken);
    // The earlier preview has to go, or the form would show the first photo while registering
    // another file.
    EXPECT_TRUE(screen->photo_label->pixmap().isNull());
    EXPECT_TRUE(screen->photo_label->text().isEmpty());
    screen->f_name->setText("Ravi");
    screen->findChild<QPushButton*>("btn_primary")->click();
    ASSERT_EQ(window.opened.size(), 1u);
    // The extension is enough to name the copy, and the content goes over byte for byte without
    // having to be an image.
    EXPECT_EQ(bytes_of(env.path("photos/1.bmp")), QByteArray("not an image"));
}

// Takes one form through two failures and then a success. The fields survive each failure, and the
// last step relies on that.
TEST_F(SearchScreenTest, PhotoFailuresReachTheGuardAndAreNotSwallowed) {
    // A chosen file that has gone: nothing is stored and the form stays.
    screen->_selected_photo_path = env.path("gone.jpg");
    screen->f_name->setText("Meena");
    screen->findChild<QPushButton*>("btn_primary")->click();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, "Error");
    EXPECT_TRUE(database::search_patients().empty());
    EXPECT_EQ(screen->f_name->text(), "Meena");
    EXPECT_TRUE(window.opened.empty());

    // The final name is taken by something that cannot be replaced.
    dialogs::testing::clear();
    // A folder named 1.png stands where the first patient's photo belongs. With another folder
    // inside it, it can be neither removed as a file nor replaced by a rename.
    ASSERT_TRUE(QDir().mkpath(env.path("photos/1.png/inside")));
    screen->_selected_photo_path = make_image(env, "face.png");
    screen->findChild<QPushButton*>("btn_primary")->click();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, "Error");
    EXPECT_TRUE(shown()[0].text.contains("1.png")) << shown()[0].text.toStdString();
    EXPECT_TRUE(window.opened.empty());
    EXPECT_EQ(screen->f_name->text(), "Meena");
    // All or nothing: no patient, and no file of the attempt.
    EXPECT_TRUE(database::search_patients().empty());
    // QDir::Files leaves out the blocking folder, so an empty list means that no copy remains,
    // neither under the final name nor under a working one.
    EXPECT_EQ(QDir(env.path("photos")).entryList(QDir::Files), QStringList{});

    // Once the name is free, pressing the button again registers the patient once.
    dialogs::testing::clear();
    ASSERT_TRUE(QDir(env.path("photos/1.png")).removeRecursively());
    // Nothing is typed or chosen again: the name and the photo path are still those of the failed
    // attempt.
    screen->findChild<QPushButton*>("btn_primary")->click();
    EXPECT_TRUE(shown().empty());
    ASSERT_EQ(database::search_patients().size(), 1u);
    // The server's sequence does not take back the id of the failed attempt.
    const qint64 id = test_server::running_on_server() ? 2 : 1;
    EXPECT_EQ(window.opened, std::vector<qint64>{id});
    const QString photo = QStringLiteral("%1.png").arg(id);
    // The photo is named after the id really given, so it is 2.png on the server and 1.png with
    // the file.
    EXPECT_EQ(database::get_patient(id)->text("photo_path"), QDir(env.path("photos")).filePath(photo));
    EXPECT_EQ(QDir(env.path("photos")).entryList(QDir::Files), QStringList{photo});
}

// Without an extension the photo would be named like the patient's image folder.
TEST_F(SearchScreenTest, APhotoNamedWithoutAnExtensionTakesItsFormatsAndTheImageFolderStaysFree) {
    const QString scan = make_image(env, "scan.png");
    // The file keeps its PNG content but loses its suffix, so the format can be told only from the
    // bytes.
    ASSERT_TRUE(QFile::rename(scan, env.path("scan")));
    dialogs::testing::queue_file(env.path("scan"));
    button(screen, "Add Photo")->click();
    screen->f_name->setText("Ravi");
    screen->findChild<QPushButton*>("btn_primary")->click();
    ASSERT_TRUE(shown().empty()) << shown()[0].text.toStdString();
    EXPECT_EQ(database::get_patient(1)->text("photo_path"), env.path("photos/1.png"));

    PatientScreen patient;
    patient.resize(1000, 600);
    patient.show();
    patient.load_patient(1);
    // This picker takes several files at once, so its answer is queued as a list.
    dialogs::testing::queue_files({make_image(env, "xray.jpg")});
    patient._add_xray_image();
    EXPECT_TRUE(shown().empty()) << shown()[0].text.toStdString();
    // The patient's images go into a folder named after the id alone, which stands beside the
    // photo 1.png.
    EXPECT_TRUE(QFile::exists(env.path("photos/1/xray.jpg")));
    // The gallery fills after the call that adds the image, so the captions are read only once it
    // is no longer busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !patient._gallery_busy(); }, 10000));
    const auto captions = patient.gallery_scroll->widget()->findChildren<QLabel*>();
    EXPECT_TRUE(
        std::any_of(captions.begin(), captions.end(), [](QLabel* l) { return l->text() == "xray.jpg"; }));

    // A file that is no image and has no extension is refused before anything is stored or copied.
    {
        QFile notes(env.path("notes"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not an image");
    }
    dialogs::testing::queue_file(env.path("notes"));
    button(screen, "Add Photo")->click();
    screen->f_name->setText("Kavya");
    screen->findChild<QPushButton*>("btn_primary")->click();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, "Error");
    EXPECT_TRUE(shown()[0].text.contains("not an image")) << shown()[0].text.toStdString();
    EXPECT_EQ(database::search_patients().size(), 1u);
    // Only the first patient's photo is there, so the refused file left no copy.
    EXPECT_EQ(QDir(env.path("photos")).entryList(QDir::Files), QStringList{"1.png"});
    EXPECT_EQ(screen->f_name->text(), "Kavya");
}

// The working copy of a .jpg photo is also called tmp.jpg, so here the chosen file already has
// that name. It must survive with its content, and the patient still gets a copy as 1.jpg.
TEST_F(SearchScreenTest, TheLeftoverTemporaryPhotoChosenAsThePhotoIsKept) {
    ASSERT_TRUE(QDir().mkpath(env.path("photos")));
    const QString leftover = make_image(env, "photos/tmp.jpg");
    // Read before registration, so the comparisons below do not depend on what happens to the
    // file.
    const QByteArray bytes = bytes_of(leftover);
    dialogs::testing::queue_file(leftover);
    button(screen, "Add Photo")->click();
    screen->f_name->setText("Asha");
    screen->findChild<QPushButton*>("btn_primary")->click();
    ASSERT_TRUE(shown().empty()) << shown()[0].text.toStdString();
    EXPECT_EQ(bytes_of(leftover), bytes);
    EXPECT_EQ(bytes_of(env.path("photos/1.jpg")), bytes);
    EXPECT_EQ(database::get_patient(1)->text("photo_path"), env.path("photos/1.jpg"));
}

// Rows are listed newest first. The OPD cell falls back to the plain id when the number is null or
// empty, null sex and mobile show as blank, and a date that does not read is shown as stored.
TEST_F(SearchScreenTest, ListCellsAndOpeningARow) {
    insert_raw(1, QVariant(), "2024-03-05", "Null Opd", QVariant(), QVariant());
    insert_raw(2, QString(""), "05/03/2024", "Empty Opd", "Other", "12345");
    const qint64 three =
        database::save_patient(Patient{.name = "Registered", .sex = "Female", .mobile = "555"});
    // All three records share one date and the Visits cell still reads 3, so records are counted
    // and not separate days.
    for (int v = 0; v < 3; ++v)
        database::save_workdone(WorkDone{.patient_id = three, .work_date = "2024-01-01"});
    // The rows were written straight to the database, so the screen is told to load them.
    screen->load_patients();
    settle();

    ASSERT_EQ(screen->table->rowCount(), 3);
    const QString today = QDate::currentDate().toString("dd-MM-yyyy");
    EXPECT_EQ(row_texts(screen->table, 0), (QStringList{"0003", today, "Registered", "Female", "3", "555"}));
    EXPECT_EQ(row_texts(screen->table, 1),
              (QStringList{"2", "05/03/2024", "Empty Opd", "Other", "0", "12345"}));
    EXPECT_EQ(row_texts(screen->table, 2), (QStringList{"1", "05-03-2024", "Null Opd", "", "0", ""}));

    // A narrower search reuses the rows; the ids must follow the new contents.
    screen->search_input->setText("null");
    settle();
    ASSERT_EQ(screen->table->rowCount(), 1);
    EXPECT_EQ(screen->table->item(0, 0)->data(Qt::UserRole).toLongLong(), 1);
    screen->search_input->setText("");
    settle();
    ASSERT_EQ(screen->table->rowCount(), 3);
    // The first cell carries the patient id as data, apart from its text: this row reads 0003 but
    // holds 3.
    EXPECT_EQ(screen->table->item(0, 0)->data(Qt::UserRole).toLongLong(), 3);

    // The click lands in the Visits column, so the id has to be fetched from the first cell of the
    // same row; row 1 holds patient 2.
    Q_EMIT screen->table->doubleClicked(screen->table->model()->index(1, 4));
    EXPECT_EQ(window.opened, std::vector<qint64>{2});

    SearchScreen alone;  // no navigator above it: nothing happens
    alone._open_patient(alone.table->model()->index(0, 0));
    EXPECT_TRUE(shown().empty());
}

TEST_F(SearchScreenTest, SearchTextOfOnlySpacesListsTheNewestThreeHundred) {
    database::with_session([](database::Session& s) {
        // One patient more than the list shows, so the oldest, P1, must drop out and P2 ends up
        // last.
        for (int i = 1; i <= 301; ++i)
            s.write("INSERT INTO patients (name, mobile) VALUES (?, ?)", {QStringLiteral("P%1").arg(i), "9"});
    });
    screen->search_input->setText("   ");
    settle();
    ASSERT_EQ(screen->table->rowCount(), 300);
    EXPECT_EQ(screen->table->item(0, 2)->text(), "P301");
    EXPECT_EQ(screen->table->item(299, 2)->text(), "P2");

    screen->search_input->setText(" P30 ");  // trimmed: P30 and P300, P301
    settle();
    EXPECT_EQ(screen->table->rowCount(), 3);
    // The exact match is not moved to the top: the order stays newest first, P301, P300, P30.
    EXPECT_EQ(screen->table->item(2, 2)->text(), "P30");
}

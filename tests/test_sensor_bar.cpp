// New X-rays from the sensor folder in the patient file: offered once
// complete, a DICOM file naming another patient said and asked about,
// attached to the open patient only on "Attach", once.
#include "core/photos/photos.h"
#include "core/store/database.h"
#include "core/xray/sensor_folder.h"
#include "support/dicom_fixture.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/screens/gallery.h"
#include "ui/screens/patient_screen.h"
#include "ui/xray/sensor_bar.h"
#include "ui/xray/sensor_watch.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Each test gets two patients, a sensor folder inside its own temporary directory and a
// PatientScreen that is really on screen. The bar is a child of the screen and is only looked up
// here, so its pointer is dead once the screen is reset.
class SensorBarTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ravi = database::save_patient(Patient{.name = "Ravi"});
        asha = database::save_patient(Patient{.name = "Asha Kumar"});
        sensor = env.path(QStringLiteral("sensor"));
        QDir().mkpath(sensor);
        sensor_folder::set_folder(sensor);
        // The watch is one instance shared by the whole process. It is restarted after the folder
        // and the intervals are set and before the screen is built, so no test starts on the
        // settings of the one before.
        SensorWatch::instance()._set_intervals(30, 150);
        SensorWatch::instance().restart();
        screen = std::make_unique<PatientScreen>();
        screen->resize(1200, 700);
        // isVisible() is true only when every parent is shown as well, so the checks on the bar
        // need a screen that is shown.
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        bar = screen->findChild<SensorBar*>();
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override {
        // The screen goes before the folder is changed, so it does not react to the restart. The
        // watch outlives the fixture and must not stay on this test's folder.
        screen.reset();
        sensor_folder::set_folder(QString());
        SensorWatch::instance().restart();
    }
    void load(qint64 id) {
        // The spy is made before the call, so a signal sent during load_patient() is counted too.
        // A failed wait ends only this helper, not the test that called it.
        QSignalSpy done(screen.get(), &PatientScreen::gallery_loaded);
        screen->load_patient(id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0 && !screen->_gallery_busy(); }, 20000));
    }
    // Files only, sorted by name, so the result can be compared with a fixed list. A folder that
    // does not exist yet gives an empty list.
    QStringList in_patient_folder(qint64 id) const {
        return QDir(photos::folder_for(id)).entryList(QDir::Files, QDir::Name);
    }
    qint64 ravi = 0, asha = 0;
    QString sensor;
    std::unique_ptr<PatientScreen> screen;
    SensorBar* bar = nullptr;
};

TEST_F(SensorBarTest, NewFilesOfferedAndAttachedOnceOnClick) {
    load(ravi);
    EXPECT_FALSE(bar->isVisible());
    QImage film(120, 90, QImage::Format_Grayscale8);
    film.fill(100);
    ASSERT_TRUE(film.save(QDir(sensor).filePath(QStringLiteral("IMG_0002.jpg"))));
    // The DICOM file carries Asha's OPD number as its patient ID, read back from her record. The
    // warning expected below turns that number into her name.
    const QString asha_opd = database::get_patient(asha)->text(QStringLiteral("opd_no"));
    ASSERT_TRUE(dicom_fixture::write(QDir(sensor).filePath(QStringLiteral("IMG_0001.dcm")),
                                     dicom_fixture::Fixture{.patient_id = asha_opd.toStdString()}));
    // The two files may be offered one after the other, so a visible bar is not enough: both ticks
    // are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->_ticks().size() == 2; }, 10000));
    EXPECT_EQ(bar->_title()->text(), QStringLiteral("2 new X-rays from the sensor \u2014 Attach to Ravi"));
    EXPECT_EQ(bar->_warning()->text(),
              QStringLiteral("IMG_0001.dcm names Asha Kumar (OPD %1), not Ravi.").arg(asha_opd));
    // Nothing is attached before the click.
    EXPECT_TRUE(in_patient_folder(ravi).isEmpty());
    // The file naming another patient is not ticked: the JPEG alone goes.
    QCheckBox* dicom_tick = nullptr;
    // Looked up by file name, so the test does not depend on the order of the ticks.
    for (QCheckBox* t : bar->_ticks())
        if (t->text() == QStringLiteral("IMG_0001.dcm")) dicom_tick = t;
    ASSERT_NE(dicom_tick, nullptr);
    EXPECT_FALSE(dicom_tick->isChecked());
    QTest::mouseClick(bar->_attach_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->_busy() && bar->_ticks().size() == 1; }, 10000));
    EXPECT_EQ(in_patient_folder(ravi), QStringList{"IMG_0002.jpg"});
    // An attached file also ends up in the "Attached" subfolder of the sensor folder, while the
    // DICOM file stays on offer.
    EXPECT_EQ(QDir(QDir(sensor).filePath("Attached")).entryList(QDir::Files), QStringList{"IMG_0002.jpg"});
    EXPECT_EQ(bar->_title()->text(), QStringLiteral("1 new X-ray from the sensor \u2014 Attach to Ravi"));

    // Ticked anyway: asked, and "No" (the default) attaches nothing.
    bar->_ticks()[0]->setChecked(true);
    // Queued before the click, because the question comes up while the click is being handled.
    dialogs::testing::queue_button(QMessageBox::No);
    QTest::mouseClick(bar->_attach_button(), Qt::LeftButton);
    EXPECT_EQ(in_patient_folder(ravi), QStringList{"IMG_0002.jpg"});
    // The tick survives the "No", so the second click asks about the same file again.
    dialogs::testing::queue_button(QMessageBox::Yes);
    QTest::mouseClick(bar->_attach_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->_busy() && !bar->isVisible(); }, 10000));
    EXPECT_EQ(in_patient_folder(ravi), (QStringList{"IMG_0001.dcm", "IMG_0002.jpg"}));
    // The pane shows them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !screen->_gallery_busy() && screen->_gallery->_shown_paths().size() == 2; }, 10000));
}

// The bar follows the patient open: another patient's file sees the same offers under its own name.
TEST_F(SensorBarTest, BarNamesThePatientOpen) {
    // The file is there before any patient is opened, and the offer is expected once Asha is.
    QImage film(60, 40, QImage::Format_Grayscale8);
    film.fill(30);
    ASSERT_TRUE(film.save(QDir(sensor).filePath(QStringLiteral("a.jpg"))));
    load(asha);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 10000));
    EXPECT_EQ(bar->_title()->text(),
              QStringLiteral("1 new X-ray from the sensor \u2014 Attach to Asha Kumar"));
    // Nothing was attached in between, so the same file is still on offer and the name in the
    // title is what changes.
    load(ravi);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->_title()->text().endsWith(QStringLiteral("Ravi")); }, 10000));
}

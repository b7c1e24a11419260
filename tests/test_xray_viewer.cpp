// The X-ray viewer on the offscreen platform: opened from the pane, levels
// from the file, a length measured in millimetres, settings kept and
// restored, the file never changed, unreadable files explained, the next
// image, calibration, comparing and the printed page.
#include "core/photos/photos.h"
#include "core/staff/access_log.h"
#include "core/staff/roles.h"
#include "core/store/database.h"
#include "core/xray/view_store.h"
#include "support/dicom_fixture.h"
#include "support/pdf_text.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/screens/gallery.h"
#include "ui/screens/patient_screen.h"
#include "ui/staff/access_lines.h"
#include "ui/xray/xray_canvas.h"
#include "ui/xray/xray_decode.h"
#include "ui/xray/xray_viewer.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Drives the viewer by its actions, keys and mouse events on images written into a patient's
// folder, then checks the canvas, the stored view settings and the exported files. Opening a
// viewer goes through the fixture's open(), which waits until loading has ended, because the
// canvas has nothing to check before that. Stored settings are read only after close() and
// _wait_for_saves(), as saving may outlast the window. One test calls the decoder directly,
// without a viewer. The digest of a file that cannot be opened is empty.
QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A periapical-like 16-bit picture: a dark background and a brighter tooth in the middle.
dicom_fixture::Fixture periapical() {
    // Columns 141 to 259 are the bright ones. With the slope of 10 a row, the background runs from
    // 10000 to 12990 and the bright band from 35000 to 37990. A pixel is 0.1 mm, so 10 pixels make
    // a millimetre; the length test counts on this.
    return dicom_fixture::Fixture{
        .width = 400,
        .height = 300,
        .bits_stored = 16,
        .window_centre = "30000",
        .window_width = "20000",
        .pixel_spacing = "0.1\\0.1",
        .value = [](int x, int y) { return 10000 + (std::abs(x - 200) < 60 ? 25000 : 0) + y * 10; },
    };
}

void drag(XrayCanvas* canvas, QPointF from, QPointF to) {
    // The ends are given in picture pixels and rounded to whole screen pixels, so a drawn line can
    // differ slightly from the one asked for. Tests that measure it allow for that. Both ends are
    // worked out before the press, while the view is still unchanged.
    const QPoint a = canvas->_to_screen(from).toPoint(), b = canvas->_to_screen(to).toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, a);
    // The stop halfway gives the canvas a move with the button down before the last one, as in a
    // real drag.
    QTest::mouseMove(canvas, (a + b) / 2);
    QTest::mouseMove(canvas, b);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, b);
}

}  // namespace

class XrayViewerTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The folder is derived from the id, so the patient has to be saved first. The folder is
        // then created because the tests write their images straight into it.
        pid = database::save_patient(Patient{.name = "Asha Kumar"});
        folder = photos::folder_for(pid);
        QDir().mkpath(folder);
    }
    void TearDown() override {
        // The order matters: closing comes first, then the wait for saves still under way, then
        // the deletion of closed windows, which otherwise waits for an event loop. A test that has
        // already closed its viewer gets null from find() and skips the first step.
        if (XrayViewer* v = XrayViewer::find(pid)) v->close();
        XrayViewer::_wait_for_saves();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString in_folder(const QString& name) const { return QDir(folder).filePath(name); }
    // With no list given, the named image is the only one in the viewer. A given list sets the
    // order that Page Down and Page Up follow. The viewer is not the caller's to delete; TearDown
    // finds it again by pid.
    XrayViewer* open(const QString& name, const QStringList& images = {}) {
        auto* viewer =
            XrayViewer::open_for(nullptr, pid, QStringLiteral("Asha Kumar"),
                                 images.isEmpty() ? QStringList{in_folder(name)} : images, in_folder(name));
        wait_shown(viewer);
        return viewer;
    }
    // Also needed after a step that loads another image into an open viewer, not just after
    // opening. The fixed size gives each test the same window to convert mouse positions in. A
    // failure is recorded, but the test goes on.
    static void wait_shown(XrayViewer* viewer) {
        viewer->resize(1000, 640);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->_loading(); }, 20000));
        QCoreApplication::processEvents();
    }
    qint64 pid = 0;
    QString folder;
};

TEST_F(XrayViewerTest, OpensFromThePaneByDoubleClickAndEnter) {
    ASSERT_TRUE(dicom_fixture::write(in_folder("pa.dcm"), periapical()));
    PatientScreen screen;
    screen.resize(1200, 700);
    screen.show();
    QSignalSpy done(&screen, &PatientScreen::gallery_loaded);
    screen.load_patient(pid);
    // Waits for the signal and for an idle gallery together, so the layout searched below is
    // complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0 && !screen._gallery_busy(); }, 20000));
    // The DICOM file has a thumbnail in the pane.
    QLabel* picture = nullptr;
    // Labels without a pixmap are passed over, so plain text in the pane is not mistaken for a
    // picture. With a single file in the folder, the label found is its thumbnail.
    for (int i = 0; i < screen.gallery_layout->count(); ++i)
        if (auto* l = qobject_cast<QLabel*>(screen.gallery_layout->itemAt(i)->widget());
            l && !l->pixmap().isNull())
            picture = l;
    ASSERT_NE(picture, nullptr);
    QTest::mouseDClick(picture, Qt::LeftButton);
    XrayViewer* viewer = XrayViewer::find(pid);
    ASSERT_NE(viewer, nullptr);
    wait_shown(viewer);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("X-Ray \u2014 Asha Kumar \u2014 pa.dcm"));
    EXPECT_TRUE(viewer->_status_text().contains(QStringLiteral("Study date 17-05-2024")));
    EXPECT_TRUE(viewer->_status_text().contains(QStringLiteral("Modality IO")));
    viewer->close();
    // Closing leaves the window's deletion pending. Sending it now lets find() return null, so the
    // Enter key below has to open a new viewer and cannot pass on the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(XrayViewer::find(pid), nullptr);
    // Enter in the pane opens the picture clicked last.
    QTest::mouseClick(picture, Qt::LeftButton);
    QTest::keyClick(screen.gallery_scroll, Qt::Key_Return);
    ASSERT_NE(XrayViewer::find(pid), nullptr);
    EXPECT_EQ(XrayViewer::find(pid)->_path(), in_folder("pa.dcm"));
}

// The file's window, invert, a 20 mm line; all kept, restored on the next opening, the file untouched.
TEST_F(XrayViewerTest, LevelsAndMeasurementsAreKeptAndTheFileIsNeverChanged) {
    const QString file = in_folder("pa.dcm");
    ASSERT_TRUE(dicom_fixture::write(file, periapical()));
    const QByteArray before = digest(file);
    XrayViewer* viewer = open("pa.dcm");
    XrayCanvas* canvas = viewer->_canvas();
    ASSERT_TRUE(canvas->has_picture()) << canvas->message().toStdString();
    EXPECT_EQ(viewer->_level_slider()->value(), 30000);
    EXPECT_EQ(viewer->_window_slider()->value(), 20000);
    // Only the width moves; the centre must stay at the file's 30000.
    viewer->_window_slider()->setValue(12000);
    EXPECT_EQ(canvas->levels().window, (xray::Window{30000, 12000}));
    viewer->_action(QStringLiteral("Invert"))->trigger();
    EXPECT_TRUE(canvas->levels().invert);
    viewer->_action(QStringLiteral("Measure"))->trigger();
    // The line spans 120 by 160 picture pixels, which is 200 pixels long, and at 0.1 mm a pixel
    // that makes 20 mm. The tolerance of 0.6 mm equals 6 picture pixels.
    drag(canvas, {50, 50}, {170, 210});
    ASSERT_EQ(canvas->line_count(), 1);
    const xray::Line drawn = canvas->settings().lines[0];
    // Drawn with the mouse: the length as the file's pixel size gives it, to the screen pixel.
    EXPECT_NEAR(*xray::length_mm(drawn, canvas->spacing()), 20.0, 0.6);
    viewer->close();
    XrayViewer::_wait_for_saves();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Settings are looked up by patient and bare file name, without the folder. Reading the store
    // directly shows that they were written, apart from what a viewer makes of them.
    const auto kept = xray_views::load(pid, QStringLiteral("pa.dcm"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->levels->invert);
    // The first viewer was deleted above and its canvas with it, so the old canvas pointer must
    // not be used from here on. The checks below ask the new viewer for its canvas each time.
    viewer = open("pa.dcm");
    EXPECT_EQ(viewer->_canvas()->levels().window, (xray::Window{30000, 12000}));
    EXPECT_TRUE(viewer->_action(QStringLiteral("Invert"))->isChecked());
    ASSERT_EQ(viewer->_canvas()->line_count(), 1);
    EXPECT_EQ(viewer->_canvas()->settings().lines[0], drawn);
    // Reset takes the file's own levels back; the measurement stays.
    viewer->_action(QStringLiteral("Reset"))->trigger();
    // The width returns to the 20000 written in the file, not to the 12000 that was stored and
    // restored.
    EXPECT_EQ(viewer->_canvas()->levels().window, (xray::Window{30000, 20000}));
    EXPECT_FALSE(viewer->_canvas()->levels().invert);
    EXPECT_EQ(viewer->_canvas()->line_count(), 1);
    // The comparison comes last, after levels, a measurement, two openings and a reset, so it
    // covers all of them.
    EXPECT_EQ(digest(file), before);
}

TEST_F(XrayViewerTest, UnreadableFileSaysWhyAndPageDownMovesOn) {
    ASSERT_TRUE(
        dicom_fixture::write(in_folder("j2k.dcm"), dicom_fixture::Fixture{.compression = "broken-j2k"}));
    QImage photo(64, 48, QImage::Format_RGB32);
    // Unequal red, green and blue make this a true colour picture, which the colour check below
    // relies on.
    photo.fill(QColor(200, 40, 40));
    ASSERT_TRUE(photo.save(in_folder("smile.png")));
    XrayViewer* viewer = open("j2k.dcm", {in_folder("j2k.dcm"), in_folder("smile.png")});
    EXPECT_FALSE(viewer->_canvas()->has_picture());
    EXPECT_EQ(
        viewer->_canvas()->message(),
        QStringLiteral("This DICOM file is compressed as JPEG 2000 Image Compression (Lossless Only) which "
                       "cannot be decoded here."));
    // The key goes to a canvas that has no picture, so a file that cannot be decoded must not
    // block the way to the next one.
    QTest::keyClick(viewer->_canvas(), Qt::Key_PageDown);
    wait_shown(viewer);
    EXPECT_EQ(viewer->_path(), in_folder("smile.png"));
    EXPECT_TRUE(viewer->_canvas()->has_picture());
    EXPECT_TRUE(viewer->_canvas()->picture()->colour);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("X-Ray \u2014 Asha Kumar \u2014 smile.png"));
    QTest::keyClick(viewer->_canvas(), Qt::Key_PageDown);  // the last: stays
    EXPECT_EQ(viewer->_path(), in_folder("smile.png"));
    QTest::keyClick(viewer->_canvas(), Qt::Key_PageUp);
    wait_shown(viewer);
    EXPECT_EQ(viewer->_path(), in_folder("j2k.dcm"));
}

// Without a pixel size lengths are pixels; "Calibrate…" over a known length gives millimetres, kept.
TEST_F(XrayViewerTest, CalibrationTurnsPixelsIntoMillimetres) {
    QImage grey(800, 600, QImage::Format_Grayscale8);
    grey.fill(90);
    ASSERT_TRUE(grey.save(in_folder("film.jpg")));
    XrayViewer* viewer = open("film.jpg");
    XrayCanvas* canvas = viewer->_canvas();
    ASSERT_TRUE(canvas->has_picture());
    EXPECT_FALSE(canvas->spacing().has_value());
    EXPECT_TRUE(viewer->_status_text().contains(QStringLiteral("lengths in pixels")));
    // The answer is queued before the action starts, so it is ready whenever the length is asked
    // for.
    dialogs::testing::queue_text(QStringLiteral("25"));
    viewer->_action(QStringLiteral("Calibrate\u2026"))->trigger();
    // The drag covers 300 by 400 picture pixels, a line of 500. Calling that 25 mm gives 25 / 500
    // = 0.05 mm a pixel.
    drag(canvas, {100, 100}, {400, 500});
    ASSERT_TRUE(canvas->spacing().has_value());
    // This line has the exact span that was meant, without the rounding of the mouse positions.
    // What remains within the 0.2 mm allowed is the error the drawn line put into the spacing.
    const xray::Line line{{0, 0}, {300, 400}};
    // The drawn line is 500 picture pixels to within a screen pixel: 25 mm on 500 px.
    EXPECT_NEAR(*xray::length_mm(line, canvas->spacing()), 25.0, 0.2);
    EXPECT_EQ(canvas->line_count(), 0);  // the calibration line is not a measurement
    viewer->close();
    XrayViewer::_wait_for_saves();
    // The spacing is stored with the view under the file's name, since the image itself carries
    // none.
    EXPECT_TRUE(xray_views::load(pid, QStringLiteral("film.jpg"))->mm_per_pixel.has_value());
}

TEST_F(XrayViewerTest, ComparedImageFollowsZoomAndPanWhileLinked) {
    ASSERT_TRUE(dicom_fixture::write(in_folder("a.dcm"), periapical()));
    auto other = periapical();
    // Half the size in both directions, so that equal zoom numbers or equal pixel positions would
    // not show the same part of both pictures.
    other.width = 200;
    other.height = 150;
    ASSERT_TRUE(dicom_fixture::write(in_folder("b.dcm"), other));
    XrayViewer* viewer = open("a.dcm", {in_folder("a.dcm"), in_folder("b.dcm")});
    // "Compare…" offers the patient's other images; Tab goes from the list to "Compare".
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto* list = d.findChild<QListWidget*>();
        EXPECT_NE(list, nullptr);
        // EXPECT_NE does not leave the handler, so this return is what keeps a missing list from
        // being dereferenced below.
        if (!list) return int(QDialog::Rejected);
        // The viewer holds two images and the one on show is left out, which leaves b.dcm alone.
        EXPECT_EQ(list->count(), 1);
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("b.dcm"));
        // Steps over widgets that do not take focus by Tab. The focus chain is a ring, so coming
        // back to the list ends the search when nothing else qualifies, and the button check then
        // fails.
        QWidget* next = list->nextInFocusChain();
        while (next != list && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        auto* button = qobject_cast<QPushButton*>(next);
        EXPECT_TRUE(button && button->text() == QStringLiteral("Compare") && button->isDefault());
        return int(QDialog::Accepted);
    });
    viewer->_action(QStringLiteral("Compare\u2026"))->trigger();
    dialogs::testing::set_dialog_handler(nullptr);
    wait_shown(viewer);
    XrayCanvas* left = viewer->_canvas();
    XrayCanvas* right = viewer->_compared();
    ASSERT_TRUE(right->isVisible());
    ASSERT_TRUE(right->has_picture());
    // Read before zooming, because the link passes on the factor and not the zoom itself: the
    // smaller picture keeps its own starting zoom and doubles it.
    const double right_fit = right->view().zoom;
    left->zoom_by(2.0);
    EXPECT_NEAR(right->view().zoom, right_fit * 2.0, 1e-6);
    // Positions are compared as shares of each picture's width. If the left centre stood at 220 of
    // 400, the right one would have to stand at 110 of 200, both 0.55.
    left->pan_by(QPointF(-40, 0));
    // The same place of each picture in the middle: halfway across the smaller one as well.
    EXPECT_NEAR(right->view().centre.x() / 200.0, left->view().centre.x() / 400.0, 1e-9);
}

TEST_F(XrayViewerTest, SavedPdfCarriesThePatientAndTheFile) {
    ASSERT_TRUE(dicom_fixture::write(in_folder("pa.dcm"), periapical()));
    XrayViewer* viewer = open("pa.dcm");
    const QString pdf = QDir(env.dir()).filePath(QStringLiteral("out.pdf"));
    // Writes straight to the path, without the file dialog that the "Save as PDF…" action goes
    // through.
    viewer->_write_pdf(pdf);
    EXPECT_EQ(pdf_pages(pdf), 1);
    // The text is taken out of the finished PDF, so the patient's name and the file name must be
    // in it as text and not just as part of the picture.
    const QString text = pdf_text(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Asha Kumar"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("File: pa.dcm"))) << text.toStdString();
}

// An X-ray saved out of the clinic is an access-log line for who saved it.
TEST_F(XrayViewerTest, SavingAnXrayOutWritesAnAccessLineWithSignInOn) {
    ASSERT_TRUE(dicom_fixture::write(in_folder("pa.dcm"), periapical()));
    staff::set_sign_in_required(true);
    // Someone has to be signed in before the saves, since each access line carries that person's
    // name.
    staff::set_signed_in(staff::Person{7, QStringLiteral("Meena"), staff::Role::owner});
    XrayViewer* viewer = open("pa.dcm");
    dialogs::testing::queue_file(QDir(env.dir()).filePath(QStringLiteral("shown.jpg")));
    viewer->_action(QStringLiteral("Save as JPEG\u2026"))->trigger();
    dialogs::testing::queue_file(QDir(env.dir()).filePath(QStringLiteral("shown.pdf")));
    viewer->_action(QStringLiteral("Save as PDF\u2026"))->trigger();
    // The lines may still be on their way to the store after the actions return, so reading them
    // at once could find too few.
    access_lines::wait_for_lines();
    QStringList lines;
    // Prepending turns the order round: the store gives the newest line first, while the expected
    // list starts with the JPEG that was saved first.
    for (const Row& line : access_log::lines_between(QDate::currentDate(), QDate::currentDate()))
        lines.prepend(line.text(QStringLiteral("staff_name")) + QStringLiteral(": ") +
                      line.text(QStringLiteral("what")));
    // The sign-in state outlives this test, so it is put back before the check. The comparison is
    // with the whole list, so opening the viewer must not have added a line of its own.
    staff::set_signed_in(std::nullopt);
    staff::set_sign_in_required(false);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Meena: Saved an X-ray as JPEG"),
                                  QStringLiteral("Meena: Saved an X-ray as PDF")}));
}

// 16-bit greyscale TIFF keeps its values; its resolution is a pixel size only when a sensor's.
TEST(XrayDecode, SixteenBitTiffAndItsResolution) {
    QTemporaryDir dir;
    struct Case {
        int dpi;
        // Left empty when the resolution must not be taken as a pixel size.
        std::optional<double> mm;
    };
    // At 1270 dots an inch a pixel is 25.4 / 1270 = 0.02 mm. The other two would come to about
    // 0.35 and 0.08 mm, and both must be refused.
    for (const Case& c : {Case{1270, 0.02}, Case{72, std::nullopt}, Case{300, std::nullopt}}) {
        SCOPED_TRACE(c.dpi);
        QImage deep(40, 30, QImage::Format_Grayscale16);
        for (int y = 0; y < 30; ++y) {
            auto* row = reinterpret_cast<quint16*>(deep.scanLine(y));
            // Each pixel gets a value that tells its column and row, from 1000 at the first to
            // 1000 + 1950 + 29 = 2979 at the last. A loss of depth to 8 bits would show in the
            // values read back.
            for (int x = 0; x < 40; ++x) row[x] = quint16(1000 + 50 * x + y);
        }
        // QImage keeps its resolution in whole dots per metre: 1270 becomes 50000 exactly, while
        // 72 is rounded to 2835.
        deep.setDotsPerMeterX(qRound(c.dpi / 0.0254));
        deep.setDotsPerMeterY(qRound(c.dpi / 0.0254));
        const QString path = dir.filePath(QStringLiteral("s%1.tif").arg(c.dpi));
        ASSERT_TRUE(deep.save(path, "TIFF"));
        const auto p = xray_decode::decode(path);
        EXPECT_EQ(p->bits, 16);
        EXPECT_FALSE(p->colour);
        EXPECT_EQ(p->value(0), 1000);
        // Values are numbered row by row, so column 39 of row 29 is index 39 + 29 * 40 = 1199, the
        // last of the 1200 pixels.
        EXPECT_EQ(p->value(39 + 29 * 40), 1000 + 50 * 39 + 29);
        // Opens at the range of its values.
        EXPECT_EQ(xray::default_window(*p),
                  (xray::Window{1000 + (50 * 39 + 29) / 2.0 + 0.5, 50 * 39 + 29 + 1.0}));
        if (c.mm) {
            ASSERT_TRUE(p->spacing.has_value());
            EXPECT_NEAR(p->spacing->x, *c.mm, 1e-4);
        } else {
            EXPECT_FALSE(p->spacing.has_value());
        }
    }
    // A file that is no image says so.
    const QString junk = dir.filePath(QStringLiteral("junk.tif"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no picture");
    // Closing writes the buffered bytes out, so the decoder meets the junk text and not an empty
    // file.
    f.close();
    EXPECT_THROW(xray_decode::decode(junk), std::runtime_error);
}

// "Add X-Ray Files…" copies into the patient's folder and shows the file; "Save as JPEG…" writes what is
// shown.
TEST_F(XrayViewerTest, AddFilesAndSaveAsJpeg) {
    ASSERT_TRUE(dicom_fixture::write(in_folder("pa.dcm"), periapical()));
    const QString outside = QDir(env.dir()).filePath(QStringLiteral("from_sensor/bw.dcm"));
    ASSERT_TRUE(dicom_fixture::write(outside, periapical()));
    XrayViewer* viewer = open("pa.dcm");
    // Connected before the action runs, so the signal cannot be missed however soon it comes.
    QSignalSpy added(viewer, &XrayViewer::images_added);
    dialogs::testing::queue_files({outside});
    viewer->_action(QStringLiteral("Add X-Ray Files\u2026"))->trigger();
    // The files may be added after trigger() has returned, so the test waits for the signal before
    // it looks at the viewer. The viewer must then have moved from pa.dcm to the new copy, which
    // keeps its file name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.count() == 1; }, 10000));
    wait_shown(viewer);
    EXPECT_EQ(viewer->_path(), in_folder("bw.dcm"));
    EXPECT_TRUE(QFileInfo::exists(outside));  // copied, not moved

    const QString jpeg = QDir(env.dir()).filePath(QStringLiteral("shown.jpg"));
    dialogs::testing::queue_file(jpeg);
    viewer->_action(QStringLiteral("Save as JPEG\u2026"))->trigger();
    QImage saved(jpeg);
    ASSERT_FALSE(saved.isNull());
    // JPEG does not keep pixel values exactly, so the size is compared and not the content.
    EXPECT_EQ(saved.size(), viewer->_canvas()->shown_image().size());
}

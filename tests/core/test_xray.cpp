// The X-ray core without widgets: DICOM decoding, levels, the view's geometry
// and sampling, lengths and calibration, and the kept settings.
#include "core/photos/photos.h"
#include "core/store/connection.h"
#include "core/xray/dicom.h"
#include "core/xray/levels.h"
#include "core/xray/render.h"
#include "core/xray/sensor_folder.h"
#include "core/xray/view_settings.h"
#include "core/xray/view_store.h"
#include "support/dicom_fixture.h"
#include "support/installation.h"
#include "support/printers.h"
#include "support/query_plans.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

using dicom_fixture::Fixture;

xray::Picture decoded(const Fixture& made) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.dcm"));
    EXPECT_TRUE(dicom_fixture::write(path, made));
    return xray::read_dicom(path);
}

std::string failure_of(const QString& path) {
    try {
        xray::read_dicom(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(read)";
}

}  // namespace

// Depths, photometric forms and the file's own window, as stored values, with bright meaning dense.
TEST(XrayDicom, GreyscaleDepthsAndWindows) {
    struct Case {
        const char* what;
        Fixture made;
        int bits;
        int pixel0, pixel_last;  // values of (0,0) and of the last pixel as held
        std::optional<xray::Window> window;
    };
    const auto ramp = [](int x, int y) { return (x + 8 * y) * 60; };  // 0 .. 2820
    std::vector<Case> cases;
    cases.push_back({"8-bit", Fixture{.bits_stored = 8, .value = [](int x, int y) { return x + 8 * y; }}, 8,
                     0, 47, std::nullopt});
    cases.push_back(
        {"12-bit with window",
         Fixture{.bits_stored = 12, .window_centre = "1500", .window_width = "800", .value = ramp}, 12, 0,
         2820, xray::Window{1500, 800}});
    // MONOCHROME1: low values are white; held turned, the window with them.
    cases.push_back({"16-bit MONOCHROME1",
                     Fixture{.bits_stored = 16,
                             .monochrome1 = true,
                             .window_centre = "1000\\2000",
                             .window_width = "500\\900",
                             .value = ramp},
                     16, 65535, 65535 - 2820, xray::Window{65535 - 1000, 500}});
    // Signed values are moved up by half the scale.
    cases.push_back({"signed 12-bit",
                     Fixture{.bits_stored = 12,
                             .is_signed = true,
                             .window_centre = "0",
                             .window_width = "100",
                             .value = [](int x, int) { return x - 4; }},
                     12, 2048 - 4, 2048 + 3, xray::Window{2048, 100}});
    cases.push_back({"JPEG-LS compressed", Fixture{.bits_stored = 12, .value = ramp, .compression = "jpegls"},
                     12, 0, 2820, std::nullopt});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const xray::Picture p = decoded(c.made);
        ASSERT_EQ(p.width, 8);
        ASSERT_EQ(p.height, 6);
        EXPECT_EQ(p.bits, c.bits);
        EXPECT_FALSE(p.colour);
        EXPECT_EQ(p.value(0), c.pixel0);
        EXPECT_EQ(p.value(47), c.pixel_last);
        EXPECT_EQ(p.window, c.window);
    }
}

TEST(XrayDicom, HeaderAndPixelSizes) {
    const xray::Picture p =
        decoded(Fixture{.pixel_spacing = "0.1\\0.125", .imager_pixel_spacing = "0.02\\0.02"});
    EXPECT_EQ(p.study_date, QStringLiteral("2024-05-17"));
    EXPECT_EQ(p.modality, QStringLiteral("IO"));
    EXPECT_EQ(p.patient_name, QStringLiteral("KUMAR ASHA"));
    EXPECT_EQ(p.patient_id, QStringLiteral("0042"));
    // Pixel Spacing is row spacing first: 0.1 mm down a column, 0.125 mm along a row.
    EXPECT_EQ(p.spacing, (xray::Spacing{.x = 0.125, .y = 0.1}));
    // Imager Pixel Spacing when the file has no Pixel Spacing; nothing when it has neither.
    EXPECT_EQ(decoded(Fixture{.imager_pixel_spacing = "0.02\\0.02"}).spacing, (xray::Spacing{0.02, 0.02}));
    EXPECT_FALSE(decoded(Fixture{}).spacing.has_value());
    EXPECT_FALSE(decoded(Fixture{.imager_pixel_spacing = "0\\0.02"}).spacing.has_value());
}

TEST(XrayDicom, UnreadableFilesSayWhy) {
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("j2k.dcm"));
    ASSERT_TRUE(dicom_fixture::write(broken, Fixture{.compression = "broken-j2k"}));
    EXPECT_EQ(failure_of(broken),
              "This DICOM file is compressed as JPEG 2000 Image Compression (Lossless Only) which cannot be "
              "decoded here.");
    const QString text = dir.filePath(QStringLiteral("notes.dcm"));
    write_bytes(text, "just some text, no DICOM here");
    EXPECT_NE(failure_of(text).find("cannot be read as a DICOM image"), std::string::npos)
        << failure_of(text);
    EXPECT_NE(failure_of(dir.filePath(QStringLiteral("gone.dcm"))).find("cannot be found"),
              std::string::npos);
    // The header alone for a file that is not DICOM fails too.
    EXPECT_THROW(xray::read_dicom_header(text), std::runtime_error);
    EXPECT_TRUE(xray::looks_like_dicom(broken));
}

TEST(XrayLevels, WindowGammaInvert) {
    const xray::Levels plain{.window = {1000, 200}};
    const auto t = xray::grey_table(12, plain);
    ASSERT_EQ(t.size(), 4097u);
    const auto grey = [](quint32 v) { return int(v & 0xff); };
    EXPECT_EQ(grey(t[0]), 0);
    EXPECT_EQ(grey(t[899]), 0);
    EXPECT_NEAR(grey(t[1000]), 128, 1);
    EXPECT_EQ(grey(t[1100]), 255);
    EXPECT_EQ(grey(t[4095]), 255);
    EXPECT_EQ(t.back(), 0xff202020u);  // outside the picture
    auto inverted = plain;
    inverted.invert = true;
    EXPECT_EQ(grey(xray::grey_table(12, inverted)[4095]), 0);
    auto lighter = plain;
    lighter.gamma = 2.0;
    EXPECT_GT(grey(xray::grey_table(12, lighter)[1000]), 170);
    // Brightness and contrast of 8-bit pictures go to a window and back.
    for (const auto& [b, c] : std::vector<std::pair<int, int>>{{0, 0}, {40, -30}, {-70, 80}}) {
        EXPECT_EQ(xray::brightness_from_window(xray::window_from_brightness(b, c, 255), 255),
                  (std::pair<int, int>{b, c}));
    }
}

// Every turn and mirror: a point goes to the screen and comes back, and the corner shown
// top left is the one expected.
TEST(XrayRender, OrientationsRoundTripAndSample) {
    const QSize size(4, 2);
    auto picture = std::make_shared<xray::Picture>();
    picture->width = 4;
    picture->height = 2;
    picture->bits = 8;
    picture->grey = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        xray::Orientation o;
        int top_left;
    };
    const Case cases[] = {{{0, false}, 1}, {{1, false}, 5}, {{2, false}, 8}, {{3, false}, 4},
                          {{0, true}, 4},  {{1, true}, 1},  {{2, true}, 5},  {{3, true}, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.o.quarter_turns << (c.o.flipped ? " mirrored" : ""));
        const QSize screen = xray::turned_size(size, c.o) * 10;
        const xray::View view = xray::fitted(size, c.o, screen);
        EXPECT_DOUBLE_EQ(view.zoom, 10.0);
        const QPointF p(1.25, 0.5);
        const QPointF back = xray::to_picture(size, view, screen, xray::to_screen(size, view, screen, p));
        EXPECT_NEAR(back.x(), p.x(), 1e-9);
        EXPECT_NEAR(back.y(), p.y(), 1e-9);
        xray::Renderer r(picture);
        r.sample(view, screen);
        std::vector<quint32> out(std::size_t(screen.width() * screen.height()));
        r.map(xray::Levels{.window = {128, 256}}, out.data(), screen.width());
        EXPECT_EQ(out[0] & 0xff, quint32(c.top_left));
    }
    // Rotating right then left, or mirroring twice, comes back.
    const xray::Orientation start{1, true};
    EXPECT_EQ(start.turned_right().turned_left(), start);
    EXPECT_EQ(start.mirrored().mirrored(), start);
}

TEST(XrayRender, ZoomedOutUsesHalvesAndZoomKeepsAnchor) {
    auto picture = std::make_shared<xray::Picture>();
    picture->width = 2000;
    picture->height = 1500;
    picture->bits = 16;
    picture->grey.assign(2000u * 1500u, 40000);
    xray::Renderer r(picture);
    // Halves down to 500 x 375: a third of the picture's values more.
    EXPECT_LE(r.bytes_held(), picture->bytes() / 2);
    const QSize screen(500, 375);
    const xray::View view = xray::fitted(r.size(), {}, screen);
    r.sample(view, screen);
    std::vector<quint32> out(500u * 375u);
    r.map(xray::Levels{.window = {40000.5, 2}}, out.data(), 500);
    EXPECT_EQ(out[0] & 0xff, 128u);
    EXPECT_EQ(out.back() & 0xff, 128u);
    const QPointF anchor(100, 50);
    const QPointF under = xray::to_picture(r.size(), view, screen, anchor);
    const xray::View zoomed = xray::zoomed_at(view, screen, view.zoom * 4, anchor);
    const QPointF still = xray::to_picture(r.size(), zoomed, screen, anchor);
    EXPECT_NEAR(still.x(), under.x(), 1e-9);
    EXPECT_NEAR(still.y(), under.y(), 1e-9);
}

TEST(XrayMeasure, MillimetresOnlyFromTheFileOrACalibration) {
    const xray::Line line{{10, 10}, {130, 170}};  // 120 x 160: 200 px
    EXPECT_EQ(xray::length_text(line, std::nullopt), QStringLiteral("200 px"));
    EXPECT_EQ(xray::length_text(line, xray::Spacing{0.1, 0.1}), QStringLiteral("20.0 mm"));
    // Pixels not square: each direction its own size.
    EXPECT_NEAR(*xray::length_mm(line, xray::Spacing{0.05, 0.1}), std::hypot(6.0, 16.0), 1e-9);
    // A 25 mm file drawn over 500 px.
    const auto k = xray::calibration(xray::Line{{0, 0}, {300, 400}}, 25);
    ASSERT_TRUE(k.has_value());
    EXPECT_DOUBLE_EQ(*k, 0.05);
    EXPECT_FALSE(xray::calibration(xray::Line{{0, 0}, {1, 0}}, 25).has_value());
    EXPECT_FALSE(xray::calibration(line, 0).has_value());
    // The calibration wins over the file's pixel size.
    xray::Picture p;
    p.spacing = xray::Spacing{0.1, 0.1};
    xray::ViewSettings s;
    EXPECT_EQ(xray::spacing_for(p, s), p.spacing);
    s.mm_per_pixel = 0.05;
    EXPECT_EQ(xray::spacing_for(p, s), (xray::Spacing{0.05, 0.05}));
    EXPECT_FALSE(xray::spacing_for(xray::Picture{}, xray::ViewSettings{}).has_value());
}

TEST(XrayViews, SettingsKeptPerImageAndRemovedAtDefaults) {
    Installation inst;
    xray::ViewSettings s;
    s.levels = xray::Levels{.window = {1500.5, 800}, .gamma = 1.4, .invert = true};
    s.orientation = {3, true};
    s.mm_per_pixel = 0.021;
    s.lines = {{{1, 2}, {30.5, 40}}, {{5, 5}, {6, 6}}};
    xray_views::save(7, QStringLiteral("pa.dcm"), s);
    EXPECT_EQ(xray_views::load(7, QStringLiteral("pa.dcm")), s);
    EXPECT_FALSE(xray_views::load(7, QStringLiteral("other.dcm")).has_value());
    EXPECT_FALSE(xray_views::load(8, QStringLiteral("pa.dcm")).has_value());
    s.lines.pop_back();
    xray_views::save(7, QStringLiteral("pa.dcm"), s);
    EXPECT_EQ(xray_views::load(7, QStringLiteral("pa.dcm"))->lines.size(), 1u);
    xray_views::save(7, QStringLiteral("pa.dcm"), xray::ViewSettings{});
    EXPECT_FALSE(xray_views::load(7, QStringLiteral("pa.dcm")).has_value());
    // A kept text that does not read gives the defaults rather than failing the viewer.
    EXPECT_EQ(xray::ViewSettings::from_json("{not json"), xray::ViewSettings{});
}

namespace {

QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

}  // namespace

// A file still growing is not offered; once settled it is attached once: copied with its bytes,
// the original moved into "Attached", and the same bytes never offered again under any name.
TEST(XraySensor, SettledFilesAttachOnceNeverTwice) {
    Installation inst;
    const qint64 pid = database::save_patient(Patient{.name = "Ravi"});
    const QString sensor = inst.path(QStringLiteral("sensor"));
    const QString first = QDir(sensor).filePath(QStringLiteral("IMG_0001.dcm"));
    ASSERT_TRUE(dicom_fixture::write(first, Fixture{}));
    const auto listed = sensor_folder::list(sensor);
    ASSERT_EQ(listed.size(), 1u);
    // Listed once: not known to be complete. Grown since: still being written.
    EXPECT_TRUE(sensor_folder::settled({}, listed).empty());
    auto grown = listed;
    grown[0].size += 10;
    EXPECT_TRUE(sensor_folder::settled(grown, listed).empty());
    const auto settled = sensor_folder::settled(listed, sensor_folder::list(sensor));
    ASSERT_EQ(settled.size(), 1u);
    const auto offers = sensor_folder::offers(settled);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].dicom_name, QStringLiteral("KUMAR ASHA"));
    const QByteArray bytes = bytes_of(first);

    const QStringList copies = sensor_folder::attach(pid, offers);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(bytes_of(copies[0]), bytes);
    EXPECT_EQ(QFileInfo(copies[0]).absolutePath(), QFileInfo(photos::folder_for(pid)).absoluteFilePath());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(names_in(QDir(sensor).filePath(QStringLiteral("Attached"))), QStringList{"IMG_0001.dcm"});
    EXPECT_TRUE(sensor_folder::list(sensor).empty());
    // The same offer again (a second click), or the same bytes put back under another name: nothing.
    EXPECT_TRUE(sensor_folder::attach(pid, offers).isEmpty());
    write_bytes(QDir(sensor).filePath(QStringLiteral("again.dcm")), bytes);
    const auto back = sensor_folder::list(sensor);
    EXPECT_TRUE(sensor_folder::offers(sensor_folder::settled(back, back)).empty());
    EXPECT_EQ(names_in(photos::folder_for(pid)).size(), 1);
}

TEST(XraySensor, AFileChangedAfterItWasOfferedIsRefused) {
    Installation inst;
    const qint64 pid = database::save_patient(Patient{.name = "Ravi"});
    const QString path = inst.path(QStringLiteral("sensor/a.jpg"));
    write_bytes(path, "first bytes");
    const auto now = sensor_folder::list(inst.path(QStringLiteral("sensor")));
    const auto offers = sensor_folder::offers(now);
    ASSERT_EQ(offers.size(), 1u);
    write_bytes(path, "other bytes");
    EXPECT_THROW(sensor_folder::attach(pid, offers), std::runtime_error);
    EXPECT_TRUE(names_in(photos::folder_for(pid)).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
}

// A DICOM file naming a registered patient other than the one open, by OPD number or by name.
TEST(XraySensor, NamesAnotherRegisteredPatient) {
    Installation inst;
    const qint64 open = database::save_patient(Patient{.name = "Ravi"});
    const qint64 asha = database::save_patient(Patient{.name = "Asha Kumar"});
    const QString asha_opd = database::get_patient(asha)->text(QStringLiteral("opd_no"));
    const auto other = [&](const QString& name, const QString& id, qint64 patient) {
        return sensor_folder::other_patient(sensor_folder::Offer{.dicom_name = name, .dicom_id = id},
                                            patient);
    };
    EXPECT_EQ(other({}, asha_opd, open)->id, asha);
    EXPECT_EQ(other(QStringLiteral("KUMAR ASHA"), {}, open)->id, asha);  // family name first
    EXPECT_EQ(other(QStringLiteral("asha kumar"), QStringLiteral("X-99"), open)->id, asha);
    EXPECT_FALSE(other(QStringLiteral("KUMAR ASHA"), {}, asha).has_value());  // the one open
    EXPECT_FALSE(other(QStringLiteral("NOBODY"), QStringLiteral("77777"), open).has_value());
    EXPECT_FALSE(other({}, {}, open).has_value());
}

TEST(XraySensor, FolderSettingWrittenOnlyWhenSet) {
    Installation inst;
    const QString before = QString::fromUtf8(inst.read_file(QStringLiteral("tuskvale_config.json")));
    sensor_folder::set_folder(QString());
    EXPECT_EQ(QString::fromUtf8(inst.read_file(QStringLiteral("tuskvale_config.json"))), before);
    sensor_folder::set_folder(inst.path(QStringLiteral("sensor")));
    EXPECT_EQ(sensor_folder::folder(), inst.path(QStringLiteral("sensor")));
    EXPECT_TRUE(
        QString::fromUtf8(inst.read_file(QStringLiteral("tuskvale_config.json"))).contains("sensor_folder"));
}

// The kept settings and the attached files are found through their indexes.
TEST(XraySensor, EveryStatementUsesAnIndex) {
    Installation inst;
    std::vector<const char*> statements = xray_views::_statements();
    for (const char* sql : sensor_folder::_statements()) statements.push_back(sql);
    if (database::with_session([](database::Session& s) { return s.server(); }))
        GTEST_SKIP() << "query plans are read on the file";
    query_plans::expect_read_through_indexes(statements);
}

// Two desks on one image: each keeps what its own user changed, neither undoes the other's.
TEST(XrayViews, EachDeskWritesOnlyWhatItChanged) {
    Installation inst;
    const QString name = QStringLiteral("pa.dcm");
    const xray::Line a{{1, 1}, {50, 1}}, b{{2, 2}, {2, 80}}, c{{5, 5}, {9, 9}};
    xray::ViewSettings start;
    start.lines = {a};
    xray_views::save(3, name, start);
    // Desk one inverts and draws b; meanwhile desk two turns the image, calibrates and removes a.
    xray::ViewSettings one = start;
    one.levels = xray::Levels{.window = {100, 50}, .invert = true};
    one.lines.push_back(b);
    xray::ViewSettings two = start;
    two.orientation = {1, false};
    two.mm_per_pixel = 0.03;
    two.lines = {c};
    xray_views::save_changes(3, name, start, two);
    const xray::ViewSettings stored = xray_views::save_changes(3, name, start, one);
    EXPECT_EQ(stored.levels, one.levels);
    EXPECT_EQ(stored.orientation, two.orientation);
    EXPECT_EQ(stored.mm_per_pixel, two.mm_per_pixel);
    EXPECT_EQ(stored.lines, (std::vector<xray::Line>{c, b}));
    EXPECT_EQ(xray_views::load(3, name), stored);
}

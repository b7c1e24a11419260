// Registering a patient with a photo, without widgets: all or nothing.
#include "core/photos/registration.h"
#include "core/store/database.h"
#include "support/installation.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class Registration : public InstallationTest {
protected:
    QString path(const QString& relative) const { return env.path(relative); }

    // Writes a file of the installation; returns its path.
    QString write(const QString& relative, const QByteArray& bytes) const {
        write_bytes(path(relative), bytes);
        return path(relative);
    }

    QStringList photos_folder() const {
        return QDir(path("photos")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
};

}  // namespace

TEST(RegistrationPhoto, ExtensionAsSpelledElseFromTheFormat) {
    const struct {
        QString path;
        QByteArray format;
        QString extension;  // empty: refused
    } cases[] = {
        {"/x/scan.JPG", "png", ".JPG"},  // a name's own extension wins, as spelled
        {"/x/a.b.Png", "", ".Png"},      // and needs no readable image
        {"/x/scan", "jpeg", ".jpeg"},
        {"/x/scan", "PNG", ".png"},
        {"/x/scan.", "bmp", ".bmp"},  // stored as "scan" on Windows
        {"/x/scan.. ", "gif", ".gif"},
        {"/x/.hidden", "png", ".png"},
        {"/x/scan", "", ""},
        {"/x/scan.", "", ""},
    };
    for (const auto& c : cases) {
        const registration::Photo photo{c.path, c.format};
        if (c.extension.isEmpty())
            EXPECT_THROW(registration::photo_extension(photo), std::runtime_error) << c.path.toStdString();
        else
            EXPECT_EQ(registration::photo_extension(photo), c.extension) << c.path.toStdString();
    }
}

TEST_F(Registration, AFailedStepStoresNothingAndLeavesNoFileThenARetryStoresOnce) {
    const QString face = write("face.png", "pixels");
    // Something under the final name that cannot be replaced (as a file held open on Windows).
    ASSERT_TRUE(QDir().mkpath(path("photos/1.png/inside")));
    try {
        registration::register_patient(Patient{.name = "Meena"}, registration::Photo{face, "png"});
        ADD_FAILURE() << "the registration went through";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("1.png")) << e.what();
    }
    EXPECT_TRUE(database::search_patients().empty());
    EXPECT_EQ(photos_folder(), QStringList{"1.png"});

    ASSERT_TRUE(QDir(path("photos/1.png")).removeRecursively());
    const qint64 id =
        registration::register_patient(Patient{.name = "Meena"}, registration::Photo{face, "png"});
    // The server's sequence does not take back the id of the failed attempt.
    EXPECT_EQ(id, test_server::running_on_server() ? 2 : 1);
    const QString photo = QStringLiteral("%1.png").arg(id);
    ASSERT_EQ(database::search_patients().size(), 1u);
    EXPECT_EQ(database::get_patient(id)->text("photo_path"), path("photos/" + photo));
    EXPECT_EQ(database::get_patient(id)->text("opd_no"),
              QStringLiteral("%1").arg(id, 4, 10, QLatin1Char('0')));
    EXPECT_EQ(bytes_of(path("photos/" + photo)), "pixels");
    EXPECT_EQ(photos_folder(), QStringList{photo});
    EXPECT_EQ(bytes_of(face), "pixels");
}

TEST_F(Registration, TheChosenFileIsOnlyRead) {
    // Left behind by an earlier failure, then chosen as the photo.
    ASSERT_TRUE(QDir().mkpath(path("photos")));
    const QString leftover = write("photos/tmp.jpg", "jpeg bytes");
    const qint64 first =
        registration::register_patient(Patient{.name = "Ravi"}, registration::Photo{leftover, ""});
    EXPECT_EQ(bytes_of(leftover), "jpeg bytes");
    EXPECT_EQ(bytes_of(path("photos/1.jpg")), "jpeg bytes");
    EXPECT_EQ(database::get_patient(first)->text("photo_path"), path("photos/1.jpg"));

    // A file already under the new patient's final name, chosen as its photo, stays as it is.
    const QString orphan = write("photos/2.jpg", "orphan");
    const qint64 second =
        registration::register_patient(Patient{.name = "Asha"}, registration::Photo{orphan, ""});
    ASSERT_EQ(second, 2);
    EXPECT_EQ(bytes_of(orphan), "orphan");
    EXPECT_EQ(database::get_patient(second)->text("photo_path"), orphan);
    EXPECT_EQ(photos_folder(), (QStringList{"1.jpg", "2.jpg", "tmp.jpg"}));
}

TEST_F(Registration, APhotoThatCannotBeNamedIsRefusedBeforeAnythingIsStored) {
    const QString scan = write("scan", "not an image");
    EXPECT_THROW(registration::register_patient(Patient{.name = "Kavya"}, registration::Photo{scan, ""}),
                 std::runtime_error);
    EXPECT_TRUE(database::search_patients().empty());
    EXPECT_FALSE(QFile::exists(path("photos")));
}

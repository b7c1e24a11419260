#include "ui/screens/patient_images.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "core/database.h"
#include "ui/actions.h"
#include "ui/screens/patient_screen.h"

#ifdef Q_OS_WIN
#include <QDesktopServices>
#include <QUrl>
#else
#include <QProcess>
#endif

namespace {

const QStringList image_suffixes = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                    QStringLiteral(".bmp"), QStringLiteral(".gif"),  QStringLiteral(".webp")};

bool is_image_name(const QString& name) {
    const QString lower = name.toLower();
    return std::any_of(image_suffixes.begin(), image_suffixes.end(),
                       [&](const QString& suffix) { return lower.endsWith(suffix); });
}

// A dangling link still occupies its name.
bool entry_exists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::runtime_error file_error(const QString& what, const QString& path, const QString& reason) {
    return std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason).toStdString());
}

std::function<void(const QString&)>& folder_opener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

namespace patient_screen {

QStringList _find_all_patient_images(qint64 patient_id) {
    const QDir dir(patient_images::folder_for(patient_id));
    if (!QFileInfo(dir.path()).isDir()) return {};
    QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const QFileInfo& e) { return !is_image_name(e.fileName()); }),
                  entries.end());
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    QStringList paths;
    paths.reserve(entries.size());
    for (const QFileInfo& e : entries) paths << dir.filePath(e.fileName());
    return paths;
}

}  // namespace patient_screen

namespace patient_images {

QString folder_for(qint64 patient_id) {
    return QDir(database::get_photos_dir()).filePath(QString::number(patient_id));
}

void make_folder(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("Could not create the folder %1.")
                                     .arg(QDir::toNativeSeparators(folder))
                                     .toStdString());
}

QString free_target(const QString& folder, const QString& file_name, qint64 ts) {
    const QDir dir(folder);
    const QString plain = dir.filePath(file_name);
    if (!entry_exists(plain)) return plain;
    // A dot at the very start of the name does not begin an extension.
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? file_name.left(dot) : file_name;
    const QString ext = dot > 0 ? file_name.mid(dot) : QString();
    const QString stamp = base + QLatin1Char('_') + QString::number(ts);
    QString target = dir.filePath(stamp + ext);
    // Two files of one name added within the same second: count on, never replace.
    for (int n = 2; entry_exists(target); ++n)
        target = dir.filePath(stamp + QLatin1Char('_') + QString::number(n) + ext);
    return target;
}

void copy_keeping_times(const QString& source, const QString& target) {
    // Read before copying: the copy itself may touch the source's access time.
    const QFileInfo info(source);
    const QDateTime modified = info.lastModified();
    const QDateTime accessed = info.lastRead();
    // The "User" flags say what the current user may do (root may write anything); only the
    // owner, group and other bits belong to the file.
    const QFile::Permissions permissions =
        QFile::permissions(source) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

    QFile in(source);
    if (!in.copy(target)) throw file_error(QStringLiteral("Could not copy"), source, in.errorString());

    // File times are set through an open handle, so the copy stays writable until they are.
    QFile::setPermissions(target, permissions | QFile::ReadOwner | QFile::WriteOwner);
    QFile out(target);
    if (!out.open(QIODevice::ReadWrite) ||
        (accessed.isValid() && !out.setFileTime(accessed, QFile::FileAccessTime)) ||
        (modified.isValid() && !out.setFileTime(modified, QFile::FileModificationTime)))
        throw file_error(QStringLiteral("Could not set the times of"), target, out.errorString());
    out.close();
    if (!QFile::setPermissions(target, permissions))
        throw file_error(QStringLiteral("Could not set the permissions of"), target, out.errorString());
}

QImage decode_scaled(const QString& path, int width) {
    try {
        // Orientation is handled as plain pixmap loading handles it (QImageReader's default).
        QImageReader reader(path);
        const QSize full = reader.size();
        if (full.isValid() && full.width() > 0 && full.height() > 0) {
            // The same rounding as QPixmap::scaledToWidth, so both give one height.
            const qreal factor = qreal(width) / full.width();
            reader.setScaledSize(QSize(width, std::max(1, qRound(full.height() * factor))));
        }
        QImage image = reader.read();
        if (image.isNull()) return {};
        if (image.width() != width) image = image.scaledToWidth(width, Qt::SmoothTransformation);
        return image;
    } catch (...) {
        return {};  // out of memory on a huge file: treated as unreadable
    }
}

void open_on_desktop(const QString& folder) {
    if (folder_opener()) {
        folder_opener()(folder);
        return;
    }
#ifdef Q_OS_WIN
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#else
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
#endif
}

namespace testing {
void set_folder_opener(std::function<void(const QString&)> opener) {
    folder_opener() = std::move(opener);
}
}  // namespace testing

Gallery::Gallery(QScrollArea* scroll, QVBoxLayout* layout, QObject* parent)
    : QObject(parent), scroll_(scroll), layout_(layout) {
    scroll_->viewport()->installEventFilter(this);
}

Gallery::~Gallery() {
    abandon();
    pool_.waitForDone();
}

void Gallery::abandon() {
    ++generation_;
    pool_.clear();  // decodes not yet started are dropped; running ones are told by the generation
    ready_.clear();
    paths_.clear();
    next_ = 0;
    waiting_for_show_ = false;
}

void Gallery::clear() {
    abandon();
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void Gallery::show_nothing() {
    clear();
    Q_EMIT finished();
}

int Gallery::target_width() const {
    return std::max(280, scroll_->viewport()->width() - 16);
}

void Gallery::fill(const QStringList& paths) {
    clear();
    if (paths.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No images.\nUse '+ Add X-Ray / Image' to attach files."));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: #888; font-size: 13px; padding: 20px;"));
        layout_->addWidget(empty);
        Q_EMIT finished();
        return;
    }
    paths_ = paths;
    // A page that is not on screen has no true width yet (the main window loads the
    // patient before it shows the page): measure when it is shown.
    if (scroll_->viewport()->isVisible())
        start(target_width());
    else
        waiting_for_show_ = true;
}

bool Gallery::eventFilter(QObject* watched, QEvent* event) {
    if (waiting_for_show_ && watched == scroll_->viewport() && event->type() == QEvent::Show) {
        waiting_for_show_ = false;
        start(target_width());
    }
    return QObject::eventFilter(watched, event);
}

void Gallery::start(int width) {
    ready_.resize(static_cast<std::size_t>(paths_.size()));
    const quint64 generation = generation_;
    for (qsizetype i = 0; i < paths_.size(); ++i) {
        pool_.start([this, generation, i, path = paths_[i], width] {
            if (generation != generation_.load()) return;  // abandoned before it began
            const QImage image = decode_scaled(path, width);
            // Always queued, so results arrive one by one from the event loop, never inside
            // start(). The destructor waits for the pool, so `this` outlives every worker, and
            // a call still queued when the gallery goes is dropped with it.
            QMetaObject::invokeMethod(
                this, [this, generation, i, image] { take_result(generation, i, image); },
                Qt::QueuedConnection);
        });
    }
}

void Gallery::take_result(quint64 generation, qsizetype index, QImage image) {
    if (generation != generation_) return;  // a newer fill has taken over
    ready_[static_cast<std::size_t>(index)] = std::move(image);
    while (next_ < paths_.size() && ready_[static_cast<std::size_t>(next_)]) {
        auto& slot = ready_[static_cast<std::size_t>(next_)];
        if (!slot->isNull()) add_picture(*slot, paths_[next_]);
        slot.reset();
        ++next_;
    }
    if (next_ == paths_.size()) Q_EMIT finished();
}

void Gallery::add_picture(const QImage& image, const QString& path) {
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap::fromImage(image));
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("border: 1px solid #7f9db9; background: #f0f4fb;"));
    layout_->addWidget(picture);

    auto* caption = new QLabel(QFileInfo(path).fileName());
    caption->setTextFormat(Qt::PlainText);  // a file name is never markup
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("font-size: 11px; color: #666; padding-bottom: 4px;"));
    layout_->addWidget(caption);
}

}  // namespace patient_images

// The pane's operations as the patient screen offers them.

void PatientScreen::_load_xray_gallery() {
    if (!_patient_id || *_patient_id == 0) {
        _gallery->show_nothing();
        return;
    }
    _gallery->fill(patient_screen::_find_all_patient_images(*_patient_id));
}

void PatientScreen::_add_xray_image() {
    if (!_patient_id || *_patient_id == 0) return;
    const QStringList files =
        dialogs::open_files(this, QStringLiteral("Select X-Ray / Image(s)"), QString(),
                            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    if (files.isEmpty()) return;
    const QString folder = patient_images::folder_for(*_patient_id);
    patient_images::make_folder(folder);
    for (const QString& file : files) {
        const QString target = patient_images::free_target(folder, QFileInfo(file).fileName(),
                                                           QDateTime::currentSecsSinceEpoch());
        patient_images::copy_keeping_times(file, target);
    }
    _load_xray_gallery();
}

void PatientScreen::_open_folder() {
    if (!_patient_id || *_patient_id == 0) return;
    const QString folder = patient_images::folder_for(*_patient_id);
    patient_images::make_folder(folder);
    patient_images::open_on_desktop(folder);
}

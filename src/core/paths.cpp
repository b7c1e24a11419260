/*
 * Finds the folder of the running executable and joins relative paths to it. The override is
 * checked first on each call, under its mutex; otherwise the answer worked out on first need
 * serves the rest of the process.
 */
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace paths {
namespace {

std::mutex override_mutex;
QString override_dir;

QString os_executable_path() {
#ifdef Q_OS_WIN
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result that fills the buffer was cut short, so the loop retries with twice the room.
        if (n < buffer.size()) return QString::fromWCharArray(buffer.data(), static_cast<int>(n));
        buffer.resize(buffer.size() * 2);
    }
#else
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
}

}  // namespace

QString executable_dir() {
    {
        std::lock_guard lock(override_mutex);
        if (!override_dir.isEmpty()) return override_dir;
    }
    // Initialised once even with concurrent callers; a working directory used as fallback stays
    // fixed from then on.
    static const QString dir = [] {
        const QString exe = os_executable_path();
        return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
    }();
    return dir;
}

QString resource_dir() {
    return executable_dir();
}

QString _resource_path(const QString& relative) {
    return QDir(resource_dir()).filePath(relative);
}

void set_executable_dir_for_tests(const QString& dir) {
    std::lock_guard lock(override_mutex);
    override_dir = dir;
}

}  // namespace paths

#include "ui/app.h"

#include "core/config.h"
#include "core/store/server.h"
#include "core/store/unconfirmed_writes.h"
#include "core/store/write_token.h"
#include "ui/actions.h"
#include "ui/keys.h"
#include "ui/main_window.h"
#include "ui/screen_fit.h"
#include "ui/setup_dialog.h"
#include "ui/styles.h"

#include <QApplication>

namespace {

int run_guarded_main_window(QApplication& app) {
    // A save whose answer was lost but which the server turned out to have stored is
    // said so, on the GUI thread, whichever thread found it.
    write_token::set_confirmed_handler([] {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                dialogs::information(QApplication::activeWindow(), QStringLiteral("Tuskvale"),
                                     write_token::confirmed_message());
            },
            Qt::QueuedConnection);
    });
    write_token::set_not_saved_handler([] {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                dialogs::warning(QApplication::activeWindow(), QStringLiteral("Tuskvale"),
                                 write_token::not_saved_message());
            },
            Qt::QueuedConnection);
    });
    // A save of an earlier run whose answer was lost and never looked up (the
    // program was closed with the question open) is asked about now.
    unconfirmed_writes::ask_about_kept();
    const struct Unhook {
        ~Unhook() {
            unconfirmed_writes::stop();
            write_token::set_confirmed_handler({});
            write_token::set_not_saved_handler({});
        }
    } unhook;
    try {
        return _run_main_window(app);
    } catch (const std::exception& e) {
        // Any other failure while the window is built (its first query, say).
        dialogs::critical(nullptr, QStringLiteral("Tuskvale"),
                          QStringLiteral("Tuskvale could not start:\n%1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
}

}  // namespace

int app_main(int& argc, char** argv) {
    config::Json settings;
    try {
        settings = config::load();
    } catch (const config::ConfigError& e) {
        // Never overwrite a configuration file we could not parse: say why and stop.
        QApplication app(argc, argv);
        app.setStyleSheet(STYLESHEET);
        dialogs::critical(nullptr, QStringLiteral("Tuskvale"), QString::fromUtf8(e.what()));
        return 1;
    }

    // Where the records are kept is chosen once, here, for this whole run.
    server::choose_at_start();

    if (!config::is_set(settings.value("is_setup_done", config::Json(false)))) {
        QApplication app(argc, argv);
        app.setStyleSheet(STYLESHEET);
        screen_fit::install(app);
        keys::install(app);
        SetupDialog setup;
        if (dialogs::exec(setup) != QDialog::Accepted) return 0;
        return run_guarded_main_window(app);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tuskvale"));
    app.setStyleSheet(STYLESHEET);
    screen_fit::install(app);
    keys::install(app);
    return run_guarded_main_window(app);
}

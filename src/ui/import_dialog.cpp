#include "ui/import_dialog.h"

ImportDialog::ImportDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Import from Old System"));
}

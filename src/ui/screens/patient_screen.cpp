#include "ui/screens/patient_screen.h"

PatientScreen::PatientScreen(QWidget* parent) : QWidget(parent) {}

void PatientScreen::load_patient(qint64) {}

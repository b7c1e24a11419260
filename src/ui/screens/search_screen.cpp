#include "ui/screens/search_screen.h"

SearchScreen::SearchScreen(QWidget* parent) : QWidget(parent) { load_patients(); }

void SearchScreen::load_patients() {}

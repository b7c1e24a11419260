#pragma once
// The search screen from the keyboard: the cursor in the search box whenever
// the page shows (its text selected, to type over), Down into the list, Enter
// on a row (or in the box when only one patient matches) opens the file,
// Ctrl+N to the new patient's name.

class SearchScreen;

namespace search_keys {

void install(SearchScreen* screen);

}  // namespace search_keys

#pragma once
// A time of day as a person types it into a time field: "1600", "16:00",
// "16.00", "930", "4 pm", "4:30pm", "12 am". Read as far as it is typed, so a
// field can show the time while the typing goes on.

#include <QString>

namespace typed_time {

// Minutes after midnight; -1 when the text is not (the start of) a time of day.
// A bare hour ("4", "16") is that hour; "am"/"pm" (or "a"/"p", with or without
// dots and a space) read the hour on the twelve-hour clock (1 to 12).
int read(const QString& text);

}  // namespace typed_time

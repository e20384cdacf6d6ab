#pragma once
// What a view drew last, for the tests that drive the whole program from
// outside: with DV_TEST_PAINT_DIR set, a view writes a record of each paint
// into a file of that folder, whole, replacing the one before. Without it
// nothing is written and Enabled is false.
// Threads: GUI thread only.

#include <QString>

namespace PaintRecord {

bool Enabled();
// Writes "paint <n>" and the text as the file "name" of the folder; a reader
// never sees half a record.
void Write(const char* name, const QString& text);

} // namespace PaintRecord

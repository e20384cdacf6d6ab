#pragma once
// The dialog tests' look at a class's meta-object: its own slots in the
// order moc lists them, so a form's slot list is checked as declared.

#include <string>
#include <vector>

#include <QMetaMethod>
#include <QMetaObject>

namespace DialogTest {

// Each method the class itself adds; one that is no slot is marked so.
inline std::vector<std::string> OwnSlots(const QMetaObject& meta)
{
    std::vector<std::string> names;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        names.push_back(std::string(meta.method(i).methodType() == QMetaMethod::Slot ? "" : "not a slot: ") +
                        meta.method(i).methodSignature().toStdString());
    return names;
}

} // namespace DialogTest

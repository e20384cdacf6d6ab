#include "ChatImages.h"

#include <QtGlobal>

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// initialiser where it stands.
void initChatImages()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(ChatImages);
        return true;
    }();
    (void)registered;
}

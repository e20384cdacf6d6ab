#pragma once
// Identities the chat client is built with. Constants: any thread.

#include <QUuid>

// The compiled-in roster plug-in's identity in the plug-in list,
// "{ddbe82c8-22d9-4ee9-9870-cfc7f6e69420}".
inline constexpr QUuid RosterPluginUuid(0xddbe82c8, 0x22d9, 0x4ee9, 0x98, 0x70, 0xcf, 0xc7, 0xf6, 0xe6, 0x94, 0x20);

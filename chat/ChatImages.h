#pragma once
// The chat client's pictures (resource/ChatImages.qrc, drawn by
// resource/make_chat_images.py) under ":/images/...". The library is static,
// so its resources register only when asked: whatever loads one of them (the
// chat window, the login pane, the program's icon) calls initChatImages
// first. Any thread; the first call registers, later ones do nothing.

void initChatImages();
